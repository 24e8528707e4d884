// Draw-call attributes, the mask of attributes changed since the last copy, and
// the draw-call record the renderer state fills on the graphics thread.
// Plain values; no locks.
#pragma once

#include <cstdint>

#include <hlslmath/hlslmath.h>

#include "common/ve64_fixed_rect.h"
#include "shared/ve64_extra_params.h"

namespace VE64 {

// Attributes that can change between draw calls; the gaps have no name.
enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    FramebufferPairChange = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRDPFlags = 27,
};

struct DrawStatus {
    // Every attribute (bits 0-27): what a reset marks, so the next load copies them all.
    static constexpr uint32_t AllAttributes = 0x0FFFFFFF;

    uint32_t changed = 0; // Bit n: attribute n changed.

    DrawStatus() = default;
    explicit DrawStatus(uint32_t mask) : changed(mask) {}
    void reset() { changed = 0; }
    void setChanged(DrawAttribute a) { changed |= 1u << (static_cast<uint32_t>(a) & 31u); }
    bool isChanged(DrawAttribute a) const { return (changed & (1u << (static_cast<uint32_t>(a) & 31u))) != 0; }
    bool isChanged() const { return changed != 0; }
};

struct DrawCall {
    uint32_t callIndex = 0;
    uint16_t minWorldMatrix = 0xFFFF;
    uint16_t maxWorldMatrix = 0;
    uint32_t triangleCount = 0;
    FixedRect rect;
    int16_t rectDsdx = 0;
    int16_t rectDtdy = 0;
    uint16_t rectLeftOrigin = 2048; // 2048: no alignment origin.
    uint16_t rectRightOrigin = 2048;
    FixedRect scissorRect;
    uint8_t scissorMode = 0;
    uint16_t scissorLeftOrigin = 2048;
    uint16_t scissorRightOrigin = 2048;
    uint64_t colorCombiner = 0;
    struct {
        uint32_t L = 0;
        uint32_t H = 0;
    } otherMode;
    hlslpp::float4 primColor;
    hlslpp::float2 primLOD;
    hlslpp::float2 primDepth;
    hlslpp::float4 envColor;
    hlslpp::float4 fogColor;
    hlslpp::float4 blendColor;
    hlslpp::float3 keyCenter;
    hlslpp::float3 keyScale;
    int32_t convertK[6] = {};
    uint32_t fillColor = 0;
    uint32_t tileIndex = 0;
    uint32_t tileCount = 0;
    uint32_t loadOperationStart = 0;
    uint32_t loadOperationCount = 0;
    uint8_t textureOn = 0;
    uint8_t textureTile = 0;
    uint8_t textureLevels = 0;
    uint32_t geometryMode = 0;
    uint32_t objRenderMode = 0;
    uint32_t cullBothMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint8_t noN = 0;
    uint8_t vertexTestZ = 0; // 0 none, 1 test, 2 end of a vertex-test-Z block.
    uint32_t testZIndex = 0;
    uint32_t extendedFlags = 0;
    interop::ExtraParams extraParams;
    DrawStatus drawStatus;

    // True when the rectangle steps one texel per pixel (+-1.0 in s5.10) both ways.
    bool identityRectScale() const;
    // The display name of an attribute; "Unknown" for the unnamed ones.
    static const char* attributeName(DrawAttribute attribute);
};

} // namespace VE64
