#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
// The console's pixel pipeline for every pixel of a draw: the extra depth tests, the
// texture unit (tile choice by level of detail, addressing, raw texture-memory decoding,
// the console's filters), the two-cycle colour combiner, the alpha compare, the blender
// and the coverage. The blend with the framebuffer is left to the GPU's dual-source
// blending: SV_TARGET0 carries the colour (alpha = coverage), SV_TARGET1's alpha the
// weight of that colour over the framebuffer.
//
// DYNAMIC reads the draw words from the draw's RenderParams and alone culls and tints
// for the developer view; otherwise the words are specialisation constants. FLAT adds
// the provoking vertex's colour (the dynamic form always has it); SAMPLES makes the
// background depth multisampled. Colours are floats of 1/255 of the console's 8 bits.
#include "ve64_common.glsl"
#include "raster_common.glsl"

struct RDPTile {
    int fmt;
    int siz;
    int stride;
    int address;
    int palette;
    int masks;
    int maskt;
    float shifts;
    float shiftt;
    float uls;
    float ult;
    float lrs;
    float lrt;
    int cms;
    int cmt;
    uint nativeSampler;
};

struct GPUTile {
    float ulScale[2];
    float tcScale[2];
    uint texelShift[2];
    uint texelMask[2];
    uint textureIndex;
    float textureDimensions[3];
    uint flags;
};

layout(set = 0, binding = 1) uniform FrameParams {
    uint frameCount;
    uint viewUbershaders;
    float ditherNoiseStrength;
}
FrParams;
layout(set = 0, binding = 3) readonly buffer RDPTileBuffer { RDPTile data[]; }
RDPTiles;
layout(set = 0, binding = 4) readonly buffer GPUTileBuffer { GPUTile data[]; }
GPUTiles;
layout(set = 0, binding = 7) uniform sampler gLinearWrapWrapSampler;
layout(set = 0, binding = 8) uniform sampler gLinearWrapMirrorSampler;
layout(set = 0, binding = 9) uniform sampler gLinearWrapClampSampler;
layout(set = 0, binding = 10) uniform sampler gLinearMirrorWrapSampler;
layout(set = 0, binding = 11) uniform sampler gLinearMirrorMirrorSampler;
layout(set = 0, binding = 12) uniform sampler gLinearMirrorClampSampler;
layout(set = 0, binding = 13) uniform sampler gLinearClampWrapSampler;
layout(set = 0, binding = 14) uniform sampler gLinearClampMirrorSampler;
layout(set = 0, binding = 15) uniform sampler gLinearClampClampSampler;
layout(set = 0, binding = 16) uniform sampler gNearestWrapWrapSampler;
layout(set = 0, binding = 17) uniform sampler gNearestWrapMirrorSampler;
layout(set = 0, binding = 18) uniform sampler gNearestWrapClampSampler;
layout(set = 0, binding = 19) uniform sampler gNearestMirrorWrapSampler;
layout(set = 0, binding = 20) uniform sampler gNearestMirrorMirrorSampler;
layout(set = 0, binding = 21) uniform sampler gNearestMirrorClampSampler;
layout(set = 0, binding = 22) uniform sampler gNearestClampWrapSampler;
layout(set = 0, binding = 23) uniform sampler gNearestClampMirrorSampler;
layout(set = 0, binding = 24) uniform sampler gNearestClampClampSampler;

// The texture arrays' length: the device's texture-array size, set at pipeline creation.
layout(constant_id = 5) const uint rpTextureArrayLength = 8192u;
layout(set = 1, binding = 0) uniform texture2D gTextures[rpTextureArrayLength];
layout(set = 2, binding = 0) uniform utexture1D gTMEM[rpTextureArrayLength];
#ifdef SAMPLES
layout(set = 3, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 3, binding = 2) uniform texture2D gBackgroundDepth;
#endif

// The vertex shader's output block, member for member.
layout(location = 0) in RasterVertex {
    vec2 TEXCOORD;
    vec4 COLOR0;
#if defined(DYNAMIC) || defined(FLAT)
    flat vec4 COLOR1;
#endif
}
psIn;

layout(location = 0, index = 0) out vec4 SV_TARGET0;
layout(location = 0, index = 1) out vec4 SV_TARGET1;

// Other-mode fields.
#define PERSPECTIVE (FIELD(OM_H, 19u, 1u) != 0u)
#define SHARPEN (FIELD(OM_H, 17u, 1u) != 0u)
#define DETAIL (FIELD(OM_H, 18u, 1u) != 0u)
#define TEXTURE_LOD (FIELD(OM_H, 16u, 1u) != 0u)
#define TLUT_TYPE (OM_H & 0xC000u)
#define FILTER FIELD(OM_H, 12u, 3u)
#define FILTER_POINT (FILTER == 0u)
#define FILTER_AVERAGE (FILTER == 3u)
#define ALPHA_COMPARE FIELD(OM_L, 0u, 3u)
#define CVG_DEST FIELD(OM_L, 8u, 3u)
#define DEPTH_MODE_DECAL (FIELD(OM_L, 10u, 3u) == 3u)
#define CVG_TIMES_ALPHA (FIELD(OM_L, 12u, 1u) != 0u)
#define FORCE_BLEND (FIELD(OM_L, 14u, 1u) != 0u)

