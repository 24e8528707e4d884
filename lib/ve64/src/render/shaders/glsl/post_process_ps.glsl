#version 450
#extension GL_GOOGLE_include_directive : require
// Developer view: optional motion blur along the flow, then exposure against the
// average luminance and a map from [tonemapBlack, tonemapWhite] to [0, 1].
#include "raytracing_params.glsl"

layout(set = 0, binding = 0) VE64_RAYTRACING_PARAMS
layout(set = 0, binding = 1) uniform texture2D gInput;
layout(set = 0, binding = 2) uniform texture2D gFlow;
layout(set = 0, binding = 3) uniform texture2D gLumaAvg;
layout(set = 0, binding = 4) uniform sampler gSampler;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

vec3 inputAt(vec2 uv) { return textureLod(sampler2D(gInput, gSampler), uv, 0.0).rgb; }

void main() {
    vec3 color = inputAt(TEXCOORD0);
    const uint samples = RtParams.motionBlurSamples;
    if (RtParams.motionBlurStrength > 0.0 && samples > 0u) {
        const vec2 flow = textureLod(sampler2D(gFlow, gSampler), TEXCOORD0, 0.0).xy / RtParams.resolution.xy *
                          RtParams.motionBlurStrength;
        if (length(flow) > 0.000001) {
            vec3 sum = vec3(0.0);
            for (uint i = 0u; i < samples; i++) {
                const float along = samples > 1u ? float(i) / float(samples - 1u) - 0.5 : 0.0;
                sum += inputAt(TEXCOORD0 + flow * along);
            }
            color = sum / float(samples);
        }
    }
    const float luminance = textureLod(sampler2D(gLumaAvg, gSampler), vec2(0.5), 0.0).r;
    color = max(color, vec3(0.0)) * (RtParams.tonemapExposure / luminance);
    color = clamp((color - RtParams.tonemapBlack) / (RtParams.tonemapWhite - RtParams.tonemapBlack), 0.0, 1.0);
    SV_TARGET = vec4(color, 1.0);
}
