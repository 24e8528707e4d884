#version 450
// The geometry engine's per-vertex work: transformation (interpolated between frames),
// fog, texture-coordinate generation, lighting and the screen mapping. Matrices are
// row-major and multiply row vectors: position x world x view-projection.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPProcessCB {
    uint vertexStart;
    uint vertexCount;
    float prevFrameWeight;
    float curFrameWeight;
}
gConstants;

// The records are tightly packed on the CPU side: three-float members are float arrays.
struct RSPViewport {
    float scale[3];
    float translate[3];
};

struct RSPFog {
    float mul;
    float offset;
};

struct RSPLight {
    float posDir[3];
    float col[3];
    float colc[3];
    uint kc;
    uint kl;
    uint kq;
};

struct RSPLookAt {
    float x[3];
    float y[3];
};

layout(set = 0, binding = 1) uniform textureBuffer srcPos;
layout(set = 0, binding = 2) uniform textureBuffer srcVel;
layout(set = 0, binding = 3) uniform textureBuffer srcTc;
layout(set = 0, binding = 4) uniform textureBuffer srcTcVel;
layout(set = 0, binding = 5) uniform utextureBuffer srcCol;
layout(set = 0, binding = 6) uniform itextureBuffer srcNorm;
layout(set = 0, binding = 7) uniform utextureBuffer srcViewProjIndices;
layout(set = 0, binding = 8) uniform utextureBuffer srcWorldIndices;
layout(set = 0, binding = 9) uniform utextureBuffer srcFogIndices;
layout(set = 0, binding = 10) uniform utextureBuffer srcLightIndices;
layout(set = 0, binding = 11) uniform utextureBuffer srcLightCounts;
layout(set = 0, binding = 12) uniform utextureBuffer srcLookAtIndices;
layout(set = 0, binding = 13) readonly buffer RSPViewportBuffer { RSPViewport data[]; }
rspViewportVector;
layout(set = 0, binding = 14) readonly buffer RSPFogBuffer { RSPFog data[]; }
rspFogVector;
layout(set = 0, binding = 15) readonly buffer RSPLightBuffer { RSPLight data[]; }
rspLightVector;
layout(set = 0, binding = 16) readonly buffer RSPLookAtBuffer { RSPLookAt data[]; }
rspLookAtVector;
layout(set = 0, binding = 17, row_major) readonly buffer ViewProjBuffer { mat4 data[]; }
viewProjTransforms;
layout(set = 0, binding = 18, row_major) readonly buffer WorldBuffer { mat4 data[]; }
worldTransforms;
layout(set = 0, binding = 19) buffer DstPosBuffer { vec4 data[]; }
dstPos;
layout(set = 0, binding = 20) buffer DstTcBuffer { vec2 data[]; }
dstTc;
layout(set = 0, binding = 21) buffer DstColBuffer { vec4 data[]; }
dstCol;

vec3 vec3Of(float v[3]) { return vec3(v[0], v[1], v[2]); }

#define fetch(buffer, i) texelFetch(buffer, i).r

