#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Writes a depth target back as 16-bit console depth words (sample 0 of a multisampled
// target with SAMPLES defined).
#include "fb_common_cb.glsl"
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
#ifdef SAMPLES
layout(set = 1, binding = 0) uniform texture2DMS gInput;
#else
layout(set = 1, binding = 0) uniform texture2D gInput;
#endif

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.resolution))) {
        return;
    }
    const uvec2 p = gConstants.offset + c;
    const uint i = p.y * gConstants.resolution.x + p.x;
    const float depth = texelFetch(gInput, ivec2(p), 0).r;
    imageStore(gOutput, int(i), uvec4(consoleByteOrder(zFromDepthFloat(depth), 2u)));
}
