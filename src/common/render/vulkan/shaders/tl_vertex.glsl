// Pre-transformed, lit vertices: pixels of the scene, depth, reciprocal w, two colours, texture
// coordinates and the texture word. pc.v[0] is the scene width, height and their reciprocals.
#include "draw_constants.glsl"

layout(location = 0) in vec4 in_position;
layout(location = 1) in vec4 in_diffuse;
layout(location = 2) in vec4 in_specular;
layout(location = 3) in vec2 in_uv;
layout(location = 4) in uint in_texture;

layout(location = 0) out vec4 out_diffuse;
layout(location = 1) out vec4 out_specular;
layout(location = 2) out vec2 out_uv;
layout(location = 3) flat out uint out_texture;

void emit_vertex() {
  const float w = in_position.w > 0.0 ? 1.0 / in_position.w : 1.0;
  gl_Position = vec4((in_position.xy * 2.0 * pc.v[0].zw - 1.0) * w, in_position.z * w, w);
  out_diffuse = in_diffuse;
  out_specular = in_specular;
  out_uv = in_uv;
  out_texture = in_texture;
}
