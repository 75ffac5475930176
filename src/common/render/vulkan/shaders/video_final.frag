#version 450
#include "video.glsl"

vec3 picture_at(vec2 q) {
  const vec2 size = vec2(vc.size.x, vc.size.z);
  if (vc.filtered == 0) return previous_at(ivec2(q * size));
  const vec2 t = q * size - 0.5;
  const ivec2 i = ivec2(floor(t));
  const vec2 f = fract(t);
  return mix(mix(previous_at(i), previous_at(i + ivec2(1, 0)), f.x),
             mix(previous_at(i + ivec2(0, 1)), previous_at(i + ivec2(1, 1)), f.x), f.y);
}

float ramp(float value, int channel) {
  return texture(gamma_ramp, vec2((value * 255.0 + 0.5) / 256.0, 0.5))[channel];
}

// The filtered picture inside its rectangle of the screen, the border colour around it.
void main() {
  const vec2 q = (in_uv * vc.screen - vc.rect.xy) / vc.rect.zw;
  if (any(lessThan(q, vec2(0.0))) || any(greaterThanEqual(q, vec2(1.0)))) {
    out_colour = unpackUnorm4x8(uint(vc.size.w)).zyxw;
    return;
  }
  vec3 c = picture_at(q);
  if (vc.glow_on > 0.5) c += texture(glow, q).rgb * vc.strength.x;
  c = clamp(c, 0.0, 1.0);
  if (vc.gamma != 0) c = vec3(ramp(c.r, 0), ramp(c.g, 1), ramp(c.b, 2));
  out_colour = vec4(c, 1.0);
}
