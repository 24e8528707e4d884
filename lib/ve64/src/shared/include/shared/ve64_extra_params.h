// Per-draw-call material parameters shared with the raster shaders (108 bytes).
#pragma once

#include <cstdint>

#include "shared/ve64_interop_types.h"

namespace interop {

struct ExtraParams {
    float rspLightDiffuseMix = 0.0f;
    uint32_t reserved = 0; // Not named in preset files and never copied from them.
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor;
    float specularExponent = 0.0f;
    float solidAlphaMultiplier = 0.0f;
    float shadowAlphaMultiplier = 0.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    float3 selfLight;
    int32_t lightGroupMaskBits = 0;
    float4 diffuseColorMix;
    uint32_t enabledAttributes = 0;
};

static_assert(sizeof(ExtraParams) == 108);

} // namespace interop
