#version 450
// The UI renderer's vertices: position moved by translation, then transformed as a row
// vector by the row-major matrix.
layout(push_constant) uniform Input {
    layout(row_major) mat4 transform;
    vec2 translation;
}
PushConstant;

layout(location = 0) in vec2 POSITION;
layout(location = 1) in vec4 COLOR;
layout(location = 2) in vec2 TEXCOORD;

layout(location = 0) out InterfaceOutput {
    vec4 COLOR;
    vec2 TEXCOORD;
}
vsOut;

void main() {
    gl_Position = vec4(POSITION + PushConstant.translation, 0.0, 1.0) * PushConstant.transform;
    gl_Position.y = -gl_Position.y;
    vsOut.COLOR = COLOR;
    vsOut.TEXCOORD = TEXCOORD;
}
