#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// Decodes a copy of texture memory into RGBA texels, one thread per texel.
#include "ve64_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureDecodeCB {
    uvec2 Resolution;
    uint fmt;
    uint siz;
    uint address;
    uint stride;
    uint tlut;
    uint palette;
}
gConstants;

layout(set = 0, binding = 1) uniform utexture1D TMEM;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D RGBA32;

uint tmemByte(uint source, uint address) { return texelFetch(TMEM, int(address & 4095u), 0).r; }

#include "tmem_decode.glsl"

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.Resolution))) {
        return;
    }
    const TmemTile tile = TmemTile(gConstants.fmt, gConstants.siz, gConstants.address, gConstants.stride,
                                   gConstants.tlut, gConstants.palette, 0u);
    imageStore(RGBA32, ivec2(c), tmemDecode(tile, c.x, c.y));
}
