#version 450
#include "poly.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

void main() {
  uint index;
  out_colour = surface(in_uv, index);
}