// Flags bits.
#define FLAG_NO_NEAR_CLIP FLAG(1u)
#define FLAG_CULL FLAG(2u)
#define FLAG_SMOOTH FLAG(3u)
#define FLAG_BILINEAR FLAG(4u)
#define BLENDER_OVERRIDE FIELD(FLAGS, 5u, 3u)
#define FLAG_TILE_ADDRESSING FLAG(7u)
#define FLAG_RAW_TMEM FLAG(8u)
#define FLAG_TEXEL0 FLAG(17u)
#define FLAG_TEXEL1 FLAG(18u)
#define FLAG_NO_SNAP FLAG(27u)
#define FLAG_LOD_SCALE_ONE FLAG(28u)
#define FLAG_HDR FLAG(29u)
#define SAMPLE_COUNT_LOG2 FIELD(FLAGS, 30u, 3u)
#define COVERAGE_UNIT (FLAG_HDR ? (1.0 / 65535.0) : (1.0 / 255.0))
// Whether texel 1 follows texel 0's tile, addressing and sampler (every mode but two-cycle).
#define TEXEL1_AS_TEXEL0 (!IS_TWO_CYCLE)
#define FOUR_TAPS OR(AND(!FILTER_POINT, !IS_COPY), FLAG_BILINEAR)

// Colour combiner selectors: cycle 1, cycle 2.
#define CC1_A FIELD(CC_L, 20u, 15u)
#define CC1_B FIELD(CC_H, 28u, 15u)
#define CC1_C FIELD(CC_L, 15u, 31u)
#define CC1_D FIELD(CC_H, 15u, 7u)
#define CC1_AA FIELD(CC_L, 12u, 7u)
#define CC1_BA FIELD(CC_H, 12u, 7u)
#define CC1_CA FIELD(CC_L, 9u, 7u)
#define CC1_DA FIELD(CC_H, 9u, 7u)
#define CC2_A FIELD(CC_L, 5u, 15u)
#define CC2_B FIELD(CC_H, 24u, 15u)
#define CC2_C FIELD(CC_L, 0u, 31u)
#define CC2_D FIELD(CC_H, 6u, 7u)
#define CC2_AA FIELD(CC_H, 21u, 7u)
#define CC2_BA FIELD(CC_H, 3u, 7u)
#define CC2_CA FIELD(CC_H, 18u, 7u)
#define CC2_DA FIELD(CC_H, 0u, 7u)

// Blender selectors: P and M 0 combined, 1 framebuffer, 2 blend colour, 3 fog colour;
// A 0 alpha, 1 fog alpha, 2 shade alpha, 3 zero; B 0 one minus A, 1 and 2 one, 3 zero.
#define BL1_P FIELD(OM_L, 30u, 3u)
#define BL1_A FIELD(OM_L, 26u, 3u)
#define BL1_M FIELD(OM_L, 22u, 3u)
#define BL1_B FIELD(OM_L, 18u, 3u)
#define BL2_P FIELD(OM_L, 28u, 3u)
#define BL2_A FIELD(OM_L, 24u, 3u)
#define BL2_M FIELD(OM_L, 20u, 3u)
#define BL2_B FIELD(OM_L, 16u, 3u)
#define BL_FRAMEBUFFER 1u
#define BL_ZERO 3u
#define BL_ONE_MINUS_A 0u
#define BL_NOTHING_PASSED 4u
#define BL_SIMPLE(P, A, M, B) OR(OR((A) == BL_ZERO, (B) == BL_ZERO), AND((P) == (M), (B) == BL_ONE_MINUS_A))
#define BL_KEPT(P, A, M) ((A) == BL_ZERO ? (M) : (P))
#define BL_READS_FB(P, A, M, B) OR(AND((P) == BL_FRAMEBUFFER, (A) != BL_ZERO), AND((M) == BL_FRAMEBUFFER, (B) != BL_ZERO))
// The input a simple first cycle of a two-cycle draw passes on, and cycle 2's selectors
// with it in place of the combined input under force blend.
#define BL1_PASSED                                                                                                     \
    (AND(IS_TWO_CYCLE, BL_SIMPLE(BL1_P, BL1_A, BL1_M, BL1_B)) ? BL_KEPT(BL1_P, BL1_A, BL1_M) : BL_NOTHING_PASSED)
