#version 450
// Writes base + i into element i of the storage buffer, for i below count.
layout(local_size_x = 64) in;
layout(constant_id = 0) const uint multiplier = 1;
layout(push_constant) uniform Params {
    uint base;
    uint count;
} params;
layout(set = 0, binding = 1) buffer Output {
    uint values[];
} outputBuffer;

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i < params.count) {
        outputBuffer.values[i] = params.base + i * multiplier;
    }
}
