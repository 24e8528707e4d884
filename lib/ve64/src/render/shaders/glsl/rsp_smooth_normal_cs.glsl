#version 450
// Smooth normals: each vertex of a triangle gets the normalised sum of the face normals
// of every triangle in the range that touches it (a vertex within distance 1 and of the
// same colour).
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPSmoothNormalCB {
    uint indexStart;
    uint indexCount;
}
gConstants;

layout(set = 0, binding = 1) readonly buffer SrcWorldPosBuffer { vec4 data[]; }
srcWorldPos;
layout(set = 0, binding = 2) readonly buffer SrcColBuffer { uint data[]; }
srcCol;
layout(set = 0, binding = 3) readonly buffer SrcFaceIndicesBuffer { uint data[]; }
srcFaceIndices;
layout(set = 0, binding = 4) buffer DstWorldNormBuffer { vec4 data[]; }
dstWorldNorm;

vec3 normalisedOrZero(vec3 v) {
    const float length_ = length(v);
    return length_ > 0.0 ? v / length_ : v;
}

vec3 positionOf(uint vertex) { return srcWorldPos.data[vertex].xyz; }

void main() {
    const uint triangle = gl_GlobalInvocationID.x;
    if (triangle >= gConstants.indexCount / 3u) {
        return;
    }
    const uint end = gConstants.indexStart + (gConstants.indexCount / 3u) * 3u;
    for (uint corner = 0u; corner < 3u; corner++) {
        const uint vertex = srcFaceIndices.data[gConstants.indexStart + triangle * 3u + corner];
        const vec3 position = positionOf(vertex);
        const uint colour = srcCol.data[vertex];
        vec3 sum = vec3(0.0);
        for (uint j = gConstants.indexStart; j < end; j += 3u) {
            const uint v0 = srcFaceIndices.data[j];
            const uint v1 = srcFaceIndices.data[j + 1u];
            const uint v2 = srcFaceIndices.data[j + 2u];
            bool touches = false;
            for (uint k = 0u; k < 3u; k++) {
                const uint other = k == 0u ? v0 : (k == 1u ? v1 : v2);
                touches = touches || (distance(positionOf(other), position) < 1.0 && srcCol.data[other] == colour);
            }
            if (touches) {
                const vec3 p0 = positionOf(v0);
                sum += normalisedOrZero(cross(positionOf(v1) - p0, positionOf(v2) - p0));
            }
        }
        dstWorldNorm.data[vertex] = vec4(normalisedOrZero(sum), 1.0);
    }
}