#define BL2_P_FORCED (AND(BL2_P == 0u, BL1_PASSED != BL_NOTHING_PASSED) ? BL1_PASSED : BL2_P)
#define BL2_M_FORCED (AND(BL2_M == 0u, BL1_PASSED != BL_NOTHING_PASSED) ? BL1_PASSED : BL2_M)
#define READS_FRAMEBUFFER                                                                                              \
    AND(!IS_COPY,                                                                                                      \
        OR(AND(IS_TWO_CYCLE, FORCE_BLEND ? BL_READS_FB(BL2_P, BL2_A, BL2_M, BL2_B) : BL2_P == BL_FRAMEBUFFER),          \
           OR(IS_TWO_CYCLE, FORCE_BLEND) ? BL_READS_FB(BL1_P, BL1_A, BL1_M, BL1_B) : BL1_P == BL_FRAMEBUFFER))

RDPParams gRdp;

// A slot number can pass the array (the software device's arrays hold 32): element 0.
uint textureSlot(uint index) { return index < rpTextureArrayLength ? index : 0u; }

// Not-a-number becomes 0, so that what follows bounds it before any conversion.
float numberOrZero(float x) { return x == x ? x : 0.0; }
vec2 numberOrZero(vec2 x) { return mix(vec2(0.0), x, equal(x, x)); }

uint tmemByte(uint source, uint address) { return texelFetch(gTMEM[source], int(address & 4095u), 0).r; }

#include "tmem_decode.glsl"

// The hardware samplers by number: 1 to 9 are (s, t) wrap-wrap, wrap-mirror, wrap-clamp,
// mirror-wrap, ..., clamp-clamp; any other number acts as 9.
vec4 sampleNearest(uint slot, uint number, vec2 uv) {
    switch (number) {
    case 1u:
        return textureLod(sampler2D(gTextures[slot], gNearestWrapWrapSampler), uv, 0.0);
    case 2u:
        return textureLod(sampler2D(gTextures[slot], gNearestWrapMirrorSampler), uv, 0.0);
    case 3u:
        return textureLod(sampler2D(gTextures[slot], gNearestWrapClampSampler), uv, 0.0);
    case 4u:
        return textureLod(sampler2D(gTextures[slot], gNearestMirrorWrapSampler), uv, 0.0);
    case 5u:
        return textureLod(sampler2D(gTextures[slot], gNearestMirrorMirrorSampler), uv, 0.0);
    case 6u:
        return textureLod(sampler2D(gTextures[slot], gNearestMirrorClampSampler), uv, 0.0);
    case 7u:
        return textureLod(sampler2D(gTextures[slot], gNearestClampWrapSampler), uv, 0.0);
    case 8u:
        return textureLod(sampler2D(gTextures[slot], gNearestClampMirrorSampler), uv, 0.0);
    default:
        return textureLod(sampler2D(gTextures[slot], gNearestClampClampSampler), uv, 0.0);
    }
}

vec4 sampleLinearGrad(uint slot, uint number, vec2 uv, vec2 dx, vec2 dy) {
    switch (number) {
    case 1u:
        return textureGrad(sampler2D(gTextures[slot], gLinearWrapWrapSampler), uv, dx, dy);
    case 2u:
        return textureGrad(sampler2D(gTextures[slot], gLinearWrapMirrorSampler), uv, dx, dy);
    case 3u:
        return textureGrad(sampler2D(gTextures[slot], gLinearWrapClampSampler), uv, dx, dy);
    case 4u:
        return textureGrad(sampler2D(gTextures[slot], gLinearMirrorWrapSampler), uv, dx, dy);
    case 5u:
        return textureGrad(sampler2D(gTextures[slot], gLinearMirrorMirrorSampler), uv, dx, dy);
    case 6u:
        return textureGrad(sampler2D(gTextures[slot], gLinearMirrorClampSampler), uv, dx, dy);
    case 7u:
        return textureGrad(sampler2D(gTextures[slot], gLinearClampWrapSampler), uv, dx, dy);
    case 8u:
        return textureGrad(sampler2D(gTextures[slot], gLinearClampMirrorSampler), uv, dx, dy);
    default:
        return textureGrad(sampler2D(gTextures[slot], gLinearClampClampSampler), uv, dx, dy);
    }
}

// One texel's tile and addressing, fixed before its taps are fetched.
struct TexelSetup {
    uint tileIndex;
    uint cms;
    uint cmt;
    uint samplerNumber;
    bool raw;
    uint slot;
    vec2 c;
    vec2 tcScale;
    vec2 dims;
};

// One axis of the shader's own addressing: clamp, then mirror or wrap by the tile's wrap
// size in native texels (modulo rounding toward minus infinity).
float addressAxis(float q, uint cm, float lr, float ul, float mask, float scale) {
    if ((cm & 2u) != 0u) {
        q = clamp(q, 0.0, rne(scale * lr) * 0.25 - rne(scale * ul) * 0.25 + rne(scale - 1.0));
    }
    const float m = rne(mask * scale);
    if ((cm & 1u) != 0u && m > 0.0) {
        q = mod(q, 2.0 * m) >= m ? m - 1.0 - mod(q, m) : mod(q, m);
    } else if (m != 0.0) {
        q = mod(q, m);
    }
    return q;
}

