#version 450
#include "quad.glsl"

void main() {
  out_colour = texture(image0, in_uv);
}
