/*
 * Saves, loads, edits and applies material presets. The two JSON functions in interop handle the
 * nested description block, and the preset's own readJson and writeJson call on them and add the
 * light settings around it. The inspector edits the same fields in place through small row
 * helpers, each tied to one bit of enabledAttributes that says whether the field overrides
 * anything. At draw time appendMaterialLights turns the named light preset into placed and tinted
 * copies, so neither editing nor drawing touches the light library.
 */
#include "preset/ve64_preset_material.h"

#include <cfloat>

#include "preset/ve64_preset_json.h"

namespace interop {

using VE64::presetjson::number;
using VE64::presetjson::readKey;

// The key names here must stay the same as those in from_json below, since a field written under
// another name would not be found again on loading. The object is rebuilt from empty, so whatever
// j held before is lost.
void to_json(nlohmann::json& j, const ExtraParams& p) {
    j = nlohmann::json::object();
    j["ignoreNormalFactor"] = number(p.ignoreNormalFactor);
    j["uvDetailScale"] = number(p.uvDetailScale);
    j["reflectionFactor"] = number(p.reflectionFactor);
    j["reflectionFresnelFactor"] = number(p.reflectionFresnelFactor);
    j["roughnessFactor"] = number(p.roughnessFactor);
    j["refractionFactor"] = number(p.refractionFactor);
    j["shadowCatcherFactor"] = number(p.shadowCatcherFactor);
    j["specularColor"] = p.specularColor;
    j["specularExponent"] = number(p.specularExponent);
    j["solidAlphaMultiplier"] = number(p.solidAlphaMultiplier);
    j["shadowAlphaMultiplier"] = number(p.shadowAlphaMultiplier);
    j["depthOrderBias"] = number(p.depthOrderBias);
    j["shadowRayBias"] = number(p.shadowRayBias);
    j["selfLight"] = p.selfLight;
    // Written as unsigned so that a mask with the top bit set stays a plain positive number: -1 is
    // stored as 4294967295, and from_json casts it back to -1.
    j["lightGroupMaskBits"] = static_cast<uint32_t>(p.lightGroupMaskBits);
    j["diffuseColorMix"] = p.diffuseColorMix;
    j["rspLightDiffuseMix"] = number(p.rspLightDiffuseMix);
    j["depthDecalBias"] = number(p.depthDecalBias);
    j["enabledAttributes"] = p.enabledAttributes;
}

// Reads the fields in one && chain and returns whether all of them succeeded. The chain stops at
// the first failure, so p may then be partly filled, with later fields as they were. The last
// argument of each readKey call is that field's fallback value: multipliers and the specular
// exponent use 1, additive terms and factors use 0.
bool from_json(const nlohmann::json& j, ExtraParams& p) {
    uint32_t groupMask = 0;
    const bool read = j.is_object() && readKey(j, "ignoreNormalFactor", p.ignoreNormalFactor, 0.0f) &&
                      readKey(j, "uvDetailScale", p.uvDetailScale, 0.0f) &&
                      readKey(j, "reflectionFactor", p.reflectionFactor, 0.0f) &&
                      readKey(j, "reflectionFresnelFactor", p.reflectionFresnelFactor, 0.0f) &&
                      readKey(j, "roughnessFactor", p.roughnessFactor, 0.0f) &&
                      readKey(j, "refractionFactor", p.refractionFactor, 0.0f) &&
                      readKey(j, "shadowCatcherFactor", p.shadowCatcherFactor, 0.0f) &&
                      readKey(j, "specularColor", p.specularColor, float3(1.0f, 1.0f, 1.0f)) &&
                      readKey(j, "specularExponent", p.specularExponent, 1.0f) &&
                      readKey(j, "solidAlphaMultiplier", p.solidAlphaMultiplier, 1.0f) &&
                      readKey(j, "shadowAlphaMultiplier", p.shadowAlphaMultiplier, 1.0f) &&
                      readKey(j, "depthOrderBias", p.depthOrderBias, 0.0f) &&
                      readKey(j, "shadowRayBias", p.shadowRayBias, 0.0f) &&
                      readKey(j, "selfLight", p.selfLight, float3(0.0f, 0.0f, 0.0f)) &&
                      readKey(j, "lightGroupMaskBits", groupMask, 0u) &&
                      readKey(j, "diffuseColorMix", p.diffuseColorMix, float4(0.0f, 0.0f, 0.0f, 0.0f)) &&
                      readKey(j, "rspLightDiffuseMix", p.rspLightDiffuseMix, 0.0f) &&
                      readKey(j, "depthDecalBias", p.depthDecalBias, 0.0f) &&
                      readKey(j, "enabledAttributes", p.enabledAttributes, 0u);
    // Runs on failure too: if the chain stopped before the mask was reached, groupMask is still 0
    // and the mask is cleared.
    p.lightGroupMaskBits = static_cast<int32_t>(groupMask);
    return read;
}

} // namespace interop

