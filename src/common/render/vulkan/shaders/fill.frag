#version 450
#include "quad.glsl"

void main() {
  out_colour = pc.v[2];
}
