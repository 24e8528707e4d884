#version 450
// Resets the count of changed framebuffer pixels before a read-back pass.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0) buffer OutputCountBuffer { uint data[]; }
gOutputCount;

void main() { gOutputCount.data[0] = 0u; }