// A direction moved by the world matrix, normalised unless it has no length.
vec3 worldDirection(vec3 d, mat4 world) {
    const vec3 w = (vec4(d, 0.0) * world).xyz;
    const float length_ = length(w);
    return length_ > 0.0 ? w / length_ : w;
}

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.vertexCount) {
        return;
    }
    const int v = int(gConstants.vertexStart + i);
    const uint viewProjIndex = texelFetch(srcViewProjIndices, v).r;
    const mat4 viewProj = viewProjTransforms.data[viewProjIndex];
    const mat4 world = worldTransforms.data[texelFetch(srcWorldIndices, v).r];
    const float behind = 1.0 - gConstants.curFrameWeight;

    const vec3 n =
        vec3(texelFetch(srcNorm, 4 * v).r, texelFetch(srcNorm, 4 * v + 1).r, texelFetch(srcNorm, 4 * v + 2).r) *
        (1.0 / 127.0);
    const vec3 p = vec3(fetch(srcPos, 3 * v), fetch(srcPos, 3 * v + 1), fetch(srcPos, 3 * v + 2));
    const vec3 vel = vec3(fetch(srcVel, 3 * v), fetch(srcVel, 3 * v + 1), fetch(srcVel, 3 * v + 2));
    const vec4 clip = vec4(p - vel * behind, 1.0) * world * viewProj;

    float alpha;
    const uint fogIndex = texelFetch(srcFogIndices, v).r;
    if (fogIndex == 0u) {
        alpha = float(texelFetch(srcCol, 4 * v + 3).r) / 255.0;
    } else {
        const RSPFog fog = rspFogVector.data[fogIndex - 1u];
        alpha = clamp((max(clip.z, 0.0) / clip.w * fog.mul + fog.offset) / 255.0, 0.0, 1.0);
    }

    vec2 tc = vec2(fetch(srcTc, 2 * v), fetch(srcTc, 2 * v + 1));
    const uint lookAtIndex = texelFetch(srcLookAtIndices, v).r;
    if ((lookAtIndex & 1u) == 0u) {
        tc -= vec2(fetch(srcTcVel, 2 * v), fetch(srcTcVel, 2 * v + 1)) * behind;
    } else {
        const RSPLookAt lookAt = rspLookAtVector.data[lookAtIndex >> 2];
        const vec3 x = worldDirection(vec3Of(lookAt.x), world);
        const vec3 y = worldDirection(vec3Of(lookAt.y), world);
        const vec2 d = clamp(vec2(dot(n, x), dot(n, y)), -1.0, 1.0);
        const vec2 t = (lookAtIndex & 2u) != 0u ? acos(-d) * 325.94931 : (d + 1.0) * 512.0;
        tc = tc / 65536.0 * t;
    }

    vec3 rgb;
    const uint lightCount = texelFetch(srcLightCounts, v).r;
    if (lightCount == 0u) {
        rgb =
            vec3(texelFetch(srcCol, 4 * v).r, texelFetch(srcCol, 4 * v + 1).r, texelFetch(srcCol, 4 * v + 2).r) / 255.0;
    } else {
        // The last light of a vertex's range is its ambient light.
        const uint first = texelFetch(srcLightIndices, v).r;
        vec3 sum = vec3Of(rspLightVector.data[first + lightCount - 1u].col);
        for (uint l = first; l + 1u < first + lightCount; l++) {
            const RSPLight light = rspLightVector.data[l];
            const vec3 col = vec3Of(light.col);
            if (light.kc == 0u) {
                sum += col * max(dot(n, worldDirection(vec3Of(light.posDir), world)), 0.0);
            } else {
                vec3 delta = vec3Of(light.posDir) - (vec4(p, 1.0) * world).xyz;
                const float r = sqrt(delta.x * delta.x + delta.y * delta.y + 2.0 * delta.z * delta.z);
                if (r > 0.0) {
                    delta /= r;
                }
                const float k = clamp(4.0 * dot(n, (vec4(delta, 0.0) * world).xyz), 0.0, 1.0);
                float a = 1.0 / (0.5 + float(light.kc) / 16.0 + float(light.kl) * r / 32768.0 +
                                 float(light.kq) * r * r / 524288.0);
                a = a - 1.0000010 * trunc(a / 1.0000010);
                sum += col * k * a;
            }
        }
        rgb = min(sum, vec3(1.0));
    }

    const float w = clip.w == 0.0 ? 0.000001 : clip.w;
    const RSPViewport viewport = rspViewportVector.data[viewProjIndex];
    const vec3 screen = vec3(clip.x / w, clip.y / -w, clip.z / w) * vec3Of(viewport.scale) + vec3Of(viewport.translate);
    dstPos.data[v] = vec4(screen, w);
    dstTc.data[v] = tc;
    dstCol.data[v] = vec4(rgb, alpha);
}
