#version 450
// The polygon's triangles as a fan over the record's vertices.
layout(set = 0, binding = 0) uniform Polygon {
  vec4 words[41];
} polygon;

layout(location = 0) out vec2 out_uv;

void main() {
  const int triangle = gl_VertexIndex / 3, corner = gl_VertexIndex % 3;
  const int vertex = corner == 0 ? 0 : triangle + corner;
  const vec4 p = polygon.words[1 + (vertex % 40)];
  gl_Position = vec4(p.xy, 0.0, 1.0);
  out_uv = p.zw;
}
