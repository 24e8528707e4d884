#version 450
#extension GL_GOOGLE_include_directive : require
// Reads framebuffer words from console memory into images. With CHANGES defined only
// words that differ from the current copy are written, flagged and counted; otherwise
// every pixel is written and flagged.
#include "fb_common_cb.glsl"
#include "ve64_common.glsl"
#include "ve64_framebuffer.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 1) uniform utextureBuffer gNewInput;
#ifdef CHANGES
layout(set = 0, binding = 2) uniform utextureBuffer gCurInput;
layout(set = 0, binding = 3) buffer OutputCountBuffer { uint data[]; }
gOutputCount;
#endif
layout(set = 1, binding = 0, rgba32f) uniform writeonly image2D gOutputChangeColor;
layout(set = 1, binding = 1, r32f) uniform writeonly image2D gOutputChangeDepth;
layout(set = 1, binding = 2, r32ui) uniform writeonly uimage2D gOutputChangeBoolean;

// The depth pseudo-format of a framebuffer read.
const uint DepthFormat = 5u;

void main() {
    const uvec2 c = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(c, gConstants.resolution))) {
        return;
    }
    const int i = int(c.y * gConstants.resolution.x + c.x);
    const ivec2 target = ivec2(gConstants.offset + c);
    const uint word = texelFetch(gNewInput, i).r;
#ifdef CHANGES
    if (word == texelFetch(gCurInput, i).r) {
        imageStore(gOutputChangeBoolean, target, uvec4(0u));
        return;
    }
    atomicAdd(gOutputCount.data[0], 1u);
#endif
    const uint v = consoleByteOrder(word, gConstants.siz);
    if (gConstants.fmt == DepthFormat) {
        imageStore(gOutputChangeDepth, target, vec4(depthFloatFromZ(v)));
    } else {
        imageStore(gOutputChangeColor, target, colorFromWord(v, gConstants.siz, gConstants.fmt));
    }
    imageStore(gOutputChangeBoolean, target, uvec4(1u));
}
