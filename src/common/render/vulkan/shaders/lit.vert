#version 450
// Bump-lit vertices: the plain vertex plus two vec4 and a vec2 of lighting and the normal
// map's texture word.
#include "tl_vertex.glsl"

layout(location = 5) in vec4 in_light_a;
layout(location = 6) in vec4 in_light_b;
layout(location = 7) in vec2 in_light_c;
layout(location = 8) in uint in_normal_map;

layout(location = 4) out vec4 out_light_a;
layout(location = 5) out vec4 out_light_b;
layout(location = 6) out vec2 out_light_c;
layout(location = 7) flat out uint out_normal_map;

void main() {
  emit_vertex();
  out_light_a = in_light_a;
  out_light_b = in_light_b;
  out_light_c = in_light_c;
  out_normal_map = in_normal_map;
}
