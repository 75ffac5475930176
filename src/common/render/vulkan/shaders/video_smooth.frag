#version 450
#include "video.glsl"

// Each of the four neighbours weighs 0.12 at full strength.
void main() {
  const ivec2 p = ivec2(gl_FragCoord.xy);
  const vec3 c = previous_at(p);
  const vec3 around = previous_at(p + ivec2(1, 0)) + previous_at(p - ivec2(1, 0)) + previous_at(p + ivec2(0, 1)) +
                      previous_at(p - ivec2(0, 1));
  const float weight = vc.k0.z * clamp(vc.strength.y, 0.0, 1.0);
  out_colour = vec4(c + (around - 4.0 * c) * weight, 1.0);
}
