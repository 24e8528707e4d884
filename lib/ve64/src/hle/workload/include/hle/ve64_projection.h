// A framebuffer pair's draw calls grouped by projection, with the lights its lit calls
// used and the point lights handed to the GPU. Records are reused from frame to frame:
// their lists never shrink and a count says how many entries are in use. Written on the
// graphics thread while a workload fills, read by the workload thread after hand-over.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include <hlslmath/hlslmath.h>

#include "common/ve64_fixed_rect.h"
#include "hle/ve64_draw_call.h"
#include "render/ve64_shader_description.h"
#include "shared/ve64_gpu_records.h"

namespace VE64 {

// Grows a reused list to hold n elements: capacity doubles past n when exhausted, and
// elements are only ever appended, so a list already long enough is left alone.
template <typename T> void adjustVector(std::vector<T>& list, size_t n) {
    if (list.capacity() < n) {
        list.reserve(2 * n);
    }
    if (list.size() < n) {
        list.resize(n);
    }
}

// One recorded draw call: the draw call as it was, then what the full synchronisation
// fills in.
struct GameCall {
    DrawCall callDesc;
    ShaderDescription shaderDesc;
    uint32_t rawVertexStart = 0;   // RDP-drawn triangles
    uint32_t faceIndicesStart = 0; // RSP triangles
    uint32_t highlightColor = 0;   // 0: none
    bool interpolationEnabled = false;
};
// A slot is built over without running a destructor.
static_assert(std::is_trivially_destructible_v<GameCall>);

class LightManager {
public:
    struct Directional {
        hlslpp::float3 direction;
        hlslpp::float3 color; // weighted colour sum
        float weight = 0.0f;  // weight sum
    };

    void reset();
    // The lights are the records a lit draw call's vertices use (directional ones
    // carry raw signed-byte directions). Point lights (kc non-zero) are skipped when
    // asked; everything else counts as directional.
    void processLight(const interop::RSPLight& light, bool skipPointLights);
    // Lights of equal direction merge, weighted by the squared length of their colour.
    void processDirLight(const interop::RSPLight& light);
    void processAmbientLight(const interop::RSPLight& light);
    // A sun light from the heaviest directional light, or a default sun without one.
    interop::PointLight estimatedSunLight(float intensity, float distance) const;

    std::vector<Directional> directionals;
    hlslpp::float3 ambientSum = hlslpp::float3(0.0f);
    uint32_t ambientCount = 0;
};

struct Projection {
    enum Type : uint32_t { None = 0, Perspective = 1, Orthographic = 2, Rectangle = 3, Triangle = 4 };

    Type type = None;
    uint32_t transformsIndex = 0;
    std::vector<GameCall> gameCalls;
    uint32_t gameCallCount = 0;
    LightManager lightManager;
    std::vector<interop::PointLight> pointLights;
    uint32_t pointLightCount = 0;
    FixedRect scissorRect;
    bool final = false; // read by the renderer; cleared by reset

    // Counts and the light manager back to empty; the lists keep their elements.
    void reset();
    void addGameCall(const GameCall& call);
    // The same for a call of this draw call with the rest of its record at the defaults,
    // built in its slot: the record is large enough that a copy made first shows.
    void addGameCallOf(const DrawCall& desc);
    void addPointLight(const interop::PointLight& light);
    bool usesViewport() const { return type == Perspective || type == Orthographic; }
    // The name the developer tools show; "Unknown" for other values.
    static const char* typeName(uint32_t type);
};

} // namespace VE64
