#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Counts the input's pixels into 64 luminance bins: bin 0 for black, bins 1 to 63 for
// the luminance range. Each group counts in shared memory, then adds to the histogram.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform LuminanceHistogramCB {
    uint inputWidth;
    uint inputHeight;
    float minLuminance;
    float oneOverLuminanceRange;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D HDRTexture;
layout(set = 0, binding = 2) buffer LuminanceHistogramBuffer { uint data[]; }
LuminanceHistogram;

shared uint bins[64];

void main() {
    const uint local = gl_LocalInvocationIndex;
    bins[local] = 0u;
    barrier();
    const uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x < gConstants.inputWidth && p.y < gConstants.inputHeight) {
        const vec3 rgb = texelFetch(HDRTexture, ivec2(p), 0).rgb;
        const float l = dot(rgb, vec3(0.2127, 0.7152, 0.0722));
        uint bin = 0u;
        if (l >= 0.000001) {
            bin = 1u + uint(clamp((l - gConstants.minLuminance) * gConstants.oneOverLuminanceRange, 0.0, 1.0) * 62.0);
        }
        atomicAdd(bins[bin], 1u);
    }
    barrier();
    atomicAdd(LuminanceHistogram.data[local], bins[local]);
}
