/*
 * Two stateless helpers for draw calls: a test of a rectangle's texture steps, and a lookup from
 * an attribute to a printable name. The names are string literals, so callers may keep the
 * pointers and must not free them.
 */
#include "hle/ve64_draw_call.h"

namespace VE64 {

bool DrawCall::identityRectScale() const {
    // Either sign passes and the axes are tested separately, so a mirrored rectangle still counts:
    // 1024 with -1024 is true, 1024 with 512 is false.
    const auto unit = [](int16_t step) { return step == 1024 || step == -1024; };
    return unit(rectDsdx) && unit(rectDtdy);
}

const char* DrawCall::attributeName(DrawAttribute attribute) {
    switch (attribute) {
    case DrawAttribute::Zero:
        return "Zero";
    case DrawAttribute::UID:
        return "UID";
    case DrawAttribute::Tris:
        return "Tris";
    case DrawAttribute::Scissor:
        return "Scissor";
    case DrawAttribute::Combine:
        return "Combine";
    case DrawAttribute::Texture:
        return "Texture";
    case DrawAttribute::OtherMode:
        return "OtherMode";
    case DrawAttribute::GeometryMode:
        return "GeometryMode";
    case DrawAttribute::PrimColor:
        return "PrimColor";
    case DrawAttribute::EnvColor:
        return "EnvColor";
    case DrawAttribute::FogColor:
        return "FogColor";
    case DrawAttribute::FillColor:
        return "FillColor";
    case DrawAttribute::BlendColor:
        return "BlendColor";
    case DrawAttribute::Lights:
        return "Lights";
    case DrawAttribute::Extended:
        return "Extended";
    // Listed by name instead of under a default, so compilers that check enum switches can report
    // an enumerator added later.
    case DrawAttribute::FramebufferPairChange:
    case DrawAttribute::PrimDepth:
    case DrawAttribute::Convert:
    case DrawAttribute::Key:
    case DrawAttribute::ObjRenderMode:
    case DrawAttribute::ExtendedRDPFlags:
        return "Unknown";
    }
    return "Unknown"; // The unnamed values.
}

} // namespace VE64
