#version 450
#extension GL_EXT_samplerless_texture_functions : require
// Draws the framebuffer pixels a read-back pass flagged as changed: their colour, or
// with DEPTH defined their depth; unflagged pixels are left alone.
layout(push_constant) uniform FbChangesDrawCommonCB { uvec2 Resolution; }
gConstants;

#ifdef DEPTH
layout(set = 0, binding = 2) uniform texture2D gDepth;
#else
layout(set = 0, binding = 1) uniform texture2D gColor;
#endif
layout(set = 0, binding = 3) uniform utexture2D gBoolean;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

void main() {
    const ivec2 t = ivec2(TEXCOORD0 * vec2(gConstants.Resolution));
    if (texelFetch(gBoolean, t, 0).r == 0u) {
        discard;
    }
#ifdef DEPTH
    SV_TARGET = vec4(0.0);
    gl_FragDepth = texelFetch(gDepth, t, 0).r;
#else
    SV_TARGET = texelFetch(gColor, t, 0);
#endif
}
