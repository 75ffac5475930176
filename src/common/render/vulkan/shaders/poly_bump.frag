#version 450
#include "poly.glsl"

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

// Lit by the normal map word of the same texel: the ambient part, plus the rest as the normal
// faces the light.
void main() {
  uint index;
  const vec4 c = surface(in_uv, index);
  const uint word = normals.data[min(polygon.tables.z + index, uint(normals.data.length()) - 1u)];
  const vec3 normal = unpackUnorm4x8(word).xyz * 2.0 - 1.0;
  const float facing = length(normal) > 0.0 && length(polygon.light.xyz) > 0.0
                           ? max(dot(normalize(normal), normalize(polygon.light.xyz)), 0.0)
                           : 0.0;
  const float ambient = clamp(polygon.light.w, 0.0, 1.0);
  out_colour = vec4(c.rgb * (ambient + (1.0 - ambient) * facing), c.a);
}
