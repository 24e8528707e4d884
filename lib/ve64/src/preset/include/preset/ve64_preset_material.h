// Material presets: chosen extra drawing parameters for the draw calls a draw-call
// preset picks out, and a light preset placed around those calls. Single-threaded
// (see the library).
#pragma once

#include <string>
#include <vector>

#include "preset/ve64_preset_editor.h"
#include "preset/ve64_preset_library.h"
#include "preset/ve64_preset_lights.h"
#include "shared/ve64_extra_params.h"

namespace interop {

// The nineteen keys a material preset overrides.
void to_json(nlohmann::json& j, const ExtraParams& params);
// Each absent key takes its reading default; false on a value of the wrong type.
[[nodiscard]] bool from_json(const nlohmann::json& j, ExtraParams& params);

} // namespace interop

namespace VE64 {

class PresetMaterial : public PresetBase {
public:
    PresetMaterial() { enabled = true; }
    // A preset without "description" is dropped.
    [[nodiscard]] PresetRead readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    interop::ExtraParams description;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

using PresetMaterialLibrary = PresetLibrary<PresetMaterial>;

// Appends the enabled lights of the material's light preset (when it exists) as extra
// point lights of a draw call: positions scaled and moved by the call's translation,
// radii scaled, colours and radii tinted by the call's primitive and environment
// colours as the material asks.
void appendMaterialLights(const PresetMaterial& material, const PresetLightsLibrary& lights,
                          const hlslpp::float3& translation, const hlslpp::float4& primColor,
                          const hlslpp::float4& envColor, std::vector<interop::PointLight>& out);

class PresetMaterialLibraryInspector : public PresetLibraryInspector<PresetMaterial, PresetMaterialLibrary> {
public:
    void inspectLibrary(PresetMaterialLibrary& library);
    // True when a widget changed the selected preset this frame.
    bool inspectSelection(PresetMaterialLibrary& library, const PresetLightsLibrary& lightLibrary);

    // A row's checkbox: sets or clears one attribute bit, keeping the field's value.
    static void setAttribute(PresetMaterial& material, uint32_t bit, bool enabled);
};

} // namespace VE64
