#version 450
layout(location = 0) out vec4 colour;
layout(push_constant) uniform Params {
    vec4 colour;
} params;
void main() {
    colour = params.colour;
}
