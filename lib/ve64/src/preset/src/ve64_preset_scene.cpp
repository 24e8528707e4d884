/*
 * Loads, saves and edits scene presets, which hold ambient and eye light, global illumination
 * strength, tone mapping and eye adaptation settings. Reading and writing both let the base class
 * go first and then handle the same set of keys. The inspector draws widgets straight onto the
 * selected preset, so an edit takes effect in the library at once and is saved by the next write.
 */
#include "preset/ve64_preset_scene.h"

#include <cfloat>

#include "preset/ve64_preset_json.h"

namespace VE64 {

using presetjson::number;
using presetjson::readKey;

// Returns the base result unless it is Accepted, then reads the scene's own keys in one && chain.
// The first failure ends the chain and gives Malformed, with the later fields left as they were,
// so a preset that was not accepted may be half loaded.
PresetRead PresetScene::readJson(const nlohmann::json& j) {
    const PresetRead base = PresetBase::readJson(j);
    if (base != PresetRead::Accepted) {
        return base;
    }
    // Shared fallback for the four colours. A new setting needs a line in this chain and one under
    // the same key in writeJson, or it will not survive a save and load.
    const hlslpp::float3 zero(0.0f, 0.0f, 0.0f);
    const bool read =
        readKey(j, "estimateAmbientLight", estimateAmbientLight, true) &&
        readKey(j, "ambientLightIntensity", ambientLightIntensity, 0.03f) &&
        readKey(j, "ambientBaseColor", ambientBaseColor, zero) &&
        readKey(j, "ambientNoGIColor", ambientNoGIColor, zero) &&
        readKey(j, "eyeLightDiffuseColor", eyeLightDiffuseColor, zero) &&
        readKey(j, "eyeLightSpecularColor", eyeLightSpecularColor, zero) &&
        readKey(j, "giDiffuseStrength", giDiffuseStrength, 0.0f) &&
        readKey(j, "giBackgroundStrength", giBackgroundStrength, 0.0f) &&
        readKey(j, "tonemapExposure", tonemapExposure, 0.0f) && readKey(j, "tonemapWhite", tonemapWhite, 0.0f) &&
        readKey(j, "tonemapBlack", tonemapBlack, 0.0f) && readKey(j, "minLuminance", minLuminance, 0.0f) &&
        readKey(j, "luminanceRange", luminanceRange, 0.0f) && readKey(j, "lumaUpdateTime", lumaUpdateTime, 0.0f);
    return read ? PresetRead::Accepted : PresetRead::Malformed;
}

// If the base refuses to write, nothing is added here and false is passed on. Both ambient modes
// are written whichever one is active, so the unused values are kept as well.
bool PresetScene::writeJson(nlohmann::json& j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    j["estimateAmbientLight"] = estimateAmbientLight;
    j["ambientLightIntensity"] = number(ambientLightIntensity);
    j["ambientBaseColor"] = ambientBaseColor;
    j["ambientNoGIColor"] = ambientNoGIColor;
    j["eyeLightDiffuseColor"] = eyeLightDiffuseColor;
    j["eyeLightSpecularColor"] = eyeLightSpecularColor;
    j["giDiffuseStrength"] = number(giDiffuseStrength);
    j["giBackgroundStrength"] = number(giBackgroundStrength);
    j["tonemapExposure"] = number(tonemapExposure);
    j["tonemapWhite"] = number(tonemapWhite);
    j["tonemapBlack"] = number(tonemapBlack);
    j["minLuminance"] = number(minLuminance);
    j["luminanceRange"] = number(luminanceRange);
    j["lumaUpdateTime"] = number(lumaUpdateTime);
    return true;
}

void PresetSceneLibraryInspector::inspectLibrary(PresetSceneLibrary& library) {
    inspectRows(library, "##scenePresets");
    inspectBottom(library, PresetScene());
}

namespace {

bool drag(const char* label, float& value, float minimum, float maximum) {
    return ImGui::DragFloat(label, &value, 0.01f, minimum, maximum, "%.3f");
}

// ImGui needs three floats in a row, so the vector goes through an array and is rebuilt afterwards
// even if nothing changed. One range serves all three lanes.
bool drag(const char* label, hlslpp::float3& value, float minimum, float maximum) {
    float lanes[3] = {value.x, value.y, value.z};
    const bool changed = ImGui::DragFloat3(label, lanes, 0.01f, minimum, maximum, "%.3f");
    value = hlslpp::float3(lanes[0], lanes[1], lanes[2]);
    return changed;
}

} // namespace

void PresetSceneLibraryInspector::inspectSelection(PresetSceneLibrary& library) {
    PresetScene* scene = selectedPreset(library);
    if (scene == nullptr) {
        return;
    }
    // The labels below double as widget IDs, so they must differ from each other. The preset name
    // around them keeps one preset's widgets apart from another's.
    ImGui::PushID(selectedPresetName.c_str());
    PresetScene& s = *scene;
    ImGui::Checkbox("Estimate Ambient", &s.estimateAmbientLight);
    // Shows only the settings of the chosen ambient mode: an intensity when the light is
    // estimated, two fixed colours when it is not. The hidden ones keep their values, so switching
    // back and forth loses nothing.
    if (s.estimateAmbientLight) {
        drag("Ambient Intensity", s.ambientLightIntensity, 0.0f, FLT_MAX);
    } else {
        drag("Ambient Base Color", s.ambientBaseColor, 0.0f, 100.0f);
        drag("Ambient No GI Color", s.ambientNoGIColor, 0.0f, 100.0f);
    }
    drag("Eye Light Diffuse Color", s.eyeLightDiffuseColor, 0.0f, 100.0f);
    drag("Eye Light Specular Color", s.eyeLightSpecularColor, 0.0f, 100.0f);
    drag("GI Diffuse Strength", s.giDiffuseStrength, 0.0f, 100.0f);
    drag("GI Background Strength", s.giBackgroundStrength, 0.0f, 100.0f);
    drag("Exposure", s.tonemapExposure, 0.0f, 20.0f);
    drag("White Point", s.tonemapWhite, 0.0f, 10.0f);
    drag("Black Level", s.tonemapBlack, 0.0f, 10.0f);
    // Unlike the strengths and colours above, the two luminance settings may go below zero.
    drag("Eye Adaption Minimum", s.minLuminance, -20.0f, 20.0f);
    drag("Eye Adaption Range", s.luminanceRange, -20.0f, 20.0f);
    drag("Eye Adaption Update Time", s.lumaUpdateTime, 0.0f, 4.0f);
    ImGui::PopID();
}

} // namespace VE64
