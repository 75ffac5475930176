#version 450
#include "video.glsl"

// Each 16-bit value shows its entry of the 256 x 256 colour table; the source rows stretch over
// the filtered height.
void main() {
  const ivec2 p = ivec2(gl_FragCoord.xy);
  const int row = min(p.y * vc.size.y / vc.size.z, vc.size.y - 1);
  const uint value = texelFetch(source, ivec2(p.x, row), 0).r;
  const vec3 c = texelFetch(colour_table, ivec2(int(value & 255u), int(value >> 8)), 0).rgb;
  out_colour = vec4(mix(c, vec3(0.0), clamp(vc.fade, 0.0, 1.0)), 1.0);
}
