#version 450
// The UI renderer's pixels: the texture's first level times the vertex colour.
layout(set = 0, binding = 1) uniform sampler gSampler;
layout(set = 1, binding = 2) uniform texture2D gTexture;

layout(location = 0) in vec4 COLOR;
layout(location = 1) in vec2 TEXCOORD;
layout(location = 0) out vec4 SV_TARGET;

void main() { SV_TARGET = textureLod(sampler2D(gTexture, gSampler), TEXCOORD, 0.0) * COLOR; }
