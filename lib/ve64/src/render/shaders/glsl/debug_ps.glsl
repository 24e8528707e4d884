#version 450
#extension GL_GOOGLE_include_directive : require
// Developer view: one ray-tracing image, chosen by visualizationMode.
#include "raytracing_params.glsl"
#include "ve64_common.glsl"

layout(set = 0, binding = 25) VE64_RAYTRACING_PARAMS
layout(set = 0, binding = 46, rgba32f) uniform image2D gShadingPosition;
layout(set = 0, binding = 47, rgba32f) uniform image2D gShadingNormal;
layout(set = 0, binding = 48, rgba32f) uniform image2D gShadingSpecular;
layout(set = 0, binding = 49, rgba32f) uniform image2D gDiffuse;
layout(set = 0, binding = 50, r32i) uniform iimage2D gInstanceId;
layout(set = 0, binding = 51, rgba32f) uniform image2D gDirectLightAccum;
layout(set = 0, binding = 52, rgba32f) uniform image2D gIndirectLightAccum;
layout(set = 0, binding = 53, rgba32f) uniform image2D gReflection;
layout(set = 0, binding = 54, rgba32f) uniform image2D gRefraction;
layout(set = 0, binding = 55, rgba32f) uniform image2D gTransparent;
layout(set = 0, binding = 56, rg32f) uniform image2D gFlow;
layout(set = 0, binding = 57, r32f) uniform image2D gReactiveMask;
layout(set = 0, binding = 58, r32f) uniform image2D gLockMask;
layout(set = 0, binding = 60, r32f) uniform image2D gDepth;
layout(set = 0, binding = 65, rgba32f) uniform image2D gFilteredDirectLight;
layout(set = 0, binding = 66, rgba32f) uniform image2D gFilteredIndirectLight;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

vec4 opaque(vec3 c) { return vec4(c, 1.0); }
vec4 gammaCorrected(vec3 c) { return vec4(pow(c, vec3(0.4545455)), 1.0); }
vec4 grey(float v) { return vec4(v, v, v, 1.0); }

// Distance from p to the segment from a to b (to a alone when they meet).
float segmentDistance(vec2 p, vec2 a, vec2 b) {
    const vec2 ab = b - a;
    const float lengthSquared = dot(ab, ab);
    const float t = lengthSquared > 0.0 ? clamp(dot(p - a, ab) / lengthSquared, 0.0, 1.0) : 0.0;
    return length(p - (a + t * ab));
}

void main() {
    const ivec2 t = ivec2(uvec2(TEXCOORD0 * RtParams.resolution.xy));
    switch (RtParams.visualizationMode) {
    case 1:
        SV_TARGET = opaque(imageLoad(gShadingPosition, t).rgb);
        break;
    case 2:
        SV_TARGET = opaque(imageLoad(gShadingNormal, t).rgb * 0.5 + 0.5);
        break;
    case 3:
        SV_TARGET = opaque(imageLoad(gShadingSpecular, t).rgb);
        break;
    case 4:
        SV_TARGET = gammaCorrected(imageLoad(gDiffuse, t).rgb);
        break;
    case 5: {
        const int id = imageLoad(gInstanceId, t).r;
        if (id < 0) {
            SV_TARGET = vec4(0.0);
        } else {
            uint s = initRand(uint(id), 0u);
            const float r = nextRand(s);
            const float g = nextRand(s);
            const float b = nextRand(s);
            SV_TARGET = vec4(r, g, b, 1.0);
        }
        break;
    }
    case 6:
        SV_TARGET = gammaCorrected(imageLoad(gDirectLightAccum, t).rgb);
        break;
    case 7:
        SV_TARGET = gammaCorrected(imageLoad(gFilteredDirectLight, t).rgb);
        break;
    case 8:
        SV_TARGET = gammaCorrected(imageLoad(gIndirectLightAccum, t).rgb);
        break;
    case 9:
        SV_TARGET = gammaCorrected(imageLoad(gFilteredIndirectLight, t).rgb);
        break;
    case 10:
        SV_TARGET = opaque(imageLoad(gReflection, t).rgb);
        break;
    case 11:
        SV_TARGET = opaque(imageLoad(gRefraction, t).rgb);
        break;
    case 12:
        SV_TARGET = opaque(imageLoad(gTransparent, t).rgb);
        break;
    case 13: {
        const vec2 centre = floor(vec2(t) / 32.0) * 32.0 + 16.0;
        const vec2 flow = imageLoad(gFlow, ivec2(centre)).xy;
        SV_TARGET = segmentDistance(vec2(t), centre, centre + flow) < 1.0 ? vec4(1.0) : vec4(0.0);
        break;
    }
    case 14:
        SV_TARGET = grey(imageLoad(gReactiveMask, t).r);
        break;
    case 15:
        SV_TARGET = grey(imageLoad(gLockMask, t).r);
        break;
    case 16:
        SV_TARGET = grey(imageLoad(gDepth, t).r);
        break;
    default:
        SV_TARGET = grey(0.5);
        break;
    }
}
