#version 450
// Water: the frame's scene copy seen through the wave field, under the water's own colour by
// its alpha (water pipelines never blend). pc.v[3].xy one over the scene size, pc.v[3].z the
// strength, pc.v[5].y one over the water scale, pc.v[6] the water's bounds on the screen in
// 0..1, where the refracted look-up stops.
#include "world.glsl"

vec2 refracted(vec2 uv, vec2 offset, vec4 bounds) {
  float t = 1.0;
  if (offset.x > 0.0) t = min(t, (bounds.z - uv.x) / offset.x);
  if (offset.x < 0.0) t = min(t, (bounds.x - uv.x) / offset.x);
  if (offset.y > 0.0) t = min(t, (bounds.w - uv.y) / offset.y);
  if (offset.y < 0.0) t = min(t, (bounds.y - uv.y) / offset.y);
  return uv + max(t, 0.0) * offset;
}

void main() {
  const vec4 colour = finish_colour(texture_blend(in_texture, sample_texture(in_texture, in_uv), in_diffuse));
  const vec2 offset = texture(wave, in_uv).rg * pc.v[3].z / pc.v[5].y;
  const vec3 behind = texture(scene_copy, refracted(gl_FragCoord.xy * pc.v[3].xy, offset, pc.v[6])).rgb;
  out_colour = vec4(mix(behind, colour.rgb, colour.a), 1.0);
}
