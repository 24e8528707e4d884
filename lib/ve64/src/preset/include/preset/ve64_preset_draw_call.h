// Draw-call presets: a key of a draw call's texture hashes, combiner, other mode and
// geometry mode, compared under a mask, naming the material preset to apply to the
// calls it picks out. The library adds a match cache so that the per-frame lookup costs
// one key hash and one table lookup per draw call. Single-threaded (see the library).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "hle/ve64_draw_call.h"
#include "hle/ve64_workload.h"
#include "preset/ve64_draw_call_key.h"
#include "preset/ve64_preset_editor.h"
#include "preset/ve64_preset_library.h"
#include "preset/ve64_preset_material.h"

namespace VE64 {

struct DrawCallMask {
    // Attribute bits of the tests a preset applies (bit n for DrawAttribute n).
    static constexpr uint64_t CombineBit = 1ull << uint32_t(DrawAttribute::Combine);
    static constexpr uint64_t TextureBit = 1ull << uint32_t(DrawAttribute::Texture);
    static constexpr uint64_t OtherModeBit = 1ull << uint32_t(DrawAttribute::OtherMode);
    static constexpr uint64_t GeometryModeBit = 1ull << uint32_t(DrawAttribute::GeometryMode);

    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;

    static DrawCallMask defaultAll();
    bool operator==(const DrawCallMask&) const = default;
};

void to_json(nlohmann::json& j, const DrawCallKey& key);
void to_json(nlohmann::json& j, const DrawCallMask& mask);
// The older key forms ("textureHashes", "combine") included; false on a wrong type.
[[nodiscard]] bool from_json(const nlohmann::json& j, DrawCallKey& key);
[[nodiscard]] bool from_json(const nlohmann::json& j, DrawCallMask& mask);

class PresetDrawCall : public PresetBase {
public:
    PresetDrawCall() { enabled = true; }
    [[nodiscard]] PresetRead readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;
    bool matches(const DrawCallKey& callKey) const;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

class PresetDrawCallLibrary : public PresetLibrary<PresetDrawCall> {
public:
    // Past this many distinct key hashes since the last clear the cache starts over: a
    // game that keeps making new keys cannot grow it without bound, and the results are
    // the same since a cleared hash is matched again.
    static constexpr size_t MaxProcessedKeyHashes = 65536;

    // Where one key hash's material indices sit in `matchedMaterials`.
    struct MaterialRange {
        uint32_t start = 0;
        uint32_t count = 0;
    };

    // Indices into `materialCache` of the materials the presets matching the key name,
    // in the presets' name order; valid until the next lookup or clear. With no presets
    // it is empty and the cache is left alone.
    std::span<const uint32_t> findMaterialsInCache(const DrawCallKey& key, const PresetMaterialLibrary& materials);
    void clearCache();
    // Overwrites the cached copy of a material, when there is one.
    void updateMaterialInCache(const std::string& name, const PresetMaterial& material);

    std::vector<PresetMaterial> materialCache;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    std::unordered_map<uint64_t, MaterialRange> processedKeyHashes;
    std::vector<uint32_t> matchedMaterials;
};

class PresetDrawCallLibraryInspector : public PresetLibraryInspector<PresetDrawCall, PresetDrawCallLibrary> {
public:
    PresetDrawCallLibraryInspector();

    // A new preset that matches exactly the call of `key`: the name popup opens at the
    // next drawing of the list, and the editor's window comes forward.
    void promptForNew(const DrawCallKey& key);
    void inspectLibrary(PresetDrawCallLibrary& library);
    void inspectSelection(PresetDrawCallLibrary& library, const PresetMaterialLibrary& materialLibrary);

    // What follows a change of the library by the list or the bottom bar.
    void afterLibraryChange(PresetDrawCallLibrary& library, bool bottomBarChanged, bool rowsChanged);
    // The other presets with the selected preset's key, in name order.
    std::vector<std::string> duplicateCalls(const PresetDrawCallLibrary& library) const;

    char windowName[32] = "Draw call library";
    PresetDrawCall newPresetTemplate;
    bool promptNewRequested = false;
    bool scrollToSelection = false;
};

} // namespace VE64
