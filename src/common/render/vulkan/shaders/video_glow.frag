#version 450
#include "video.glsl"

// The small glow picture: the mean of four taps of its cell, above the knee.
void main() {
  const vec2 cell = 0.25 / vec2(64.0, 96.0);
  const vec3 mean = (texture(previous, in_uv + vec2(-cell.x, -cell.y)).rgb +
                     texture(previous, in_uv + vec2(cell.x, -cell.y)).rgb +
                     texture(previous, in_uv + vec2(-cell.x, cell.y)).rgb +
                     texture(previous, in_uv + vec2(cell.x, cell.y)).rgb) * 0.25;
  out_colour = vec4(max(mean - vc.k0.w, 0.0) / (1.0 - vc.k0.w), 1.0);
}
