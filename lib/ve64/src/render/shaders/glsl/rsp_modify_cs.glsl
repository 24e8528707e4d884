#version 450
// Changes to vertices already on screen: an entry (a, b) sets the depth of vertex a >> 1
// to b / 65536 when a is odd, else its x and y to b's signed half-words in quarter pixels.
layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(push_constant) uniform RSPModifyCB { uint modifyCount; }
gConstants;

layout(set = 0, binding = 1) uniform utextureBuffer srcModifyPos;
layout(set = 0, binding = 2) buffer ScreenPosBuffer { vec4 data[]; }
screenPos;

void main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= gConstants.modifyCount) {
        return;
    }
    const uint a = texelFetch(srcModifyPos, int(2u * i)).r;
    const uint b = texelFetch(srcModifyPos, int(2u * i + 1u)).r;
    const uint vertex = a >> 1;
    if ((a & 1u) != 0u) {
        screenPos.data[vertex].z = float(b) / 65536.0;
    } else {
        screenPos.data[vertex].x = float(int(b) >> 16) / 4.0;
        screenPos.data[vertex].y = float(int(b << 16) >> 16) / 4.0;
    }
}
