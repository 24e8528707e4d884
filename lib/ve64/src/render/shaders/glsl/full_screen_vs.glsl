#version 450
// One triangle of three vertices, no vertex buffer, covering the viewport;
// TEXCOORD0 runs from (0, 0) at the top left to (1, 1) at the bottom right.
layout(location = 0) out vec2 TEXCOORD0;

void main() {
    const float u = gl_VertexIndex == 2 ? 2.0 : 0.0;
    const float v = gl_VertexIndex == 1 ? 2.0 : 0.0;
    TEXCOORD0 = vec2(u, v);
    gl_Position = vec4(2.0 * u - 1.0, 1.0 - 2.0 * v, 1.0, 1.0);
    gl_Position.y = -gl_Position.y;
}