vec4 fetchTap(TexelSetup s, vec2 tap, float level) {
    if (s.samplerNumber != 0u && !s.raw) {
        return sampleNearest(s.slot, s.samplerNumber, (tap + 0.5) / s.dims);
    }
    const RDPTile tile = RDPTiles.data[s.tileIndex];
    const GPUTile gpu = GPUTiles.data[s.tileIndex];
    const vec2 scale = s.tcScale / exp2(level);
    vec2 q;
    q.x = addressAxis(tap.x, s.cms, tile.lrs, tile.uls, float(tile.masks), scale.x);
    q.y = addressAxis(tap.y, s.cmt, tile.lrt, tile.ult, float(tile.maskt), scale.y);
    // Bounded first, so that the conversion is defined whatever the coordinate.
    const uvec2 texel = (uvec2(ivec2(clamp(numberOrZero(q), vec2(-16777216.0), vec2(16777216.0)))) &
                         uvec2(gpu.texelMask[0], gpu.texelMask[1])) +
                        uvec2(gpu.texelShift[0], gpu.texelShift[1]);
    if (s.raw) {
        const TmemTile t = TmemTile(uint(tile.fmt), uint(tile.siz), uint(tile.address), uint(tile.stride),
                                    TLUT_TYPE, uint(tile.palette), s.slot);
        return tmemDecode(t, texel.x, texel.y);
    }
    return texelFetch(gTextures[s.slot], ivec2(texel), int(level));
}

// One level of the texture: one tap, or four filtered. The taps are fetched in a loop
// with one call site, which keeps the module (and the driver's compile) small.
vec4 sampleLevel(TexelSetup s, float level) {
    const vec2 cL = s.c / exp2(level);
    const vec2 base = floor(cL);
    const vec2 f = cL - base;
    // T00, T01, T10, T11: tap i is base + (i >> 1, i & 1) in (s, t).
    vec4 taps[4];
    const uint count = FOUR_TAPS ? 4u : 1u;
    for (uint i = 0u; i < count; i++) {
        taps[i] = fetchTap(s, base + vec2(float(i >> 1), float(i & 1u)), level);
    }
    if (!FOUR_TAPS) {
        return taps[0];
    }
    const vec4 t00 = taps[0];
    const vec4 t01 = taps[1];
    const vec4 t10 = taps[2];
    const vec4 t11 = taps[3];
    if (FLAG_BILINEAR) {
        return mix(mix(t00, t10, f.x), mix(t01, t11, f.x), f.y);
    }
    if (FILTER_AVERAGE && abs(f.x - 0.5) <= 1.0 / 128.0 && abs(f.y - 0.5) <= 1.0 / 128.0) {
        return (t00 + t01 + t10 + t11) * 0.25;
    }
    if (f.x + f.y < 1.0) {
        return t00 + (t10 - t00) * f.x + (t01 - t00) * f.y;
    }
    return t11 + (t01 - t11) * (1.0 - f.x) + (t10 - t11) * (1.0 - f.y);
}

