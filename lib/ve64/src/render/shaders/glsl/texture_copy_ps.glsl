#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Copies texels one to one: with uvScroll the viewport's origin and uvScale its size,
// each target pixel reads the same pixel of the input. With SAMPLES defined, reads a
// multisampled input and writes the average of its samples.
layout(push_constant) uniform TextureCopyCB {
    vec2 uvScroll;
    vec2 uvScale;
}
gConstants;

#ifdef SAMPLES
layout(set = 0, binding = 1) uniform texture2DMS gInput;
#else
layout(set = 0, binding = 1) uniform texture2D gInput;
#endif

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

void main() {
    const ivec2 t = ivec2(TEXCOORD0 * gConstants.uvScale + gConstants.uvScroll);
#ifdef SAMPLES
    vec4 sum = vec4(0.0);
    for (int i = 0; i < SAMPLES; i++) {
        sum += texelFetch(gInput, t, i);
    }
    SV_TARGET = sum * (1.0 / float(SAMPLES));
#else
    SV_TARGET = texelFetch(gInput, t, 0);
#endif
}
