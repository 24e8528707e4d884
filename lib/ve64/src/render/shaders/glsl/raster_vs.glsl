#version 450
#extension GL_GOOGLE_include_directive : require
// The raster vertex shader: positions in framebuffer pixels (or already in clip space)
// to clip space, moved by the screen scale and offset, with the primitive depth when the
// draw takes it. DYNAMIC reads the draw words from the draw's RenderParams, otherwise
// they are specialisation constants; FLAT adds the provoking vertex's colour output.
#include "raster_common.glsl"

layout(location = 0) in vec4 POSITION;
layout(location = 1) in vec2 TEXCOORD;
layout(location = 2) in vec4 COLOR;

layout(location = 0) out RasterVertex {
    vec2 TEXCOORD;
    vec4 COLOR0;
#if defined(DYNAMIC) || defined(FLAT)
    flat vec4 COLOR1;
#endif
}
vsOut;

void main() {
    vec4 position = POSITION;
    if (!FLAG_CLIP_SPACE_POSITIONS) {
        const vec2 half_ = FbParams.resolution * 0.5;
        position.xyz = vec3((position.xy - half_) / vec2(half_.x, -half_.y), position.z) * position.w;
    }
    position.xy = position.xy * gConstants.screenScale + gConstants.screenOffset * position.w;
    if (AND(!IS_COPY, DEPTH_SOURCE_PRIM)) {
        position.z = instanceRDPParams.data[INSTANCE_INDEX].primDepth.x * position.w;
    }
    position.y = -position.y;
    gl_Position = position;
    vsOut.TEXCOORD = TEXCOORD;
    vsOut.COLOR0 = COLOR;
#if defined(DYNAMIC) || defined(FLAT)
    vsOut.COLOR1 = COLOR;
#endif
}
