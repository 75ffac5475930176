#version 450
// Overlay pixels from the CPU with transparency: a fully transparent texel is not drawn at all,
// so it neither blends nor marks the stencil.
#include "quad.glsl"

void main() {
  const vec4 colour = texture(image0, in_uv) * pc.v[2];
  if (colour.a == 0.0) discard;
  out_colour = colour;
}
