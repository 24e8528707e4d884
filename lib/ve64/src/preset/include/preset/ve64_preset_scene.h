// Scene presets: the lighting and tone-mapping values of a whole scene. The renderer's
// frames use the constructor's defaults; the library and its editor stand apart.
#pragma once

#include "preset/ve64_preset_editor.h"
#include "preset/ve64_preset_library.h"

#include <hlslmath/hlslmath.h>

namespace VE64 {

class PresetScene : public PresetBase {
public:
    PresetScene() { enabled = true; }
    // Each absent key takes its reading value (mostly 0, not the constructor's).
    [[nodiscard]] PresetRead readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    hlslpp::float3 ambientBaseColor{0.03f, 0.03f, 0.03f};
    hlslpp::float3 ambientNoGIColor{0.03f, 0.03f, 0.03f};
    hlslpp::float3 eyeLightDiffuseColor{0.008f, 0.008f, 0.008f};
    hlslpp::float3 eyeLightSpecularColor{0.004f, 0.004f, 0.004f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

using PresetSceneLibrary = PresetLibrary<PresetScene>;

class PresetSceneLibraryInspector : public PresetLibraryInspector<PresetScene, PresetSceneLibrary> {
public:
    void inspectLibrary(PresetSceneLibrary& library);
    void inspectSelection(PresetSceneLibrary& library);
};

} // namespace VE64
