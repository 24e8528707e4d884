// What frame matching tells the interpolation passes about one displayed game frame: which
// workloads make it up and, per workload, whether it was matched with a workload of the
// previous game frame, and per world transform and per texture tile what it was matched
// with. This is the least form those passes need, kept in this one place until the frame
// matching subsystem brings its own records (its rigid bodies decompose the transforms
// before blending them; `RigidBody::lerp` here blends the matrix entries).
// Plain values: the workload thread builds and reads them.
#pragma once

#include <cstdint>
#include <vector>

#include <hlslmath/hlslmath.h>

namespace VE64 {

struct RigidBody {
    uint32_t prevTransformIndex = 0; // the matching world transform of the previous workload
    bool matched = false;

    // The transform between prev (weight 0) and cur (weight 1).
    static hlslpp::float4x4 lerp(float weight, const hlslpp::float4x4& prev, const hlslpp::float4x4& cur, bool rigid);
};

// The previous frame's rectangle of a matched texture tile.
struct TileInterpolation {
    float uls = 0.0f;
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    bool matched = false;
};

struct WorkloadInterpolation {
    bool matched = false;
    uint32_t prevWorkloadIndex = 0;       // into the workload queue's workloads
    std::vector<RigidBody> rigidBodies;   // one per world transform
    std::vector<TileInterpolation> tiles; // one per texture tile
};

struct GameFrame {
    std::vector<uint32_t> workloads;                  // indices into the workload queue's workloads
    std::vector<WorkloadInterpolation> interpolation; // one per entry of `workloads`
};

} // namespace VE64
