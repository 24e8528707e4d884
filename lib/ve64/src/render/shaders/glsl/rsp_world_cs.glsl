#version 450
// World-space positions, normals and motion of vertices, for frame interpolation and the
// developer views. Normals are the raw integers moved by the inverse transpose.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPWorldCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
}
gConstants;

layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 4) uniform utextureBuffer srcIndices;
layout(set = 0, binding = 5, row_major) readonly buffer WorldBuffer { mat4 data[]; }
worldMats;
layout(set = 0, binding = 6, row_major) readonly buffer InvTWorldBuffer { mat4 data[]; }
invTWorldMats;
layout(set = 0, binding = 7, row_major) readonly buffer PrevWorldBuffer { mat4 data[]; }
prevWorldMats;
layout(set = 0, binding = 8) buffer DstPosBuffer { vec4 data[]; }
dstPos;
layout(set = 0, binding = 9) buffer DstNormBuffer { vec4 data[]; }
dstNorm;
layout(set = 0, binding = 10) buffer DstVelBuffer { vec4 data[]; }
dstVel;

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.vertexCount) {
        return;
    }
    const int v = int(gConstants.vertexStart + i);
    const uint m = texelFetch(srcIndices, v).r;
    const vec3 p = vec3(texelFetch(srcPos, 3 * v).r, texelFetch(srcPos, 3 * v + 1).r, texelFetch(srcPos, 3 * v + 2).r);
    const vec3 vel =
        vec3(texelFetch(srcVel, 3 * v).r, texelFetch(srcVel, 3 * v + 1).r, texelFetch(srcVel, 3 * v + 2).r);
    const ivec3 n =
        ivec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r);
    const vec4 world = vec4(p - vel * (1.0 - gConstants.curFrameWeight), 1.0) * worldMats.data[m];
    const vec4 previous = vec4(p - vel * (1.0 - gConstants.prevFrameWeight), 1.0) * prevWorldMats.data[m];
    dstPos.data[v] = world;
    dstNorm.data[v] = all(equal(n, ivec3(0))) ? vec4(0.0, 0.0, 0.0, 1.0)
                                              : vec4(normalize((vec4(vec3(n), 0.0) * invTWorldMats.data[m]).xyz), 1.0);
    dstVel.data[v] = world - previous;
}
