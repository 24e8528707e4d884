#version 450
// Does nothing: a submission that keeps a queue busy without touching memory.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;

void main() {}
