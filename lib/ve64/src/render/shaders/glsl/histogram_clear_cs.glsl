#version 450
// Clears the 64 bins of the luminance histogram: thread k of the one 8 x 8 group clears
// bin k.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer LuminanceHistogramBuffer { uint data[]; }
LuminanceHistogram;

void main() { LuminanceHistogram.data[gl_LocalInvocationIndex] = 0u; }
