#version 450
#extension GL_EXT_samplerless_texture_functions : require
// A 3 x 3 Gaussian blur from three bilinear samples and one texel; the weights change at
// the edges so that no texel outside the image counts. Groups past the output's edge
// write nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform TextureCB {
    uvec2 TextureSize;
    vec2 TexelSize;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 weightsAt(uvec2 p) {
    const uvec2 last = gConstants.TextureSize - 1u;
    const bool left = p.x == 0u, right = p.x == last.x, top = p.y == 0u, bottom = p.y == last.y;
    if (left && top) {
        return vec4(0.3757904, 0.2372270, 0.2372270, 0.1497556);
    }
    if (right && top) {
        return vec4(0.6130174, 0.0, 0.3869826, 0.0);
    }
    if (left && bottom) {
        return vec4(0.6130174, 0.3869826, 0.0, 0.0);
    }
    if (right && bottom) {
        return vec4(1.0, 0.0, 0.0, 0.0);
    }
    if (left) {
        return vec4(0.4419792, 0.2790104, 0.1710382, 0.1079722);
    }
    if (right) {
        return vec4(0.7209896, 0.0, 0.2790104, 0.0);
    }
    if (top) {
        return vec4(0.4419792, 0.1710382, 0.2790104, 0.1079722);
    }
    if (bottom) {
        return vec4(0.7209896, 0.2790104, 0.0, 0.0);
    }
    return vec4(0.5198270, 0.2011640, 0.2011640, 0.0778470);
}

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(ivec2(p), imageSize(gOutput)))) {
        return;
    }
    const vec2 position = vec2(p);
    const vec2 texel = gConstants.TexelSize;
    const vec4 s0 = textureLod(sampler2D(gInput, gSampler), (position + vec2(0.1130175, 0.1130175)) * texel, 0.0);
    const vec4 s1 = textureLod(sampler2D(gInput, gSampler), (position + vec2(1.5, 0.1130172)) * texel, 0.0);
    const vec4 s2 = textureLod(sampler2D(gInput, gSampler), (position + vec2(0.1130172, 1.5)) * texel, 0.0);
    // The texel past the last row or column has weight 0; it is read clamped so that
    // nothing outside the image is fetched.
    const ivec2 diagonal = min(ivec2(p) + 1, textureSize(gInput, 0) - 1);
    const vec4 s3 = texelFetch(gInput, diagonal, 0);
    const vec4 w = weightsAt(p);
    imageStore(gOutput, ivec2(p), s0 * w.x + s1 * w.y + s2 * w.z + s3 * w.w);
}