// Texel n (0 or 1) from tile rdpTileIndex + tileOffset.
vec4 sampleTexel(uint n, uint tileIndex, vec2 rawTc, vec2 snappedTc, vec2 dTcX, vec2 dTcY) {
    const RDPTile tile = RDPTiles.data[tileIndex];
    const GPUTile gpu = GPUTiles.data[tileIndex];
    const bool firstBits = n == 0u || TEXEL1_AS_TEXEL0;
    TexelSetup s;
    s.tileIndex = tileIndex;
    if (FLAG_TILE_ADDRESSING) {
        s.cms = uint(tile.cms);
        s.cmt = uint(tile.cmt);
        s.samplerNumber = tile.nativeSampler;
    } else {
        s.cms = firstBits ? FIELD(FLAGS, 9u, 3u) : FIELD(FLAGS, 13u, 3u);
        s.cmt = firstBits ? FIELD(FLAGS, 11u, 3u) : FIELD(FLAGS, 15u, 3u);
        s.samplerNumber = firstBits ? FIELD(FLAGS, 19u, 15u) : FIELD(FLAGS, 23u, 15u);
    }
    s.samplerNumber = s.samplerNumber > 9u ? 9u : s.samplerNumber;
    const bool rawCoordinates = (gpu.flags & 2u) != 0u;
    s.raw = FLAG_RAW_TMEM && (gpu.flags & 8u) != 0u;
    s.slot = textureSlot(gpu.textureIndex);
    s.tcScale = vec2(gpu.tcScale[0], gpu.tcScale[1]);
    s.dims = vec2(gpu.textureDimensions[0], gpu.textureDimensions[1]);

    const float h = AND(!PERSPECTIVE, !FLAG_CLIP_SPACE_POSITIONS) ? 0.5 : 1.0;
    vec2 c = (rawCoordinates ? rawTc : snappedTc) * h * vec2(tile.shifts, tile.shiftt);
    if (!rawCoordinates) {
        c = rne(c * 128.0) / 128.0;
    }
    if (AND(IS_ONE_CYCLE, FLAG_CLIP_SPACE_POSITIONS) && n == 1u) {
        c.x += 1.0;
    }
    if ((gpu.flags & 32u) != 0u) {
        c += 0.5;
    }
    c = c * s.tcScale - vec2(tile.uls, tile.ult) * vec2(gpu.ulScale[0], gpu.ulScale[1]) * 0.25;
    if (AND(OR(FILTER_POINT, IS_COPY), !FLAG_BILINEAR) && rawCoordinates) {
        c = rne(c * 8.0) / 8.0;
    }
    s.c = c;

    // One level, 0, or with mip levels the two around the pixel's own level of detail,
    // mixed by its fraction; sampled in a loop with one call site.
    float firstLevel = 0.0;
    float secondLevel = 0.0;
    float secondWeight = 0.0;
    uint levelCount = 1u;
    if ((gpu.flags & 16u) != 0u) {
        const vec2 gx = dTcX * s.tcScale;
        const vec2 gy = dTcY * s.tcScale;
        if (s.samplerNumber != 0u) {
            return sampleLinearGrad(s.slot, s.samplerNumber, c / s.dims, gx / s.dims, gy / s.dims);
        }
        // Bounded before floor and fract: a zero gradient gives minus infinity.
        const float levels = gpu.textureDimensions[2];
        const float l =
            clamp(numberOrZero(0.5 * log2(max(dot(gx, gx), dot(gy, gy))) - 0.25), -1.0, max(levels, 0.0));
        const float top = max(levels - 1.0, 0.0);
        firstLevel = clamp(floor(l), 0.0, top);
        secondLevel = clamp(floor(l) + 1.0, 0.0, top);
        secondWeight = fract(l);
        levelCount = 2u;
    }
    vec4 texel = vec4(0.0);
    for (uint i = 0u; i < levelCount; i++) {
        const vec4 sampled = sampleLevel(s, i == 0u ? firstLevel : secondLevel);
        texel = i == 0u ? sampled : mix(texel, sampled, secondWeight);
    }
    if ((gpu.flags & 1u) != 0u) {
        const float unit = FLAG_HDR ? 65535.0 : 255.0;
        const float count = rne(mod(texel.a * unit, 8.0));
        texel.a = (count >= 4.0 && count < 8.0) ? 1.0 : 0.0;
    }
    return texel;
}

struct CombinerInputs {
    vec4 combined;
    vec4 texel0;
    vec4 texel1;
    vec4 prim;
    vec4 shade;
    vec4 env;
    float noise;
    float lodFraction;
    float primLodFraction;
    vec3 keyCenter;
    vec3 keyScale;
    float k4;
    float k5;
};

vec3 sharedColorInput(uint sel, CombinerInputs i) {
    switch (sel) {
    case 0u:
        return i.combined.rgb;
    case 1u:
        return i.texel0.rgb;
    case 2u:
        return i.texel1.rgb;
    case 3u:
        return i.prim.rgb;
    case 4u:
        return i.shade.rgb;
    default:
        return i.env.rgb;
    }
}

vec3 colorA(uint sel, CombinerInputs i) {
    if (sel <= 5u) {
        return sharedColorInput(sel, i);
    }
    return sel == 6u ? vec3(1.0) : sel == 7u ? vec3(i.noise) : vec3(0.0);
}

vec3 colorB(uint sel, CombinerInputs i) {
    if (sel <= 5u) {
        return sharedColorInput(sel, i);
    }
    return sel == 6u ? i.keyCenter : sel == 7u ? vec3(i.k4) : vec3(0.0);
}

vec3 colorC(uint sel, CombinerInputs i) {
    if (sel <= 5u) {
        return sharedColorInput(sel, i);
    }
    switch (sel) {
    case 6u:
        return i.keyScale;
    case 7u:
        return vec3(i.combined.a);
    case 8u:
        return vec3(i.texel0.a);
    case 9u:
        return vec3(i.texel1.a);
    case 10u:
        return vec3(i.prim.a);
    case 11u:
        return vec3(i.shade.a);
    case 12u:
        return vec3(i.env.a);
    case 13u:
        return vec3(i.lodFraction);
    case 14u:
        return vec3(i.primLodFraction);
    case 15u:
        return vec3(i.k5);
    default:
        return vec3(0.0);
    }
}

vec3 colorD(uint sel, CombinerInputs i) {
    if (sel <= 5u) {
        return sharedColorInput(sel, i);
    }
    return sel == 6u ? vec3(1.0) : vec3(0.0);
}

// Alpha inputs 1 to 5; 0 and 6 differ between the C field and the others; 7 is zero.
float alphaInput(uint sel, bool fieldC, CombinerInputs i) {
    switch (sel) {
    case 0u:
        return fieldC ? i.lodFraction : i.combined.a;
    case 1u:
        return i.texel0.a;
    case 2u:
        return i.texel1.a;
    case 3u:
        return i.prim.a;
    case 4u:
        return i.shade.a;
    case 5u:
        return i.env.a;
    case 6u:
        return fieldC ? i.primLodFraction : 1.0;
    default:
        return 0.0;
    }
}

