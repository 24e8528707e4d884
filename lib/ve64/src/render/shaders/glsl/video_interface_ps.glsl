#version 450
// Places the console's picture in the window: the viewport's coordinate mapped onto the
// picture's texels (with PIXEL defined, snapped so that each texel covers a flat area
// with a one-pixel linear blend at its edges), kept half a texel inside the picture,
// gamma applied, black past the picture's right and bottom edges, alpha 1.
layout(push_constant) uniform VideoInterfaceCB {
    vec2 videoResolution;
    vec2 textureResolution;
    float gamma;
}
gConstants;

layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

void main() {
    const vec2 v = gConstants.videoResolution;
    const vec2 t = gConstants.textureResolution;
#ifdef PIXEL
    const vec2 p = TEXCOORD0 * v;
    const vec2 b = floor(p + 0.5);
    const vec2 f = p - b;
    const vec2 w = fwidth(p);
    vec2 q = clamp(f / w + b, b - 0.5, b + 0.5) / t;
#else
    vec2 q = TEXCOORD0 * v / t;
#endif
    const vec2 extent = v / t;
    const vec2 outside = step(extent, q);
    q = clamp(q, 0.5 / t, extent - 0.5 / t);
    vec4 c = textureLod(sampler2D(gInput, gSampler), q, 0.0);
    c = pow(c, vec4(gConstants.gamma));
    SV_TARGET = vec4(c.rgb * max(1.0 - outside.x - outside.y, 0.0), 1.0);
}
