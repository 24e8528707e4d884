#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Copies a depth target into a colour target as the console stores depth: the 16-bit
// depth word read as a 5-5-5-1 colour. With SAMPLES defined, from the nearest sample.
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) out vec4 SV_TARGET;

void main() {
    const ivec2 t = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = texelFetch(gInput, t, 0).r;
    for (int i = 1; i < SAMPLES; i++) {
        depth = min(depth, texelFetch(gInput, t, i).r);
    }
#else
    const float depth = texelFetch(gInput, t, 0).r;
#endif
    SV_TARGET = colorFrom5551(zFromDepthFloat(depth));
}
