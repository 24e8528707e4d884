#version 450
#extension GL_GOOGLE_include_directive : require
// Dither noise drawn after a draw that asks for it, blended additively or
// subtractively. MODE 0 adds, 1 subtracts, 2 subtracts the negative part.
#include "ve64_common.glsl"

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    uint padding[3];
    vec2 screenScale;
    vec2 screenOffset;
}
gConstants;

layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
}
FrParams;

layout(location = 0) out vec4 SV_TARGET0;

void main() {
    const uvec2 pixel = uvec2(gl_FragCoord.xy);
    uint s = initRand(FrParams.frameCount, gConstants.renderIndex * (pixel.y * 65536u + pixel.x));
    const float strength = FrParams.ditherNoiseStrength;
    vec3 n;
    n.r = nextRand(s);
    n.g = nextRand(s);
    n.b = nextRand(s);
    n *= strength * (7.0 / 255.0);
    const vec3 half_ = vec3(strength * (3.5 / 255.0));
#if MODE == 0
    SV_TARGET0 = vec4(max(n - half_, vec3(0.0)), 0.0);
#elif MODE == 1
    SV_TARGET0 = vec4(max(-(n - half_), vec3(0.0)), 0.0);
#else
    SV_TARGET0 = vec4(max(vec3(strength * (7.0 / 255.0)) - n, vec3(0.0)), 0.0);
#endif
}
