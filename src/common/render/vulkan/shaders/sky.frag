#version 450
#include "world.glsl"

void main() {
  out_colour = finish_colour(texture_blend(in_texture, sample_texture(in_texture, in_uv), in_diffuse));
}
