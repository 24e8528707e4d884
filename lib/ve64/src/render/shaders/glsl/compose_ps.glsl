#version 450
// Developer view: the ray-traced images composed into one picture.
layout(set = 0, binding = 0) uniform sampler gSampler;
layout(set = 0, binding = 2) uniform texture2D gDiffuse;
layout(set = 0, binding = 3) uniform texture2D gDirectLight;
layout(set = 0, binding = 4) uniform texture2D gIndirectLight;
layout(set = 0, binding = 5) uniform texture2D gReflection;
layout(set = 0, binding = 6) uniform texture2D gRefraction;
layout(set = 0, binding = 7) uniform texture2D gTransparent;

layout(location = 0) in vec2 TEXCOORD0;
layout(location = 0) out vec4 SV_TARGET;

vec3 at(texture2D image) { return textureLod(sampler2D(image, gSampler), TEXCOORD0, 0.0).rgb; }

void main() {
    const vec4 d = textureLod(sampler2D(gDiffuse, gSampler), TEXCOORD0, 0.0);
    const vec3 gammaInverse = vec3(1.0 / 2.2);
    const vec3 diffuse = pow(d.rgb, gammaInverse);
    if (d.a <= 0.000001) {
        SV_TARGET = vec4(diffuse, 1.0);
        return;
    }
    const vec3 lit = pow(d.rgb * (at(gDirectLight) + at(gIndirectLight)), gammaInverse);
    SV_TARGET = vec4(mix(diffuse, lit, d.a) + at(gReflection) + at(gRefraction) + at(gTransparent), 1.0);
}
