#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Writes a render target's colours back as framebuffer words in the console's byte
// order, dithered as the console would when packing to 16 bits.
#include "fb_common_cb.glsl"
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 1, r32ui) uniform writeonly uimageBuffer gOutput;
layout(set = 1, binding = 0) uniform texture2D gInput;

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.resolution))) {
        return;
    }
    const uvec2 p = gConstants.offset + c;
    const uint i = p.y * gConstants.resolution.x + p.x;
    const vec4 color = texelFetch(gInput, ivec2(p), 0);
    const uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, i);
    const uint word = wordFromColor(color, gConstants.siz, gConstants.fmt, p.x, dither, gConstants.usesHDR);
    imageStore(gOutput, int(i), uvec4(consoleByteOrder(word, gConstants.siz)));
}
