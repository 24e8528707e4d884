// What the raster vertex and pixel shaders share: the push constants, the draw records
// and the five draw words (ccL, ccH, omL, omH, flags).
//
// The words come from the draw's RenderParams in the dynamic forms (DYNAMIC defined)
// and from specialisation constants 0 to 4 otherwise. Code that branches on them reads
// them through the macros below, never through a parameter, a local or a struct copy:
// only an expression over the constants themselves stays a specialisation-constant
// operation, which the specialiser folds; a loaded value never folds.

layout(push_constant) uniform RasterParams {
    uint renderIndex;
    uint padding[3];
    vec2 screenScale;
    vec2 screenOffset;
}
gConstants;

// The records are tightly packed on the CPU side: three-float members are float arrays.
struct RDPParams {
    vec4 primColor;
    vec2 primLOD;
    vec2 primDepth;
    vec4 envColor;
    vec4 fogColor;
    vec4 blendColor;
    float keyCenter[3];
    float keyScale[3];
    int convertK[6];
};

struct RenderIndices {
    uint instanceIndex;
    uint faceIndicesStart;
    uint rdpTileIndex;
    uint rdpTileCount;
    uint highlightColor;
};

struct RenderParams {
    uint ccL;
    uint ccH;
    uint omL;
    uint omH;
    uint flags;
};

layout(set = 0, binding = 2) readonly buffer RDPParamsBuffer { RDPParams data[]; }
instanceRDPParams;
layout(set = 0, binding = 5) readonly buffer RenderIndicesBuffer { RenderIndices data[]; }
instanceRenderIndices;
#ifdef DYNAMIC
layout(set = 0, binding = 6) readonly buffer RenderParamsBuffer { RenderParams data[]; }
DynamicRenderParams;
#endif

layout(set = 3, binding = 0) uniform FramebufferParams {
    vec2 resolution;
    vec2 resolutionScale;
    float horizontalMisalignment;
}
FbParams;

#define RENDER_INDICES instanceRenderIndices.data[gConstants.renderIndex]
#define INSTANCE_INDEX RENDER_INDICES.instanceIndex

#ifdef DYNAMIC
#define DRAW_WORDS DynamicRenderParams.data[INSTANCE_INDEX]
#define CC_L DRAW_WORDS.ccL
#define CC_H DRAW_WORDS.ccH
#define OM_L DRAW_WORDS.omL
#define OM_H DRAW_WORDS.omH
#define FLAGS DRAW_WORDS.flags
#else
layout(constant_id = 0) const uint rpOtherModeL = 0u;
layout(constant_id = 1) const uint rpOtherModeH = 0u;
layout(constant_id = 2) const uint rpColorCombinerL = 0u;
layout(constant_id = 3) const uint rpColorCombinerH = 0u;
layout(constant_id = 4) const uint rpFlagsValue = 0u;
#define CC_L rpColorCombinerL
#define CC_H rpColorCombinerH
#define OM_L rpOtherModeL
#define OM_H rpOtherModeH
#define FLAGS rpFlagsValue
#endif

// Logical and/or over specialisation-constant conditions: glslang writes a plain && or ||
// as branches joined by a phi, which a specialisation-constant operation cannot use;
// a selection stays one operation.
#define AND(x, y) ((x) ? (y) : false)
#define OR(x, y) ((x) ? true : (y))

#define FIELD(word, shift, mask) (((word) >> (shift)) & (mask))
#define FLAG(bit) (FIELD(FLAGS, bit, 1u) != 0u)

// Other-mode fields.
#define CYCLE_TYPE FIELD(OM_H, 20u, 3u)
#define IS_ONE_CYCLE (CYCLE_TYPE == 0u)
#define IS_TWO_CYCLE (CYCLE_TYPE == 1u)
#define IS_COPY (CYCLE_TYPE == 2u)
#define IS_FILL (CYCLE_TYPE == 3u)
#define DEPTH_SOURCE_PRIM (FIELD(OM_L, 2u, 1u) != 0u)

// Flags bits.
#define FLAG_CLIP_SPACE_POSITIONS FLAG(0u)
