#version 450
// Bump-lit draws: the per-pixel light of a normal-mapped polygon. The diffuse and specular
// colours are the light's colours at level 0 and 1; the vertex record carries the light vector
// in tangent space and the material (strength, gain, specular, threshold, ambient, exponent,
// floor). The normal map's alpha masks the highlight.
#include "world.glsl"

layout(location = 4) in vec4 in_light_a;  // light x, y, z, strength
layout(location = 5) in vec4 in_light_b;  // gain, specular, threshold, ambient
layout(location = 6) in vec2 in_light_c;  // exponent, floor
layout(location = 7) flat in uint in_normal_map;

vec3 lit_pixel(vec3 texel, vec4 normal) {
  const vec3 light = in_light_a.xyz;
  const float strength = in_light_a.w, gain = in_light_b.x, specular = in_light_b.y;
  const float threshold = in_light_b.z, ambient = in_light_b.w, exponent = in_light_c.x, floor_level = in_light_c.y;
  const float d = length(light) > 0.0 ? max(dot(normalize(light), normal.xyz * 2.0 - 1.0), 0.0) : 0.0;
  const float a = d * strength + ambient;
  float b = gain * a;
  if (specular > 0.0) {
    const float k = threshold * 0.9987492;
    const float s = clamp((a - k) / (0.9987492 - k), 0.0, 1.0);
    b += (specular - b) * s * normal.a;
  }
  const float q = max(floor_level, b >= 1.0 ? 1.0 : pow(b, exponent));
  const vec3 colour0 = in_diffuse.rgb, colour1 = in_specular.rgb;
  if (specular > 0.0 && b >= 1.0) {
    // The overshoot adds colour 1 untextured.
    const float e = b - 1.0;
    return ((colour1 - colour0) * q + colour0 - e * colour1) * texel + e * colour1;
  }
  return ((colour1 - colour0) * q + colour0) * texel;
}

void main() {
  const vec4 texel = sample_texture(in_texture, in_uv);
  const vec4 normal = sample_texture(in_normal_map, in_uv);
  const float alpha = texture_blend(in_texture, texel, in_diffuse).a;
  out_colour = finish_lit_colour(vec4(clamp(lit_pixel(texel.rgb, normal), 0.0, 1.0), alpha), false);
}