vec4 combineCycle(uint a, uint b, uint c, uint d, uint aa, uint ba, uint ca, uint da, CombinerInputs i) {
    const vec3 rgb = fma(colorA(a, i) - colorB(b, i), colorC(c, i), colorD(d, i));
    const float alpha =
        fma(alphaInput(aa, false, i) - alphaInput(ba, false, i), alphaInput(ca, true, i), alphaInput(da, false, i));
    return vec4(rgb, alpha);
}

// The 9-bit signed wrap of the combiner's values.
float wrap9(float x, float low, float high) {
    if (x <= low) {
        x += 512.0 / 255.0;
    }
    if (x >= high) {
        x -= 512.0 / 255.0;
    }
    return x;
}

vec4 wrapWide(vec4 v) {
    const float low = -256.0 / 255.0;
    const float high = 256.0 / 255.0;
    return vec4(wrap9(v.r, low, high), wrap9(v.g, low, high), wrap9(v.b, low, high), wrap9(v.a, low, high));
}

vec3 blenderColor(uint sel, vec3 combined) {
    // The framebuffer counts as 1 where its value is asked for.
    return sel == 0u ? combined : sel == 2u ? gRdp.blendColor.rgb : sel == 3u ? gRdp.fogColor.rgb : vec3(1.0);
}

float blenderA(uint sel, float alpha, float shadeAlpha) {
    return sel == 0u ? alpha : sel == 1u ? gRdp.fogColor.a : sel == 2u ? shadeAlpha : 0.0;
}

float blenderB(uint sel, float a) { return sel == 0u ? 1.0 - a : sel == 3u ? 0.0 : 1.0; }

// P × A + M × B over A + B, for a cycle that reads no framebuffer.
vec3 blenderMix(vec3 p, float a, vec3 m, float b) {
    return mod(p * a + m * b, 263.0 / 255.0) / max(a + b, 1.0 / 255.0);
}

