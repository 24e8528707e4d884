#version 450
// The average luminance of the histogram (black pixels left out), eased towards from
// the previous value with time constant tau; a previous value that is not finite
// restarts from 1.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(push_constant) uniform HistogramAverageCB {
    uint pixelCount;
    float minLuminance;
    float luminanceRange;
    float timeDelta;
    float tau;
}
gConstants;

layout(set = 0, binding = 1) readonly buffer LuminanceHistogramBuffer { uint data[]; }
LuminanceHistogram;
layout(set = 0, binding = 2, r32f) uniform image2D LuminanceOutput;

shared float weighted[64];

void main() {
    const uint i = gl_LocalInvocationIndex;
    weighted[i] = float(LuminanceHistogram.data[i]) * float(i);
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (i < stride) {
            weighted[i] += weighted[i + stride];
        }
        barrier();
    }
    if (i == 0u) {
        const float lit = float(gConstants.pixelCount) - float(LuminanceHistogram.data[0]);
        const float a = weighted[0] / max(lit, 1.0) - 1.0;
        const float l = a / 62.0 * gConstants.luminanceRange + gConstants.minLuminance;
        float previous = imageLoad(LuminanceOutput, ivec2(0)).r;
        if (isinf(previous) || isnan(previous)) {
            previous = 1.0;
        }
        const float eased = previous + (l - previous) * (1.0 - exp(-gConstants.timeDelta * gConstants.tau));
        imageStore(LuminanceOutput, ivec2(0), vec4(max(eased, 0.000001)));
    }
}
