#version 450
// The UI renderer's pixels: the texture's first level times the vertex colour. The
// inputs are the block the interface vertex shader writes.
layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 1, binding = 2) uniform texture2D gTexture;

layout(location = 0) in InterfaceOutput {
    vec4 COLOR;
    vec2 TEXCOORD;
}
psIn;

layout(location = 0) out vec4 SV_TARGET;

void main() { SV_TARGET = textureLod(sampler2D(gTexture, gSampler), psIn.TEXCOORD, 0.0) * psIn.COLOR; }
