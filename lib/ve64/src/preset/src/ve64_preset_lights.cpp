/*
 * Stores point lights in named presets, gathers the enabled ones for the renderer and lets the
 * user edit them in a list and in the 3D view. The editor remembers its selection as a preset name
 * and a light name and looks the light up on each use, so a stale selection simply finds nothing.
 * inspectLibrary draws the list and the picking spheres and sets the selection; inspectSelection
 * then edits that light and draws its gizmo. A pick in the view is passed between the two through
 * lightPickedInView.
 */
#include "preset/ve64_preset_lights.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <im3d/im3d.h>

#include "preset/ve64_preset_json.h"

namespace interop {

using VE64::presetjson::number;
using VE64::presetjson::readKey;

// The key names must stay equal to those in from_json. An absent key is no error there, so a name
// changed on one side would silently turn the value into its default.
void to_json(nlohmann::json& j, const PointLight& light) {
    j = nlohmann::json::object();
    j["position"] = light.position;
    j["direction"] = light.direction;
    j["diffuseColor"] = light.diffuseColor;
    j["attenuationRadius"] = number(light.attenuationRadius);
    j["pointRadius"] = number(light.pointRadius);
    j["spotFalloffCosine"] = number(light.spotFalloffCosine);
    j["spotMaxCosine"] = number(light.spotMaxCosine);
    j["specularColor"] = light.specularColor;
    j["shadowOffset"] = number(light.shadowOffset);
    j["attenuationExponent"] = number(light.attenuationExponent);
    j["flickerIntensity"] = number(light.flickerIntensity);
    j["groupBits"] = light.groupBits;
}

// The chain stops at the first value of the wrong type, leaving the fields after it as they were.
// The defaults are not those of newPointLight: the point radius is 5 here and 15 there, the
// direction's y is -10 here and -1 there.
bool from_json(const nlohmann::json& j, PointLight& light) {
    return j.is_object() && readKey(j, "position", light.position, float3(0.0f, 0.0f, 0.0f)) &&
           readKey(j, "direction", light.direction, float3(0.0f, -10.0f, 0.0f)) &&
           readKey(j, "diffuseColor", light.diffuseColor, float3(1.0f, 1.0f, 1.0f)) &&
           readKey(j, "attenuationRadius", light.attenuationRadius, 500.0f) &&
           readKey(j, "pointRadius", light.pointRadius, 5.0f) &&
           readKey(j, "spotFalloffCosine", light.spotFalloffCosine, 1.0f) &&
           readKey(j, "spotMaxCosine", light.spotMaxCosine, 1.0f) &&
           readKey(j, "specularColor", light.specularColor, float3(0.5f, 0.5f, 0.5f)) &&
           readKey(j, "shadowOffset", light.shadowOffset, 5.0f) &&
           readKey(j, "attenuationExponent", light.attenuationExponent, 1.0f) &&
           readKey(j, "flickerIntensity", light.flickerIntensity, 0.0f) && readKey(j, "groupBits", light.groupBits, 1u);
}

} // namespace interop

