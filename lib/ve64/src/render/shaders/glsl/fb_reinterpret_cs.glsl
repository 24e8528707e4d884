#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Reads a framebuffer tile as another format would see the same memory: 16-bit colour
// as 8-bit palette indices, 8-bit pixels as intensity or IA8, RGBA16 as IA16.
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform FbReinterpretCB {
    uvec2 resolution;
    float sampleScale;
    uint srcSiz;
    uint srcFmt;
    uint dstSiz;
    uint dstFmt;
    uint tlutFormat;
    uint ditherPattern;
    uint ditherRandomSeed;
    uvec2 ditherOffset;
    uint usesHDR;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D gInputColor;
layout(set = 0, binding = 2) uniform utexture1D gInputTLUT;
layout(set = 0, binding = 3, rgba32f) uniform writeonly image2D gOutput;

vec4 paletteColor(uint index) {
    const int e = int(2048u + index * 8u);
    const uint value = (texelFetch(gInputTLUT, e, 0).r << 8) | texelFetch(gInputTLUT, e + 1, 0).r;
    if (gConstants.tlutFormat == 0x8000u) {
        return colorFrom5551(value);
    }
    if (gConstants.tlutFormat == 0xC000u) {
        return colorFromIA16(value);
    }
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.resolution))) {
        return;
    }
    const ivec2 source = ivec2(int(floor(float(c.x) * gConstants.sampleScale)), int(c.y));
    vec4 color = texelFetch(gInputColor, source, 0);
    const bool evenX = (c.x & 1u) == 0u;
    if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstSiz == 1u && gConstants.tlutFormat > 0u) {
        const uvec2 p = gConstants.ditherOffset + c;
        const uint pixelIndex = p.y * gConstants.resolution.x + p.x;
        const uint dither = ditherValue(gConstants.ditherPattern, p, gConstants.ditherRandomSeed, pixelIndex);
        const uint word = pack5551(color, dither, gConstants.usesHDR);
        color = paletteColor(evenX ? (word >> 8) : (word & 0xFFu));
    } else if (gConstants.srcSiz == 1u && (gConstants.dstFmt == 2u || gConstants.dstFmt == 4u) &&
               gConstants.dstSiz == 1u) {
        color = vec4(unorm8(unorm8Of(evenX ? color.r : color.g)));
    } else if (gConstants.srcSiz == 1u && gConstants.dstFmt == 3u && gConstants.dstSiz == 1u) {
        const uint v = unorm8Of(evenX ? color.r : color.g);
        const float i = unorm8(widen4(v >> 4));
        color = vec4(i, i, i, unorm8(widen4(v & 15u)));
    } else if (gConstants.srcFmt == 0u && gConstants.srcSiz == 2u && gConstants.dstFmt == 3u &&
               gConstants.dstSiz == 2u) {
        const uvec3 c10 = uvec3(rne(clamp(color.rgb * 1023.0, 0.0, 1023.0)));
        const uint v = (c10.r << 22) | (c10.g << 12) | (c10.b << 2) | (color.a > 0.0 ? 3u : 0u);
        const float i = float(v >> 16) / 65535.0;
        color = vec4(i, i, i, float(v & 0xFFFFu) / 65535.0);
    }
    imageStore(gOutput, ivec2(c), color);
}
