#version 450
#include "poly.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

void main() {
  out_colour = unpackUnorm4x8(storage0.data[0]) * polygon.words[0];
}
