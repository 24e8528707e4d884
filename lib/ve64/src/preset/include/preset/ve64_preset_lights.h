// Light presets: named groups of point lights the renderer adds to a frame, their JSON
// form, the light library and its editor, which lists the lights, picks them in the 3D
// view and places them with a translation gizmo. Single-threaded (see the library).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "preset/ve64_preset_editor.h"
#include "preset/ve64_preset_library.h"
#include "shared/ve64_gpu_records.h"

namespace interop {

void to_json(nlohmann::json& j, const PointLight& light);
// Each absent key takes its reading default; false on a value of the wrong type.
[[nodiscard]] bool from_json(const nlohmann::json& j, PointLight& light);

} // namespace interop

namespace VE64 {

class PresetLights : public PresetBase {
public:
    struct Light {
        interop::PointLight description;
        bool enabled = false;
    };

    PresetLights() { enabled = true; }
    // A preset without "lights" is dropped; a light without a name is skipped.
    [[nodiscard]] PresetRead readJson(const nlohmann::json& j) override;
    bool writeJson(nlohmann::json& j) const override;

    std::map<std::string, Light> lights;
};

using PresetLightsLibrary = PresetLibrary<PresetLights>;

// Every enabled light of every enabled preset, in name order.
void appendEnabledLights(const PresetLightsLibrary& library, std::vector<interop::PointLight>& out);

// A name for a new light that no light of `lights` has, made from `base`: a trailing
// number counts up (point_09 gives point_10, 99 gives 100; never the base itself);
// otherwise "_" and a three-digit counter from 000 are appended.
std::string freeLightName(const std::map<std::string, PresetLights::Light>& lights, const std::string& base);

// The light "New##light" places `distance` in front of the view.
interop::PointLight newPointLight(const hlslpp::float3& viewOrigin, const hlslpp::float3& viewDirection);

// Keeps the falloff cosine at most the maximum cosine.
void clampSpotCosines(interop::PointLight& light);

// Spot light: either cosine below 1.
bool isSpotLight(const interop::PointLight& light);

class PresetLightsLibraryInspector : public PresetLibraryInspector<PresetLights, PresetLightsLibrary> {
public:
    // The list of presets with their lights, the picking spheres and the bottom bar.
    void inspectLibrary(PresetLightsLibrary& library);
    // The selected light's name and fields, its gizmo and range spheres.
    void inspectSelection(PresetLightsLibrary& library);

    // Actions of the widgets.
    void selectLight(const std::string& presetName, const std::string& lightName);
    // "New##light" in a preset: a light in front of the view, selected.
    void addLight(PresetLightsLibrary& library, const std::string& presetName);
    // The selected light, or null.
    PresetLights::Light* selectedLight(PresetLightsLibrary& library);
    // "Duplicate##light": a copy under a free name, selected. False without a selection.
    bool duplicateSelectedLight(PresetLightsLibrary& library);
    // "Delete##light": the selected light goes, and the selection with it.
    bool deleteSelectedLight(PresetLightsLibrary& library);
    // The name field: null when the light now has `name`, else the message to show.
    const char* renameSelectedLight(PresetLightsLibrary& library, const std::string& name);

    std::string selectedLightName;
    bool lightPickedInView = false;
};

} // namespace VE64
