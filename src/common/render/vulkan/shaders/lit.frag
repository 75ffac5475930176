#version 450
#include "world.glsl"

layout(location = 4) in vec4 in_light_a;
layout(location = 5) in vec4 in_light_b;
layout(location = 6) in vec2 in_light_c;
layout(location = 7) flat in uint in_normal_map;

void main() {
  out_colour = finish_colour(texture_blend(in_texture, sample_texture(in_texture, in_uv), in_diffuse));
}
