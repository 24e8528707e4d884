#version 450
// Scales the input over the whole output with four bilinear samples blended as a
// bicubic filter; the coordinates are normalised over the output's size.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BicubicCB {
    uvec2 InputResolution;
    uvec2 OutputResolution;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;
layout(set = 0, binding = 3) uniform sampler gSampler;

vec4 sampleAt(vec2 position) {
    return textureLod(sampler2D(gInput, gSampler), position / vec2(gConstants.OutputResolution), 0.0);
}

void main() {
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(p, gConstants.OutputResolution))) {
        return;
    }
    const vec2 c0 = vec2(p) - 0.5 + 0.38636365;
    const vec2 c1 = vec2(p) + 1.5 - 0.25;
    const float w = 0.9166667;
    const vec4 bottom = mix(sampleAt(vec2(c1.x, c1.y)), sampleAt(vec2(c0.x, c1.y)), w);
    const vec4 top = mix(sampleAt(vec2(c1.x, c0.y)), sampleAt(vec2(c0.x, c0.y)), w);
    imageStore(gOutput, ivec2(p), mix(bottom, top, w));
}