namespace VE64 {

// Adds to the lights already present. Of two elements with the same name the later one wins. One
// malformed element rejects the preset, though the lights read before it stay in the map.
PresetRead PresetLights::readJson(const nlohmann::json& j) {
    const PresetRead base = PresetBase::readJson(j);
    if (base != PresetRead::Accepted) {
        return base;
    }
    const auto list = j.find("lights");
    if (list == j.end()) {
        return PresetRead::Dropped;
    }
    if (!list->is_array()) {
        return PresetRead::Malformed;
    }
    for (const nlohmann::json& element : *list) {
        if (!element.is_object()) {
            return PresetRead::Malformed;
        }
        std::string name;
        if (!presetjson::readKey(element, "name", name, "")) {
            return PresetRead::Malformed;
        }
        // An absent "name" reads as the empty string and ends up here too.
        if (name.empty()) {
            continue;
        }
        // A light without "description" reads with the defaults, one without
        // "enabled" as disabled, as a preset without it.
        Light light;
        const auto description = element.find("description");
        // Reading an empty object makes from_json fill in every default, so they are listed in one
        // place only.
        const nlohmann::json empty = nlohmann::json::object();
        if (!interop::from_json(description == element.end() ? empty : *description, light.description) ||
            !presetjson::readKey(element, "enabled", light.enabled, false)) {
            return PresetRead::Malformed;
        }
        lights.insert_or_assign(name, light);
    }
    return PresetRead::Accepted;
}

bool PresetLights::writeJson(nlohmann::json& j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    for (const auto& [name, light] : lights) {
        nlohmann::json object;
        object["name"] = name;
        object["description"] = light.description;
        object["enabled"] = light.enabled;
        // The first push_back turns the null value that j["lights"] creates into an array.
        j["lights"].push_back(std::move(object));
    }
    return true;
}

// A light needs its own switch and that of its preset to be on. The result is appended, so what
// `out` already holds stays.
void appendEnabledLights(const PresetLightsLibrary& library, std::vector<interop::PointLight>& out) {
    for (const auto& [presetName, preset] : library.presets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                out.push_back(light.description);
            }
        }
    }
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Raises the trailing decimal number of `name` by one, in place.
void incrementTrailingNumber(std::string& name) {
    // Works like adding on paper, from the last digit: a 9 becomes 0 and carries left, any other
    // digit goes up by one and ends it. "a199" turns to "a190", "a100" and then "a200".
    size_t i = name.size();
    while (i > 0) {
        char& c = name[i - 1];
        if (!isDigit(c)) {
            break;
        }
        if (c != '9') {
            c++;
            return;
        }
        c = '0';
        i--;
    }
    // The carry ran through all the digits, so a leading 1 is put in front of the zeros: "p99" has
    // become "p00" and now gives "p100". A name without a trailing number would get a 1 at its
    // end.
    name.insert(i, 1, '1');
}

} // namespace

// Both loops end because the map is finite and every step gives a new name.
std::string freeLightName(const std::map<std::string, PresetLights::Light>& lights, const std::string& base) {
    if (!base.empty() && isDigit(base.back())) {
        std::string name = base;
        // Counting before the first test is what keeps the base itself from being returned, even
        // when no light has that name.
        do {
            incrementTrailingNumber(name);
        } while (lights.count(name) > 0);
        return name;
    }
    for (unsigned counter = 0;; counter++) {
        char suffix[16];
        // Three digits are a minimum width: "lamp" gives "lamp_000", and after "lamp_999" comes
        // "lamp_1000". The longest suffix, an underscore and ten digits, fits the buffer.
        std::snprintf(suffix, sizeof(suffix), "_%03u", counter);
        std::string name = base + suffix;
        if (lights.count(name) == 0) {
            return name;
        }
    }
}

