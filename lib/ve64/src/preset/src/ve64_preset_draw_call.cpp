/*
 * Decides which material presets apply to a draw call and gives the user an editor for those
 * rules. A call is reduced to a key of texture hashes and mode words, and each enabled preset
 * compares its own key with it under a mask. The library stores the outcome under the key's hash,
 * as a run of indices into a list of material copies, so presets are compared again only for a
 * hash it does not hold. A change to a preset must therefore be followed by clearCache, while a
 * changed material can be copied into its existing slot.
 */
#include "preset/ve64_preset_draw_call.h"

#include <cstddef>

#include <imgui_internal.h>
#include <xxhash.h>

#include "preset/ve64_preset_json.h"

namespace VE64 {

using presetjson::readKey;

// The hash covers the fields and no padding.
static_assert(offsetof(DrawCallKey, combineL) == 64 && offsetof(DrawCallKey, geometryMode) == 80);
// 80 + 4 = 84 bytes. sizeof(DrawCallKey) would also take in the tail added by the 8-byte alignment
// of the hashes, and equal keys could then hash differently.
constexpr size_t KeyHashedBytes = offsetof(DrawCallKey, geometryMode) + sizeof(uint32_t);

// Slot k of the key belongs to tile k of the call. A tile with tileCopyUsed set leaves its slot at
// the default, and later slots do not move up to fill it. Tiles from MaxTextureHashes on have no
// part in the key.
DrawCallKey DrawCallKey::fromDrawCall(const DrawCall& call, const DrawData& drawData) {
    DrawCallKey key;
    // The low half goes to combineL: 0x0000000500000003 gives combineL 3 and combineH 5.
    key.combineL = static_cast<uint32_t>(call.colorCombiner);
    key.combineH = static_cast<uint32_t>(call.colorCombiner >> 32);
    key.otherModeL = call.otherMode.L;
    key.otherModeH = call.otherMode.H;
    key.geometryMode = call.geometryMode;
    for (uint32_t k = 0; k < call.tileCount && k < MaxTextureHashes; k++) {
        const size_t index = size_t(call.tileIndex) + k;
        // A tile range that runs past the end of callTiles keeps the hashes gathered so far.
        if (index >= drawData.callTiles.size()) {
            break;
        }
        const DrawCallTile& tile = drawData.callTiles[index];
        if (!tile.tileCopyUsed) {
            key.tmemHashes[k] = tile.tmemHashOrID;
        }
    }
    return key;
}

// Hashes the raw memory of the leading fields, so a field added after geometryMode stays out of
// the hash until KeyHashedBytes grows with it.
uint64_t DrawCallKey::hash() const { return XXH3_64bits(this, KeyHashedBytes); }

// Every test is on and every bit of the mode words counts, so a preset with this mask matches only
// calls that agree with its key in all tests.
DrawCallMask DrawCallMask::defaultAll() {
    DrawCallMask mask;
    mask.otherModeL = 0xFFFFFFFFu;
    mask.otherModeH = 0xFFFFFFFFu;
    mask.geometryMode = 0xFFFFFFFFu;
    mask.attribute = ~0ull;
    return mask;
}

void to_json(nlohmann::json& j, const DrawCallKey& key) {
    j = nlohmann::json::object();
    j["tmemHashes"] = key.tmemHashes;
    j["combineL"] = key.combineL;
    j["combineH"] = key.combineH;
    j["otherModeL"] = key.otherModeL;
    j["otherModeH"] = key.otherModeH;
    j["geometryMode"] = key.geometryMode;
}

void to_json(nlohmann::json& j, const DrawCallMask& mask) {
    j = nlohmann::json::object();
    j["otherModeL"] = mask.otherModeL;
    j["otherModeH"] = mask.otherModeH;
    j["geometryMode"] = mask.geometryMode;
    j["attribute"] = mask.attribute;
}

// Starts from a default key, so nothing of the previous one survives. On false the key may be
// partly filled.
bool from_json(const nlohmann::json& j, DrawCallKey& key) {
    key = DrawCallKey();
    if (!j.is_object()) {
        return false;
    }
    if (j.contains("textureHashes")) {
        // An older form whose hashes no call has any more: the preset matches nothing
        // while it tests textures.
        key.tmemHashes.fill(~0ull);
    } else if (const auto hashes = j.find("tmemHashes"); hashes != j.end()) {
        if (!hashes->is_array()) {
            return false;
        }
        // A shorter array leaves the remaining slots at their default; elements beyond
        // MaxTextureHashes are ignored.
        for (size_t k = 0; k < hashes->size() && k < DrawCallKey::MaxTextureHashes; k++) {
            if (!presetjson::readUnsigned((*hashes)[k], key.tmemHashes[k])) {
                return false;
            }
        }
    }
    // A single 64-bit "combine" takes precedence over the two words, which are then not read at
    // all. It is split as in fromDrawCall.
    if (j.contains("combine")) {
        uint64_t combine = 0;
        if (!readKey(j, "combine", combine, 0)) {
            return false;
        }
        key.combineL = static_cast<uint32_t>(combine);
        key.combineH = static_cast<uint32_t>(combine >> 32);
    } else if (!readKey(j, "combineL", key.combineL, 0u) || !readKey(j, "combineH", key.combineH, 0u)) {
        return false;
    }
    return readKey(j, "otherModeL", key.otherModeL, 0u) && readKey(j, "otherModeH", key.otherModeH, 0u) &&
           readKey(j, "geometryMode", key.geometryMode, 0u);
}

// An absent mode word reads as 0, which makes its test ignore every bit and pass. An absent
// "attribute" reads as 0 too, which turns all tests off, so the preset matches every call.
bool from_json(const nlohmann::json& j, DrawCallMask& mask) {
    mask = DrawCallMask();
    return j.is_object() && readKey(j, "otherModeL", mask.otherModeL, 0u) &&
           readKey(j, "otherModeH", mask.otherModeH, 0u) && readKey(j, "geometryMode", mask.geometryMode, 0u) &&
           readKey(j, "attribute", mask.attribute, uint64_t(0));
}

// Accepts two layouts: "filter", or "key" with "mask". When "filter" is present the other two are
// not looked at. Any value of the wrong type makes the whole preset malformed, and the && chain
// stops reading there.
PresetRead PresetDrawCall::readJson(const nlohmann::json& j) {
    const PresetRead base = PresetBase::readJson(j);
    if (base != PresetRead::Accepted) {
        return base;
    }
    bool read = readKey(j, "materialPresetName", materialPresetName, "");
    if (const auto filter = j.find("filter"); filter != j.end()) {
        // The older form: a key with the tests it applies, every mode bit counting.
        mask = DrawCallMask::defaultAll();
        // Only the choice of tests comes from the file here; the mode masks stay at all ones from
        // defaultAll.
        read = read && from_json(*filter, key) && readKey(*filter, "enabledAttributes", mask.attribute, uint64_t(0));
    } else {
        const auto k = j.find("key");
        const auto m = j.find("mask");
        // An absent "key" or "mask" is no error: the member keeps the value it had before the
        // read.
        read = read && (k == j.end() || from_json(*k, key)) && (m == j.end() || from_json(*m, mask));
    }
    return read ? PresetRead::Accepted : PresetRead::Malformed;
}

// Writes the "key" and "mask" layout only, so a preset read from a "filter" is saved in the newer
// form.
bool PresetDrawCall::writeJson(nlohmann::json& j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["key"] = key;
    j["mask"] = mask;
    j["materialPresetName"] = materialPresetName;
    return true;
}

namespace {

bool contains(const std::array<uint64_t, DrawCallKey::MaxTextureHashes>& hashes, uint64_t hash) {
    for (uint64_t h : hashes) {
        if (h == hash) {
            return true;
        }
    }
    return false;
}

// Every non-zero hash of `a` occurs in `b`.
bool nonZeroHashesIn(const DrawCallKey& a, const DrawCallKey& b) {
    for (uint64_t h : a.tmemHashes) {
        if (h != 0 && !contains(b.tmemHashes, h)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Each test runs only if its attribute bit is set, and the first one that fails decides. With no
// bit set the preset matches every call.
bool PresetDrawCall::matches(const DrawCallKey& callKey) const {
    // Checking both directions compares the hashes as sets: order, repeats and zero slots do not
    // count. Hashes {A, B} match a call with {B, A, A}, but not one with {A} or {A, B, C}.
    if ((mask.attribute & DrawCallMask::TextureBit) != 0 &&
        (!nonZeroHashesIn(key, callKey) || !nonZeroHashesIn(callKey, key))) {
        return false;
    }
    if ((mask.attribute & DrawCallMask::CombineBit) != 0 &&
        (key.combineL != callKey.combineL || key.combineH != callKey.combineH)) {
        return false;
    }
    // XOR leaves the differing bits and the mask keeps those that matter. Words 1100 and 1010
    // differ in 0110, so a mask of 1001 lets them match and a mask of 0010 does not.
    if ((mask.attribute & DrawCallMask::OtherModeBit) != 0 &&
        ((mask.otherModeL & (key.otherModeL ^ callKey.otherModeL)) != 0 ||
         (mask.otherModeH & (key.otherModeH ^ callKey.otherModeH)) != 0)) {
        return false;
    }
    if ((mask.attribute & DrawCallMask::GeometryModeBit) != 0 &&
        (mask.geometryMode & (key.geometryMode ^ callKey.geometryMode)) != 0) {
        return false;
    }
    return true;
}

// Returns indices into materialCache, one for each matching preset whose material exists. The span
// points into matchedMaterials, so use it before the next lookup or clear: a later miss may grow
// that vector and move its storage.
std::span<const uint32_t> PresetDrawCallLibrary::findMaterialsInCache(const DrawCallKey& key,
                                                                      const PresetMaterialLibrary& materials) {
    if (presets.empty()) {
        return {};
    }
    const uint64_t h = key.hash();
    auto found = processedKeyHashes.find(h);
    if (found == processedKeyHashes.end()) {
        // Bounds the memory that ever-changing keys can take. The clear has to come before
        // range.start is read, because it sets matchedMaterials back to size 0.
        if (processedKeyHashes.size() >= MaxProcessedKeyHashes) {
            clearCache();
        }
        // The matches of one key lie next to each other: start 5 with count 2 means entries 5 and
        // 6 of matchedMaterials.
        MaterialRange range{static_cast<uint32_t>(matchedMaterials.size()), 0};
        for (const auto& [name, preset] : presets) {
            if (!preset.enabled || !preset.matches(key)) {
                continue;
            }
            const auto material = materials.presets.find(preset.materialPresetName);
            // A preset that names no existing material adds nothing to the range.
            if (material == materials.presets.end()) {
                continue;
            }
            // Presets that share a material share one copy in materialCache. The candidate index
            // is the current size, which is where push_back puts the new copy.
            auto [index, added] = materialIndexByName.try_emplace(material->first, uint32_t(materialCache.size()));
            if (added) {
                materialCache.push_back(material->second);
            }
            matchedMaterials.push_back(index->second);
            range.count++;
        }
        // A key without matches is stored as well, with count 0, so later calls with it skip the
        // loop over the presets.
        found = processedKeyHashes.emplace(h, range).first;
    }
    return std::span<const uint32_t>(matchedMaterials.data() + found->second.start, found->second.count);
}

// The four containers refer to one another by index and must be emptied together. Indices and
// spans handed out earlier are invalid afterwards.
void PresetDrawCallLibrary::clearCache() {
    materialCache.clear();
    materialIndexByName.clear();
    processedKeyHashes.clear();
    matchedMaterials.clear();
}

// Overwrites the copy in its slot, so every cached range stays valid and no key has to be matched
// again. A material that is not cached needs nothing here, since findMaterialsInCache copies it
// from the library on its first match.
void PresetDrawCallLibrary::updateMaterialInCache(const std::string& name, const PresetMaterial& material) {
    const auto index = materialIndexByName.find(name);
    if (index != materialIndexByName.end()) {
        materialCache[index->second] = material;
    }
}

PresetDrawCallLibraryInspector::PresetDrawCallLibraryInspector() { newPresetTemplate.materialPresetName.clear(); }

// Only records the request; inspectLibrary opens the popup when it next draws. Without an ImGui
// context or an existing window the request still waits, and just the uncollapsing and focusing
// are skipped.
void PresetDrawCallLibraryInspector::promptForNew(const DrawCallKey& key) {
    newPresetTemplate.key = key;
    newPresetTemplate.mask = DrawCallMask::defaultAll();
    promptNewRequested = true;
    if (ImGui::GetCurrentContext() != nullptr && ImGui::FindWindowByName(windowName) != nullptr) {
        ImGui::SetWindowCollapsed(windowName, false);
        ImGui::SetWindowFocus(windowName);
    }
}

// Drops the call's key from the template once the bottom bar has acted, so it does not carry over
// into the next new preset. Either kind of change can alter which presets match, hence the clear.
void PresetDrawCallLibraryInspector::afterLibraryChange(PresetDrawCallLibrary& library, bool bottomBarChanged,
                                                        bool rowsChanged) {
    if (bottomBarChanged) {
        newPresetTemplate.key = DrawCallKey();
    }
    if (bottomBarChanged || rowsChanged) {
        library.clearCache();
    }
}

void PresetDrawCallLibraryInspector::inspectLibrary(PresetDrawCallLibrary& library) {
    const bool rowsChanged = inspectRows(library, "##drawCallPresets", [this](const std::string& name) {
        // The flag is cleared on use, so the list jumps to the selected row once and the user can
        // scroll away again.
        if (scrollToSelection && name == selectedPresetName) {
            ImGui::SetScrollHereY(0.0f);
            scrollToSelection = false;
        }
    });
    // The popup is opened here and not in promptForNew because ImGui ties a popup's id to the
    // window and id stack that are current at the call.
    if (promptNewRequested) {
        ImGui::OpenPopup(newPresetPopupId);
        startNewPreset();
        promptNewRequested = false;
    }
    const bool bottomBarChanged = inspectBottom(library, newPresetTemplate);
    afterLibraryChange(library, bottomBarChanged, rowsChanged);
}

// Compares keys only: presets with different masks or materials still count as duplicates. The
// selected preset itself is left out, and without a selection the list is empty.
std::vector<std::string> PresetDrawCallLibraryInspector::duplicateCalls(const PresetDrawCallLibrary& library) const {
    std::vector<std::string> names;
    const auto selected = library.presets.find(selectedPresetName);
    if (selected == library.presets.end()) {
        return names;
    }
    for (const auto& [name, preset] : library.presets) {
        if (name != selectedPresetName && preset.key == selected->second.key) {
            names.push_back(name);
        }
    }
    return names;
}

namespace {

// One test's row: its checkbox on the mask bit and its label. True when ticked.
bool attributeRow(const char* label, uint64_t bit, uint64_t& attribute, bool& changed) {
    // The label serves as id scope because all rows use the same "##Checkbox" id.
    ImGui::PushID(label);
    // The result is the state after the click, so the value fields beside the row appear or vanish
    // in the same frame. Clearing bit 0010 in 0111 leaves 0101.
    bool enabled = (attribute & bit) != 0;
    if (ImGui::Checkbox("##Checkbox", &enabled)) {
        attribute = enabled ? (attribute | bit) : (attribute & ~bit);
        changed = true;
    }
    ImGui::SameLine();
    if (enabled) {
        ImGui::TextUnformatted(label);
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return enabled;
}

bool dragWord(const char* id, uint32_t& word) { return ImGui::DragScalar(id, ImGuiDataType_U32, &word, 1.0f); }

} // namespace

// Edits the selected preset in place and gathers all changes in one flag, so the cache is cleared
// once at the end. The widgets are joined with |= because a short-circuiting || would stop drawing
// the fields after the first one changed.
void PresetDrawCallLibraryInspector::inspectSelection(PresetDrawCallLibrary& library,
                                                      const PresetMaterialLibrary& materialLibrary) {
    PresetDrawCall* preset = selectedPreset(library);
    if (preset == nullptr) {
        return;
    }
    ImGui::PushID(selectedPresetName.c_str());
    bool changed = false;
    DrawCallKey& key = preset->key;
    uint64_t& attribute = preset->mask.attribute;
    if (attributeRow("Texture hashes", DrawCallMask::TextureBit, attribute, changed)) {
        ImGui::Indent();
        // Just the first two hash slots can be edited here; the test still compares all of them.
        for (int slot = 0; slot < 2; slot++) {
            ImGui::PushID(slot);
            changed |= ImGui::DragScalar("Hash", ImGuiDataType_U64, &key.tmemHashes[size_t(slot)], 1.0f);
            ImGui::PopID();
        }
        ImGui::Unindent();
    }
    if (attributeRow("Combine", DrawCallMask::CombineBit, attribute, changed)) {
        ImGui::SameLine();
        changed |= dragWord("##colorCombinerL", key.combineL);
        ImGui::SameLine();
        changed |= dragWord("##colorCombinerH", key.combineH);
    }
    if (attributeRow("Other mode", DrawCallMask::OtherModeBit, attribute, changed)) {
        ImGui::SameLine();
        changed |= dragWord("##otherModeL", key.otherModeL);
        ImGui::SameLine();
        changed |= dragWord("##otherModeH", key.otherModeH);
    }
    if (attributeRow("Geometry mode", DrawCallMask::GeometryModeBit, attribute, changed)) {
        ImGui::SameLine();
        changed |= dragWord("##geometryMode", key.geometryMode);
    }
    changed |= presetNameCombo("Material preset", preset->materialPresetName, materialLibrary);

    const std::vector<std::string> duplicates = duplicateCalls(library);
    if (!duplicates.empty()) {
        ImGui::NewLine();
        ImGui::TextUnformatted("Duplicate calls:");
        ImGui::Indent();
        for (const std::string& name : duplicates) {
            if (ImGui::Selectable(name.c_str())) {
                // A click moves the selection to the other preset, and inspectLibrary then scrolls
                // to it. This alters no preset, so the cache stays.
                selectedPresetName = name;
                scrollToSelection = true;
                break;
            }
        }
        ImGui::Unindent();
    }
    ImGui::PopID();
    // The next lookup of each key matches against the edited values.
    if (changed) {
        library.clearCache();
    }
}

} // namespace VE64
