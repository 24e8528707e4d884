/*
 * Blends two transforms entry by entry, without keeping rotations rigid; at weights 0 and 1 the
 * matching input comes back unchanged.
 */
#include "render/ve64_frame_interpolation.h"

namespace VE64 {

hlslpp::float4x4 RigidBody::lerp(float weight, const hlslpp::float4x4& prev, const hlslpp::float4x4& cur, bool) {
    if (weight == 0.0f) {
        return prev;
    }
    if (weight == 1.0f) {
        return cur;
    }
    hlslpp::float4x4 result;
    for (int r = 0; r < 4; r++) {
        result[r] = hlslpp::lerp(prev[r], cur[r], weight);
    }
    return result;
}

} // namespace VE64
