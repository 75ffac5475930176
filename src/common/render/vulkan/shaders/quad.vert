#version 450
// One rectangle as a four-vertex strip with no vertex input; pc.v[0] is its left, top, right,
// bottom in -1..1 and pc.v[1] its texture rectangle.
#include "draw_constants.glsl"

layout(location = 0) out vec2 out_uv;

void main() {
  const vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
  gl_Position = vec4(mix(pc.v[0].xy, pc.v[0].zw, corner), 0.0, 1.0);
  out_uv = mix(pc.v[1].xy, pc.v[1].zw, corner);
}
