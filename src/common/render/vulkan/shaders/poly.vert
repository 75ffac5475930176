#version 450
#include "poly.glsl"

layout(location = 0) out vec2 out_uv;

// The polygon's triangles as a fan around its first vertex.
void main() {
  const int triangle = gl_VertexIndex / 3, corner = gl_VertexIndex % 3;
  const int vertex = corner == 0 ? 0 : triangle + corner;
  const uvec4 pair = polygon.vertices[vertex >> 1];
  const uvec2 v = (vertex & 1) != 0 ? pair.zw : pair.xy;
  gl_Position = vec4(unpackSnorm2x16(v.x), 0.0, 1.0);
  out_uv = unpackHalf2x16(v.y);
}