void main() {
    // Derivatives first: no pixel of the quad has been discarded yet.
    const vec2 dTcX = dFdx(psIn.TEXCOORD);
    const vec2 dTcY = dFdy(psIn.TEXCOORD);
    const float dzScreen = abs(dFdx(gl_FragCoord.z)) + abs(dFdy(gl_FragCoord.z));

    const RenderIndices indices = RENDER_INDICES;
    gRdp = instanceRDPParams.data[indices.instanceIndex];
    const vec2 pixel = floor(gl_FragCoord.xy);
    const float z = gl_FragCoord.z;

#ifdef DYNAMIC
    if (AND(!IS_COPY, FLAG_CULL) && gl_FrontFacing) {
        discard;
    }
#endif

#if defined(DYNAMIC) || defined(FLAT)
    const vec4 shade = FLAG_SMOOTH ? psIn.COLOR0 : vec4(psIn.COLOR1.rgb, psIn.COLOR0.a);
#else
    const vec4 shade = psIn.COLOR0;
#endif

    uint seed = initRand(FrParams.frameCount, indices.instanceIndex * uint(pixel.y) * uint(pixel.x));
    const float r1 = nextRand(seed);
    const float r2 = nextRand(seed);

    if (FLAG_NO_NEAR_CLIP) {
        if (z > 1.0) {
            discard;
        }
    } else if (z < 0.0 || z > 1.0) {
        discard;
    }

    if (DEPTH_MODE_DECAL) {
        const ivec2 p = ivec2(pixel);
#ifdef SAMPLES
        const uint count = 1u << SAMPLE_COUNT_LOG2;
        float sum = 0.0;
        for (uint k = 0u; k < count; k++) {
            sum += texelFetch(gBackgroundDepth, p, int(k)).r;
        }
        const float d = sum / float(count);
#else
        const float d = texelFetch(gBackgroundDepth, p, 0).r;
#endif
        const float dz = DEPTH_SOURCE_PRIM ? gRdp.primDepth.y : dzScreen * FbParams.resolutionScale.y;
        const uint d18 = uint(rne(clamp(d, 0.0, 1.0) * 262143.0));
        const int ones = min(17 - findMSB(int(~d18 & 0x3FFFFu)), 3);
        const float tolerance = 0.0005 / float(1 << ones);
        const float zd = FLAG_NO_NEAR_CLIP ? max(z, 0.0) : z;
        if (abs(zd - d) > max(tolerance, dz)) {
            discard;
        }
    }

    // Coordinates snapped so that every pixel of one native pixel samples the same texel.
    const float k = FbParams.resolutionScale.y;
    const vec2 delta = vec2(dTcX.x, dTcY.y);
    const vec2 snapped =
        FLAG_NO_SNAP ? psIn.TEXCOORD
                     : psIn.TEXCOORD - vec2(mod(pixel.x + FbParams.horizontalMisalignment, k), mod(pixel.y, k)) * delta;
    const float lodScale = FLAG_LOD_SCALE_ONE ? 1.0 : k;

    float lodFraction = 1.0;
    uint tile0 = 0u;
    uint tile1 = 1u;
    if (TEXTURE_LOD) {
        const float maxTile = max(float(indices.rdpTileCount) - 1.0, 0.0);
        float v = numberOrZero(max(abs(delta.x), abs(delta.y)) * lodScale);
        if (OR(SHARPEN, DETAIL)) {
            v = max(v, gRdp.primLOD.y);
        }
        // log2 of 0 is minus infinity: t stays a float until it is bounded.
        float t = floor(log2(v));
        float frac = v / exp2(max(t, 0.0)) - 1.0;
        if (SHARPEN && v < 1.0) {
            frac = v - 1.0;
        }
        if (DETAIL) {
            t += 1.0;
            if (frac < 0.0) {
                frac = v;
            }
        } else if (t >= maxTile) {
            frac = 1.0;
        }
        if (OR(SHARPEN, DETAIL)) {
            t = max(t, 0.0);
        } else {
            frac = max(frac, 0.0);
        }
        lodFraction = frac;
        tile0 = uint(clamp(t, 0.0, maxTile));
        tile1 = uint(clamp(t + 1.0, 0.0, maxTile));
    }

    // Both texels through one call site, which keeps the driver's compile small.
    vec4 texel0 = vec4(0.0, 0.0, 0.0, 1.0);
    vec4 texel1 = vec4(0.0, 0.0, 0.0, 1.0);
    for (uint n = 0u; n < 2u; n++) {
        if (n == 0u ? FLAG_TEXEL0 : FLAG_TEXEL1) {
            const uint tile = indices.rdpTileIndex + ((n == 0u || TEXEL1_AS_TEXEL0) ? tile0 : tile1);
            const vec4 texel = sampleTexel(n, tile, psIn.TEXCOORD, snapped, dTcX, dTcY);
            if (n == 0u) {
                texel0 = texel;
            } else {
                texel1 = texel;
            }
        }
    }

    CombinerInputs inputs;
    inputs.combined = vec4(0.0);
    inputs.texel0 = texel0;
    inputs.texel1 = texel1;
    inputs.prim = gRdp.primColor;
    inputs.shade = shade;
    inputs.env = gRdp.envColor;
    inputs.noise = r1;
    inputs.lodFraction = lodFraction;
    inputs.primLodFraction = gRdp.primLOD.x;
    inputs.keyCenter = vec3(gRdp.keyCenter[0], gRdp.keyCenter[1], gRdp.keyCenter[2]);
    inputs.keyScale = vec3(gRdp.keyScale[0], gRdp.keyScale[1], gRdp.keyScale[2]);
    inputs.k4 = float(gRdp.convertK[4]) / 255.0;
    inputs.k5 = float(gRdp.convertK[5]) / 255.0;

    vec3 rgb;
    float alpha;
    float alpha1;
    if (IS_COPY) {
        rgb = texel0.rgb;
        alpha = clamp(texel0.a, 0.0, 1.0);
        alpha1 = alpha;
    } else {
        vec4 result;
        if (IS_TWO_CYCLE) {
            const vec4 first = combineCycle(CC1_A, CC1_B, CC1_C, CC1_D, CC1_AA, CC1_BA, CC1_CA, CC1_DA, inputs);
            alpha1 = clamp(wrapWide(first).a, 0.0, 1.0);
            const float colorLow = CC2_C == 0u ? -256.0 / 255.0 : -128.5 / 255.0;
            const float colorHigh = CC2_C == 0u ? 256.0 / 255.0 : 383.5 / 255.0;
            inputs.combined = vec4(wrap9(first.r, colorLow, colorHigh), wrap9(first.g, colorLow, colorHigh),
                                   wrap9(first.b, colorLow, colorHigh), wrap9(first.a, -128.5 / 255.0, 383.5 / 255.0));
            inputs.texel0 = texel1;
            inputs.texel1 = texel0;
            result = combineCycle(CC2_A, CC2_B, CC2_C, CC2_D, CC2_AA, CC2_BA, CC2_CA, CC2_DA, inputs);
            result = clamp(wrapWide(result), 0.0, 1.0);
        } else {
            result = combineCycle(CC2_A, CC2_B, CC2_C, CC2_D, CC2_AA, CC2_BA, CC2_CA, CC2_DA, inputs);
            result = clamp(wrapWide(result), 0.0, 1.0);
            alpha1 = result.a;
        }
        rgb = result.rgb;
        alpha = result.a;
    }

    if (ALPHA_COMPARE == 3u) {
        if (alpha1 < r2) {
            discard;
        }
    } else if (ALPHA_COMPARE == 1u) {
        if (alpha1 < gRdp.blendColor.a) {
            discard;
        }
    }
    const float unit = COVERAGE_UNIT;
    const float coverage = 8.0 * unit * (CVG_TIMES_ALPHA ? alpha : 1.0);
    if (coverage < unit) {
        discard;
    }

    vec3 color = rgb;
    float weight = 1.0;
    if (IS_COPY) {
        color = rgb;
    } else if (BLENDER_OVERRIDE == 1u) {
        weight = alpha * alpha;
    } else if (BLENDER_OVERRIDE == 2u) {
        color = blenderColor(BL1_P, rgb);
        weight = blenderA(BL1_A, alpha, shade.a) * blenderA(BL2_A, alpha, shade.a);
    } else if (BLENDER_OVERRIDE == 3u) {
        color = vec3(0.0);
        weight = 0.0;
    } else if (IS_FILL) {
        weight = 1.0;
    } else if (AND(IS_ONE_CYCLE, !FORCE_BLEND)) {
        if (BL1_P == BL_FRAMEBUFFER) {
            weight = 0.0;
        } else {
            color = blenderColor(BL1_P, rgb);
        }
    } else {
        // Cycle 1 (the only cycle of a one-cycle draw with force blend).
        vec3 color1 = rgb;
        float weight1 = 1.0;
        if (BL_SIMPLE(BL1_P, BL1_A, BL1_M, BL1_B)) {
            if (!IS_TWO_CYCLE) {
                if (OR(BL1_P == BL_FRAMEBUFFER, BL1_M == BL_FRAMEBUFFER)) {
                    weight1 = 0.0;
                } else {
                    color1 = blenderColor(BL_KEPT(BL1_P, BL1_A, BL1_M), rgb);
                }
            }
        } else {
            const float a = blenderA(BL1_A, alpha, shade.a);
            const float b = blenderB(BL1_B, a);
            if (BL1_P == BL_FRAMEBUFFER) {
                color1 = blenderColor(BL1_M, rgb);
                weight1 = 1.0 - a;
            } else if (BL1_M == BL_FRAMEBUFFER) {
                color1 = blenderColor(BL1_P, rgb);
                weight1 = a;
            } else {
                color1 = blenderMix(blenderColor(BL1_P, rgb), a, blenderColor(BL1_M, rgb), b);
            }
        }
        color = color1;
        weight = weight1;
        if (IS_TWO_CYCLE) {
            // Cycle 2's combined input: what cycle 1 produced, or the combiner's colour
            // when cycle 1 passed an input on instead.
            const vec3 in0 = BL1_PASSED != BL_NOTHING_PASSED ? rgb : color1;
            if (!FORCE_BLEND) {
                if (BL2_P == BL_FRAMEBUFFER) {
                    weight = 0.0;
                } else {
                    color = blenderColor(BL2_P, in0);
                    weight = 1.0;
                }
            } else if (BL_SIMPLE(BL2_P_FORCED, BL2_A, BL2_M_FORCED, BL2_B)) {
                if (OR(BL2_P_FORCED == BL_FRAMEBUFFER, BL2_M_FORCED == BL_FRAMEBUFFER)) {
                    weight = 0.0;
                } else {
                    color = blenderColor(BL_KEPT(BL2_P_FORCED, BL2_A, BL2_M_FORCED), in0);
                    weight = 1.0;
                }
            } else {
                const float a = blenderA(BL2_A, alpha, shade.a);
                const float b = blenderB(BL2_B, a);
                if (BL2_P_FORCED == BL_FRAMEBUFFER) {
                    color = blenderColor(BL2_M_FORCED, in0);
                    weight = 1.0 - a;
                } else if (BL2_M_FORCED == BL_FRAMEBUFFER) {
                    color = blenderColor(BL2_P_FORCED, in0);
                    weight = a;
                } else {
                    color = blenderMix(blenderColor(BL2_P_FORCED, in0), a, blenderColor(BL2_M_FORCED, in0), b);
                    weight = 1.0;
                }
            }
        }
    }

    // Coverage destination: 0 clamp, 1 wrap, 2 full, 3 save.
    float coverageOut = coverage;
    if (CVG_DEST == 3u) {
        coverageOut = 0.0;
    } else if (CVG_DEST == 2u) {
        coverageOut = 7.0 * unit;
    } else if (CVG_DEST == 0u) {
        coverageOut = min(coverage, 7.0 * unit);
    }
    SV_TARGET0 = vec4(color, coverageOut);
    SV_TARGET1 = vec4(1.0, 1.0, 1.0, READS_FRAMEBUFFER ? weight : 1.0);

    if (indices.highlightColor != 0u) {
        const uint hc = indices.highlightColor;
        const vec4 highlight = vec4(hc >> 24, (hc >> 16) & 0xFFu, (hc >> 8) & 0xFFu, hc & 0xFFu) / 255.0;
        SV_TARGET0 = mix(SV_TARGET0, highlight, highlight.a);
    }
#ifdef DYNAMIC
    if (FrParams.viewUbershaders != 0u) {
        SV_TARGET0.rgb = mix(SV_TARGET0.rgb, vec3(1.0, 0.0, 0.0), 0.5);
    }
#endif
}
