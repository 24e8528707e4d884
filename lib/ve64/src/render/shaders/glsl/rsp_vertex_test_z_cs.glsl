#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Tests one vertex against the background depth: behind it, the triangles that follow
// collapse onto the vertex; otherwise they are copied. The texel is clamped into the
// image, since a vertex may lie off screen. With SAMPLES defined, reads sample 0.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPVertexTestZCB {
    vec2 resolutionScale;
    uint vertexIndex;
    uint srcIndexStart;
    uint dstIndexStart;
    uint indexCount;
}
gConstants;

layout(set = 0, binding = 1) readonly buffer ScreenPosBuffer { vec4 data[]; }
screenPos;
layout(set = 0, binding = 2) readonly buffer SrcFaceIndicesBuffer { uint data[]; }
srcFaceIndices;
layout(set = 0, binding = 3) buffer DstFaceIndicesBuffer { uint data[]; }
dstFaceIndices;
#ifdef SAMPLES
layout(set = 1, binding = 2) uniform texture2DMS gBackgroundDepth;
#else
layout(set = 1, binding = 2) uniform texture2D gBackgroundDepth;
#endif

void main() {
    const vec4 s = screenPos.data[gConstants.vertexIndex];
#ifdef SAMPLES
    const ivec2 size = textureSize(gBackgroundDepth);
#else
    const ivec2 size = textureSize(gBackgroundDepth, 0);
#endif
    const ivec2 texel = ivec2(clamp(s.xy * gConstants.resolutionScale, vec2(0.0), vec2(size - 1)));
    const bool behind = texelFetch(gBackgroundDepth, texel, 0).r <= s.z;
    for (uint k = 0u; k < gConstants.indexCount; k++) {
        dstFaceIndices.data[gConstants.dstIndexStart + k] =
            behind ? gConstants.vertexIndex : srcFaceIndices.data[gConstants.srcIndexStart + k];
    }
}
