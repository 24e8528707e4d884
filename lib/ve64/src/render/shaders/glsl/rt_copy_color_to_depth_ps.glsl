#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Copies a colour target into a depth target: the colour packed to 5-5-5-1 is read as
// a 16-bit depth word. With SAMPLES defined, the nearest of the samples' depths.
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

layout(push_constant) uniform RenderTargetCopyCB { uint usesHDR; }
gConstants;

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) out vec4 SV_TARGET;

float depthOf(vec4 color) { return depthFloatFromZ(pack5551(color, 0u, gConstants.usesHDR)); }

void main() {
    const ivec2 t = ivec2(gl_FragCoord.xy);
#ifdef SAMPLES
    float depth = 1.0;
    for (int i = 0; i < SAMPLES; i++) {
        depth = min(depth, depthOf(texelFetch(gInput, t, i)));
    }
#else
    const float depth = depthOf(texelFetch(gInput, t, 0));
#endif
    SV_TARGET = vec4(0.0);
    gl_FragDepth = depth;
}
