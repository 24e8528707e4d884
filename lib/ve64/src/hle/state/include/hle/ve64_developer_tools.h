// What the renderer state keeps of the developer tools: the preset libraries with the
// draw-call library's match cache, the libraries' editors, the free-camera controller
// and the debugger's settings. In normal play the windows are closed and the libraries
// empty (nothing loads them yet), so every lookup finds nothing and the defaults hold;
// the state still carries these objects and consults them every frame.
// Used on the graphics thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_timer.h"
#include "gui/ve64_camera_controller.h"
#include "gui/ve64_debugger_view.h"
#include "hle/ve64_debugger_records.h"
#include "hle/ve64_draw_call.h"
#include "hle/ve64_workload.h"
#include "shared/ve64_extra_params.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

// What identifies a draw call to the draw-call presets.
struct DrawCallKey {
    static constexpr uint32_t MaxTextureHashes = 8;

    // Slot k holds the TMEM hash of the call's k-th tile; 0 marks an empty slot (no such
    // tile, a tile that samples a tile copy, or a tile without a hash).
    std::array<uint64_t, MaxTextureHashes> tmemHashes{};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    static DrawCallKey fromDrawCall(const DrawCall& drawCall, const DrawData& drawData);
    bool operator==(const DrawCallKey&) const = default;
};

struct PresetMaterial {
    interop::ExtraParams extraParams;
    std::string lightsPresetName;
    hlslpp::float3 lightPositionScale = hlslpp::float3(1.0f);
    bool interpolationEnabled = true;
};

struct PresetMaterialLibrary {
    std::vector<PresetMaterial> materials;
};

// Materials matched to draw calls, remembered per key hash.
class PresetDrawCallLibrary {
public:
    struct MaterialRange {
        uint32_t start = 0;
        uint32_t count = 0;
    };

    // The materials whose presets match the key, as indices into `matchedMaterials`;
    // empty while the library holds no presets.
    MaterialRange findMaterialsInCache(const DrawCallKey& key, const PresetMaterialLibrary& materialLibrary);

    std::vector<uint32_t> matchedMaterials; // indices into the material library
    std::unordered_map<uint64_t, MaterialRange> matchCache;
};

struct PresetLight {
    bool enabled = true;
    interop::PointLight pointLight;
};

struct PresetLights {
    bool enabled = true;
    std::map<std::string, PresetLight> lights;
};

struct PresetLightsLibrary {
    // Every enabled light of every enabled preset, in name order.
    void appendEnabledLights(std::vector<interop::PointLight>& out) const;

    std::map<std::string, PresetLights> presets;
};

struct PresetScene {};

struct PresetSceneLibrary {
    std::map<std::string, PresetScene> presets;
};

// The editors of the libraries: their windows belong to the developer tools.
class PresetDrawCallLibraryInspector {
public:
    void promptForNew(const DrawCallKey&) {}
};
class PresetLightsLibraryInspector {};
class PresetMaterialLibraryInspector {};

// A profiling timer with the name the developer window's frame-time plot shows.
struct NamedTimer {
    const char* label;
    const ProfilingTimer* timer;
};

// The plot's legend line of one timer: its name and average in milliseconds.
std::string frametimeLegend(const NamedTimer& timer);

} // namespace VE64