// With the view at the origin and a direction of (0, 0, 1) the light lands at (0, 0, -150). Both
// cosines are 1, so isSpotLight is false for it.
interop::PointLight newPointLight(const hlslpp::float3& viewOrigin, const hlslpp::float3& viewDirection) {
    interop::PointLight light;
    light.position = viewOrigin - viewDirection * 150.0f;
    light.direction = interop::float3(0.0f, -1.0f, 0.0f);
    light.diffuseColor = interop::float3(1.0f, 1.0f, 1.0f);
    light.attenuationRadius = 500.0f;
    light.pointRadius = 15.0f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = interop::float3(0.5f, 0.5f, 0.5f);
    light.shadowOffset = 5.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

// Lowers the falloff and never raises the maximum: falloff 0.8 with maximum 0.5 becomes 0.5 and
// 0.5.
void clampSpotCosines(interop::PointLight& light) {
    light.spotFalloffCosine = std::min(light.spotFalloffCosine, light.spotMaxCosine);
}

bool isSpotLight(const interop::PointLight& light) {
    return light.spotFalloffCosine < 1.0f || light.spotMaxCosine < 1.0f;
}

// The names are not checked here; selectedLight returns null if they fit no light.
void PresetLightsLibraryInspector::selectLight(const std::string& presetName, const std::string& lightName) {
    selectedPresetName = presetName;
    selectedLightName = lightName;
}

// Does nothing for an unknown preset. The view values come from the Im3d application data, which
// must be set for the current frame.
void PresetLightsLibraryInspector::addLight(PresetLightsLibrary& library, const std::string& presetName) {
    const auto preset = library.presets.find(presetName);
    if (preset == library.presets.end()) {
        return;
    }
    const Im3d::AppData& app = Im3d::GetAppData();
    // The base ends in a number and freeLightName counts up first, so the first light of an empty
    // preset is called point_01.
    const std::string name = freeLightName(preset->second.lights, "point_00");
    PresetLights::Light light;
    light.description = newPointLight(app.viewOrigin, app.viewDirection);
    light.enabled = true;
    preset->second.lights.emplace(name, light);
    selectLight(presetName, name);
}

// The pointer leads into the map and holds until that light is erased, so fetch it anew in each
// frame.
PresetLights::Light* PresetLightsLibraryInspector::selectedLight(PresetLightsLibrary& library) {
    PresetLights* preset = selectedPreset(library);
    if (preset == nullptr) {
        return nullptr;
    }
    const auto light = preset->lights.find(selectedLightName);
    return light == preset->lights.end() ? nullptr : &light->second;
}

bool PresetLightsLibraryInspector::duplicateSelectedLight(PresetLightsLibrary& library) {
    const PresetLights::Light* light = selectedLight(library);
    if (light == nullptr) {
        return false;
    }
    // at() cannot throw here, because selectedLight has just found the light in this preset.
    PresetLights& preset = library.presets.at(selectedPresetName);
    // Built from the selected name: a copy of point_07 becomes point_08, or the next number that
    // is free.
    const std::string name = freeLightName(preset.lights, selectedLightName);
    const PresetLights::Light copy = *light;
    preset.lights.emplace(name, copy);
    selectedLightName = name;
    return true;
}

// Clears the preset name as well, so no preset is selected afterwards either.
bool PresetLightsLibraryInspector::deleteSelectedLight(PresetLightsLibrary& library) {
    if (selectedLight(library) == nullptr) {
        return false;
    }
    library.presets.at(selectedPresetName).lights.erase(selectedLightName);
    selectedLightName.clear();
    selectedPresetName.clear();
    return true;
}

// Having no selection or an unchanged name counts as success, which lets the editor call this
// every frame with the field's text. When a message is returned, the light and the selection are
// as before.
const char* PresetLightsLibraryInspector::renameSelectedLight(PresetLightsLibrary& library, const std::string& name) {
    if (selectedLight(library) == nullptr || name == selectedLightName) {
        return nullptr;
    }
    auto& lights = library.presets.at(selectedPresetName).lights;
    if (lights.count(name) > 0) {
        return "That name is already being used.";
    }
    if (name.empty()) {
        return "Please enter a valid name.";
    }
    // A key inside a map cannot be changed because it fixes the node's place. Taking the node out,
    // renaming it and putting it back keeps the light without copying it.
    auto node = lights.extract(selectedLightName);
    node.key() = name;
    lights.insert(std::move(node));
    selectedLightName = name;
    return nullptr;
}

namespace {

// Scales the colour to length 1, so a light of any strength shows its hue: (3, 0, 4) gives (0.6,
// 0, 0.8). Black has length 0 and is returned as it is, which avoids a division by zero.
Im3d::Color unitColor(const interop::float3& color) {
    const float length = hlslpp::length(color);
    const interop::float3 unit = length > 0.0f ? color / length : color;
    return Im3d::Color(unit.x, unit.y, unit.z, 1.0f);
}

// Outlines a cone with 20 rings along the light's direction. The caller passes a negative cosine,
// so the angle acos(-cosine) lies below 90 degrees and its tangent is not negative. For cosine
// -0.5 the angle is 60 degrees and t about 1.732; with a direction of length 10, ring 2 sits 3
// units out with a radius of about 5.2. Ring 0 has radius 0 and sits at the light.
void drawConeRings(const interop::PointLight& light, float cosine, const Im3d::Color& color) {
    Im3d::SetColor(color);
    Im3d::SetAlpha(color.w);
    const float t = std::tan(std::acos(-cosine));
    const float length = hlslpp::length(light.direction);
    for (int i = 0; i < 20; i++) {
        const float step = 0.15f * static_cast<float>(i);
        Im3d::DrawCircle(light.position + light.direction * step, light.direction, t * length * step);
    }
}

// ImGui edits an array of three floats, so the vector is copied out and back.
bool dragFloat3(const char* label, interop::float3& v, float speed, float minimum, float maximum) {
    float values[3] = {v.x, v.y, v.z};
    const bool changed = ImGui::DragFloat3(label, values, speed, minimum, maximum, "%.3f");
    v = interop::float3(values[0], values[1], values[2]);
    return changed;
}

} // namespace

void PresetLightsLibraryInspector::inspectLibrary(PresetLightsLibrary& library) {
    // Sorting lets the half-transparent spheres blend in depth order; the matching pop follows the
    // list.
    Im3d::PushEnableSorting(true);
    // The negative height leaves 64 pixels below the list for the bottom bar.
    ImGui::BeginChild("##lightPresets", ImVec2(0.0f, -64.0f));
    const Im3d::AppData& app = Im3d::GetAppData();
    const Im3d::Ray cursorRay{app.cursorRayOrigin, app.cursorRayDirection};
    // Buttons may add or remove lights: act after the row's loop, never inside it.
    std::string addTo;
    bool duplicate = false;
    bool remove = false;
    for (auto& [presetName, preset] : library.presets) {
        ImGui::PushID(presetName.c_str());
        ImGui::Checkbox("##enabled", &preset.enabled);
        ImGui::SameLine();
        const bool open = ImGui::CollapsingHeader(presetName.c_str(), ImGuiTreeNodeFlags_AllowItemOverlap);
        inspectPresetEnd(library, presetName);
        if (open) {
            ImGui::Indent();
            for (auto& [lightName, light] : preset.lights) {
                const interop::PointLight& d = light.description;
                Im3d::SetColor(unitColor(d.diffuseColor));
                // The world size that covers 1% of the viewport height at the light's distance,
                // about 10.8 pixels at a height of 1080. Near and far lights are thus equally easy
                // to hit.
                const float size = Im3d::PixelsToWorldSize(d.position, app.viewportSize.y * 0.01f);
                // The test uses the same sphere that is drawn below. Only presets with an open
                // header get here, so the lights of a closed one cannot be picked. If a click hits
                // several spheres, the last one in list order stays selected.
                if (Im3d::Intersect(cursorRay, Im3d::Sphere{d.position, size})) {
                    Im3d::SetAlpha(1.0f);
                    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                        selectLight(presetName, lightName);
                        // Tells the next inspectSelection to leave out the gizmo once, so that the
                        // picking click does not also act on it.
                        lightPickedInView = true;
                    }
                } else {
                    Im3d::SetAlpha(0.5f);
                }
                Im3d::DrawSphereFilled(d.position, size);
                Im3d::SetAlpha(1.0f);

                // The light's name keeps its "##enabled" apart from those of the other lights.
                ImGui::PushID(lightName.c_str());
                ImGui::Checkbox("##enabled", &light.enabled);
                ImGui::SameLine();
                const bool selected = presetName == selectedPresetName && lightName == selectedLightName;
                if (ImGui::Selectable(lightName.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    selectLight(presetName, lightName);
                }
                ImGui::PopID();
            }
            if (ImGui::Button("New##light")) {
                addTo = presetName;
            }
            // Light names are unique only within a preset, so the preset name has to agree too.
            const bool lightSelected = presetName == selectedPresetName && preset.lights.count(selectedLightName) > 0;
            ImGui::BeginDisabled(!lightSelected);
            ImGui::SameLine();
            // With |= a click is kept when the presets after this one draw their own, unclicked
            // buttons.
            duplicate |= ImGui::Button("Duplicate##light");
            ImGui::SameLine();
            remove |= ImGui::Button("Delete##light");
            ImGui::EndDisabled();
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
    if (!addTo.empty()) {
        addLight(library, addTo);
    }
    if (duplicate) {
        duplicateSelectedLight(library);
    }
    if (remove) {
        deleteSelectedLight(library);
    }
    ImGui::EndChild();
    Im3d::PopEnableSorting();
    // Drawn outside the scrolling child, so the bar stays in view. New presets start from an empty
    // set of lights.
    inspectBottom(library, PresetLights());
}

void PresetLightsLibraryInspector::inspectSelection(PresetLightsLibrary& library) {
    PresetLights::Light* light = selectedLight(library);
    if (light == nullptr) {
        return;
    }
    const std::string id = selectedPresetName + "_" + selectedLightName;
    char name[256];
    const size_t length = std::min(selectedLightName.size(), sizeof(name) - 1);
    std::memcpy(name, selectedLightName.data(), length);
    name[length] = '\0';
    // The field stands before PushID on purpose. The id contains the light's name, which may
    // change with every keystroke; inside that scope the field would get a new id and lose the
    // input focus.
    ImGui::InputText("Name", name, sizeof(name));
    if (const char* message = renameSelectedLight(library, name)) {
        ImGui::TextUnformatted(message);
    }
    // The light may now be stored under another key, so it is looked up by the current name. A
    // rename never removes it, so the result is not null.
    light = selectedLight(library);

    ImGui::PushID(id.c_str());
    interop::PointLight& d = light->description;
    // Equal limits of 0 mean no limit to ImGui.
    dragFloat3("Position", d.position, 1.0f, 0.0f, 0.0f);
    dragFloat3("Direction", d.direction, 1.0f, 0.0f, 0.0f);
    dragFloat3("Diffuse color", d.diffuseColor, 0.01f, 0.0f, 0.0f);
    ImGui::DragFloat("Attenuation radius", &d.attenuationRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Point radius", &d.pointRadius, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Spot maximum cosine", &d.spotMaxCosine, 0.005f, -1.0f, 1.0f, "%.3f");
    // The maximum drawn just above is the upper limit here.
    ImGui::DragFloat("Spot falloff cosine", &d.spotFalloffCosine, 0.005f, -1.0f, d.spotMaxCosine, "%.3f");
    dragFloat3("Specular color", d.specularColor, 0.01f, 0.0f, 0.0f);
    ImGui::DragFloat("Shadow offset", &d.shadowOffset, 1.0f, 0.0f, FLT_MAX, "%.3f");
    ImGui::DragFloat("Attenuation exponent", &d.attenuationExponent, 0.01f, 0.0f, 256.0f, "%.3f");
    ImGui::DragFloat("Flicker intensity", &d.flickerIntensity, 0.01f, 0.0f, 1.0f, "%.3f");
    const uint32_t groupBitsStep = 1;
    const uint32_t groupBitsFastStep = 100;
    ImGui::InputScalar("Group bits", ImGuiDataType_U32, &d.groupBits, &groupBitsStep, &groupBitsFastStep);
    // The slider limit acts only while the falloff itself is edited. If both are 1 and the maximum
    // is dragged to 0.4, this call brings the falloff down to 0.4 before the cones are drawn.
    clampSpotCosines(d);

    // The flag is used up here, so the gizmo and the spot drawing return in the next frame.
    if (lightPickedInView) {
        lightPickedInView = false;
    } else {
        Im3d::SetAlpha(1.0f);
        // The gizmo moves a copy, which is written back only when it reports a change.
        float position[3] = {d.position.x, d.position.y, d.position.z};
        if (Im3d::GizmoTranslation("GizmoPosition", position)) {
            d.position = interop::float3(position[0], position[1], position[2]);
        }
        if (isSpotLight(d)) {
            // The line is as long as the direction vector, so its length can be seen as well as
            // its heading.
            const interop::float3 tip = d.position + d.direction;
            Im3d::DrawLine(d.position, tip, 5.0f, Im3d::Color(0.6f, 0.75f, 0.9f, 1.0f));
            Im3d::SetColor(Im3d::Color(0.9f, 0.75f, 0.6f, 1.0f));
            Im3d::SetAlpha(1.0f);
            Im3d::DrawSphereFilled(tip, Im3d::PixelsToWorldSize(tip, Im3d::GetAppData().viewportSize.y * 0.01f));
            // From 0 up the angle in drawConeRings would reach 90 degrees or more, where the
            // tangent no longer gives a usable radius.
            if (d.spotMaxCosine < 0.0f) {
                drawConeRings(d, d.spotMaxCosine, Im3d::Color(1.0f, 0.6f, 0.6f, 1.0f));
            }
            if (d.spotFalloffCosine < 0.0f) {
                drawConeRings(d, d.spotFalloffCosine, Im3d::Color(0.6f, 1.0f, 0.6f, 1.0f));
            }
        }
    }

    // The three spheres share the light's colour and differ in opacity: attenuation radius 1,
    // point radius 0.75, shadow offset 0.5. They are drawn even in the frame without a gizmo.
    Im3d::SetColor(unitColor(d.diffuseColor));
    Im3d::SetAlpha(1.0f);
    Im3d::DrawSphere(d.position, d.attenuationRadius, 64);
    Im3d::SetAlpha(0.75f);
    Im3d::DrawSphere(d.position, d.pointRadius, 64);
    Im3d::SetAlpha(0.5f);
    Im3d::DrawSphere(d.position, d.shadowOffset, 64);
    ImGui::PopID();
}

} // namespace VE64
