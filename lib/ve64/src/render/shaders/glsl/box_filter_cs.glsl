#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Downsamples by whole factors: each output pixel is the mean of its block of input
// texels (moved by the misalignment, clamped to the input). Groups past the output's
// edge write nothing.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform BoxFilterCB {
    ivec2 Resolution;
    ivec2 ResolutionScale;
    ivec2 Misalignment;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D gOutput;

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(gOutput)))) {
        return;
    }
    const ivec2 scale = gConstants.ResolutionScale;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < scale.y; j++) {
        for (int i = 0; i < scale.x; i++) {
            const ivec2 t =
                clamp(p * scale + ivec2(i, j) + gConstants.Misalignment, ivec2(0), gConstants.Resolution - 1);
            sum += texelFetch(gInput, t, 0);
        }
    }
    imageStore(gOutput, p, sum / float(scale.x * scale.y));
}