namespace VE64 {

using presetjson::number;
using presetjson::readKey;

// The base part is read first and its result is passed on unless it is Accepted. After that, a
// preset with no description at all is Dropped, while one whose description or settings fail to
// read is Malformed, so callers can tell the two cases apart. On Malformed the object may be
// partly updated.
PresetRead PresetMaterial::readJson(const nlohmann::json& j) {
    const PresetRead base = PresetBase::readJson(j);
    if (base != PresetRead::Accepted) {
        return base;
    }
    const auto d = j.find("description");
    if (d == j.end()) {
        return PresetRead::Dropped;
    }
    // from_json is called by name because its bool result feeds the chain. The light fallbacks are
    // neutral for appendMaterialLights: a scale of 1 keeps the size, and tints and attenuations of
    // 0 make tint do nothing.
    const bool read = interop::from_json(*d, description) && readKey(j, "lightPresetName", lightPresetName, "") &&
                      readKey(j, "lightPrimColorTint", lightPrimColorTint, 0.0f) &&
                      readKey(j, "lightPrimAlphaAttenuation", lightPrimAlphaAttenuation, 0.0f) &&
                      readKey(j, "lightEnvColorTint", lightEnvColorTint, 0.0f) &&
                      readKey(j, "lightEnvAlphaAttenuation", lightEnvAlphaAttenuation, 0.0f) &&
                      readKey(j, "lightScale", lightScale, 1.0f) &&
                      readKey(j, "interpolationEnabled", interpolationEnabled, true);
    return read ? PresetRead::Accepted : PresetRead::Malformed;
}

bool PresetMaterial::writeJson(nlohmann::json& j) const {
    if (!PresetBase::writeJson(j)) {
        return false;
    }
    // The assignment goes through interop::to_json, which nlohmann finds from the namespace of the
    // type. It replaces only this nested value, so the keys the base has written stay.
    j["description"] = description;
    j["lightPresetName"] = lightPresetName;
    j["lightPrimColorTint"] = number(lightPrimColorTint);
    j["lightPrimAlphaAttenuation"] = number(lightPrimAlphaAttenuation);
    j["lightEnvColorTint"] = number(lightEnvColorTint);
    j["lightEnvAlphaAttenuation"] = number(lightEnvAlphaAttenuation);
    j["lightScale"] = number(lightScale);
    j["interpolationEnabled"] = interpolationEnabled;
    return true;
}

namespace {

// Tints a light's colours by a call colour and scales its radius by the call's alpha.
void tint(interop::PointLight& light, const hlslpp::float4& color, float colorTint, float alphaAttenuation) {
    // Blends from white towards the call colour, so a colorTint of 0 leaves the light alone and 1
    // multiplies by the full colour. With a channel of 0.5 and a colorTint of 0.5 the factor is 1
    // + (0.5 - 1) * 0.5 = 0.75.
    if (colorTint > 0.0f) {
        const interop::float3 factor =
            interop::float3(1.0f, 1.0f, 1.0f) + (color.xyz() - interop::float3(1.0f, 1.0f, 1.0f)) * colorTint;
        light.diffuseColor *= factor;
        light.specularColor *= factor;
    }
    if (alphaAttenuation > 0.0f) {
        // The same blend on the radius: an alpha of 0.25 with an attenuation of 1 leaves a quarter
        // of it, and an attenuation of 0.5 leaves 0.625.
        light.attenuationRadius *= 1.0f + (color.w - 1.0f) * alphaAttenuation;
    }
}

} // namespace

// Adds one light to out for each enabled light of the material's preset. It appends without
// clearing, so the lights of several materials can gather in one vector. An empty preset name, or
// one that the library does not hold, adds nothing.
void appendMaterialLights(const PresetMaterial& material, const PresetLightsLibrary& lights,
                          const hlslpp::float3& translation, const hlslpp::float4& primColor,
                          const hlslpp::float4& envColor, std::vector<interop::PointLight>& out) {
    if (material.lightPresetName.empty()) {
        return;
    }
    const auto preset = lights.presets.find(material.lightPresetName);
    if (preset == lights.presets.end()) {
        return;
    }
    for (const auto& [name, light] : preset->second.lights) {
        if (!light.enabled) {
            continue;
        }
        // A copy, because the scaling and tinting below belong to this one placement and must not
        // build up in the shared preset.
        interop::PointLight placed = light.description;
        // The offset is scaled before the translation is added, so the scale acts around the
        // placement point. An offset of 1 with a scale of 2 and a translation of 10 lands at 12.
        placed.position = placed.position * material.lightScale + translation;
        placed.attenuationRadius *= material.lightScale;
        // The two tints multiply together: factors of 0.5 from the primitive colour and 0.5 from
        // the environment colour leave 0.25 of the light's colour.
        tint(placed, primColor, material.lightPrimColorTint, material.lightPrimAlphaAttenuation);
        tint(placed, envColor, material.lightEnvColorTint, material.lightEnvAlphaAttenuation);
        out.push_back(placed);
    }
}

// The bit argument is a mask, not an index. Only the flag changes, so a field that is switched off
// keeps its value and shows it again when switched back on.
void PresetMaterialLibraryInspector::setAttribute(PresetMaterial& material, uint32_t bit, bool enabled) {
    if (enabled) {
        material.description.enabledAttributes |= bit;
    } else {
        material.description.enabledAttributes &= ~bit;
    }
}

void PresetMaterialLibraryInspector::inspectLibrary(PresetMaterialLibrary& library) {
    inspectRows(library, "##materialPresets");
    inspectBottom(library, PresetMaterial());
}

namespace {

// One overridable field: its checkbox, its label and, while its bit is set, its value.
template <typename Widget> bool attributeRow(PresetMaterial& material, const char* label, uint32_t bit, Widget widget) {
    // The label is the ID scope that keeps the repeated "##attribute" and "##value" widgets of
    // different rows apart, so labels must be unique within a preset. Each push needs the pop at
    // the end.
    ImGui::PushID(label);
    bool enabled = (material.description.enabledAttributes & bit) != 0;
    bool changed = false;
    // The checkbox updates the local enabled at once, so the value widget appears or disappears in
    // the same frame as the click.
    if (ImGui::Checkbox("##attribute", &enabled)) {
        PresetMaterialLibraryInspector::setAttribute(material, bit, enabled);
        changed = true;
    }
    ImGui::SameLine();
    if (enabled) {
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        changed |= widget();
    } else {
        ImGui::TextDisabled("%s", label);
    }
    ImGui::PopID();
    return changed;
}

bool floatRow(PresetMaterial& m, const char* label, uint32_t bit, float& value, float speed, float minimum,
              float maximum) {
    return attributeRow(m, label, bit,
                        [&] { return ImGui::DragFloat("##value", &value, speed, minimum, maximum, "%.3f"); });
}

template <int N, typename V>
bool vectorRow(PresetMaterial& m, const char* label, uint32_t bit, V& value, float speed, float minimum,
               float maximum) {
    return attributeRow(m, label, bit, [&] {
        // ImGui edits a plain array of floats, so the lanes are copied out and then written back,
        // changed or not. N must not exceed the number of lanes in V.
        float lanes[N];
        for (int i = 0; i < N; i++) {
            lanes[i] = value[i];
        }
        const bool changed =
            ImGui::DragScalarN("##value", ImGuiDataType_Float, lanes, N, speed, &minimum, &maximum, "%.3f");
        for (int i = 0; i < N; i++) {
            value[i] = lanes[i];
        }
        return changed;
    });
}

// A row without an attribute checkbox. The id starts with "##" so that the widget draws no label
// of its own, since the text already stands to its left.
bool lightRow(const char* text, const char* id, float& value, float speed, float maximum) {
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
    return ImGui::DragFloat(id, &value, speed, 0.0f, maximum, "%.3f");
}

} // namespace

// Draws the editor for the selected preset and returns true if something was edited in this frame.
// With no selection it draws nothing and returns false, before any ID is pushed.
bool PresetMaterialLibraryInspector::inspectSelection(PresetMaterialLibrary& library,
                                                      const PresetLightsLibrary& lightLibrary) {
    PresetMaterial* material = selectedPreset(library);
    if (material == nullptr) {
        return false;
    }
    // Scopes the widget IDs by preset name, so that the state of a half-finished edit does not
    // carry over when another preset is selected.
    ImGui::PushID(selectedPresetName.c_str());
    interop::ExtraParams& d = material->description;
    PresetMaterial& m = *material;
    bool changed = false;
    // The form changed |= row() matters: with changed || row() the remaining rows would not be
    // drawn after the first edit. Each mask must belong to the field beside it, and because
    // enabledAttributes is saved as a number, giving a bit a new meaning would alter existing
    // presets. The rows do not follow bit order.
    changed |= floatRow(m, "Ignore normal factor", 0x1, d.ignoreNormalFactor, 1.0f, 0.0f, 1.0f);
    changed |= floatRow(m, "UV detail scale", 0x2, d.uvDetailScale, 0.01f, -50.0f, 50.0f);
    changed |= floatRow(m, "Reflection factor", 0x4, d.reflectionFactor, 0.01f, 0.0f, 1.0f);
    changed |= floatRow(m, "Reflection fresnel factor", 0x8, d.reflectionFresnelFactor, 0.01f, 0.0f, 1.0f);
    changed |= floatRow(m, "Roughness factor", 0x10, d.roughnessFactor, 0.001f, 0.0f, 1.0f);
    changed |= floatRow(m, "Refraction factor", 0x20, d.refractionFactor, 0.01f, 0.0f, 2.0f);
    changed |= floatRow(m, "Shadow catcher factor", 0x40, d.shadowCatcherFactor, 0.01f, 0.0f, 1.0f);
    changed |= vectorRow<3>(m, "Specular color", 0x80, d.specularColor, 0.01f, 0.0f, 100.0f);
    changed |= floatRow(m, "Specular exponent", 0x100, d.specularExponent, 0.1f, 0.0f, 1000.0f);
    changed |= floatRow(m, "Solid alpha multiplier", 0x200, d.solidAlphaMultiplier, 0.01f, 0.0f, 10.0f);
    changed |= floatRow(m, "Shadow alpha multiplier", 0x400, d.shadowAlphaMultiplier, 0.01f, 0.0f, 10.0f);
    changed |= floatRow(m, "Depth order bias", 0x800, d.depthOrderBias, 0.01f, -10000.0f, 10000.0f);
    changed |= floatRow(m, "Depth decal bias", 0x40000, d.depthDecalBias, 0.01f, 0.0f, 1000.0f);
    changed |= floatRow(m, "Shadow ray bias", 0x2000, d.shadowRayBias, 1.0f, 0.0f, 1000.0f);
    changed |= vectorRow<3>(m, "Self light", 0x4000, d.selfLight, 0.01f, 0.0f, 10.0f);
    changed |= vectorRow<4>(m, "Diffuse color mix", 0x10000, d.diffuseColorMix, 0.01f, 0.0f, 1.0f);
    // An integer field, so it uses attributeRow directly. The buttons step by 1, or by 100 with
    // Ctrl held. The value is edited as signed, so a mask with all bits set shows as -1 although
    // it is saved as 4294967295.
    changed |= attributeRow(m, "Light group mask bits", 0x8000, [&] {
        const int32_t step = 1;
        const int32_t fastStep = 100;
        return ImGui::InputScalar("##value", ImGuiDataType_S32, &d.lightGroupMaskBits, &step, &fastStep);
    });

    ImGui::NewLine();
    changed |= presetNameCombo("Light preset", m.lightPresetName, lightLibrary);
    // Tested after the combo, so the rows follow a choice made in this frame. Without a preset
    // name appendMaterialLights returns early and these settings would have no effect.
    if (!m.lightPresetName.empty()) {
        // FLT_MAX leaves the scale without a practical upper limit, while the tints and
        // attenuations below stop at 1, the full blend in tint.
        changed |= lightRow("Light scale", "##lightScale", m.lightScale, 0.5f, FLT_MAX);
        changed |= lightRow("Light prim color tint", "##lightPrimColorTint", m.lightPrimColorTint, 0.01f, 1.0f);
        changed |= lightRow("Light prim alpha attenuation", "##lightPrimAlphaAttenuation", m.lightPrimAlphaAttenuation,
                            0.01f, 1.0f);
        changed |= lightRow("Light env color tint", "##lightEnvColorTint", m.lightEnvColorTint, 0.01f, 1.0f);
        changed |= lightRow("Light env alpha attenuation", "##lightEnvAlphaAttenuation", m.lightEnvAlphaAttenuation,
                            0.01f, 1.0f);
    }
    ImGui::TextUnformatted("Interpolation");
    ImGui::SameLine();
    changed |= ImGui::Checkbox("##enabled", &m.interpolationEnabled);
    ImGui::PopID();
    return changed;
}

} // namespace VE64
