#version 450
// One direction of a depth-aware blur of the occlusion (binding 0) with the linear depth
// (binding 1): pc.v[2].xy the step, pc.v[2].z the sharpness. A neighbour counts as far as it
// lies on the surface through this pixel (its depth as the slope here predicts it, within
// 1 - sharpness of the depth), so slopes blur and edges stay.
#include "quad.glsl"
#include "ao.glsl"

float depth_at(vec2 uv) { return texture(image1, uv).r; }

void main() {
  const float depth = depth_at(in_uv);
  if (ao_is_empty(depth)) {
    out_colour = vec4(1.0);
    return;
  }
  const vec2 step = pc.v[2].xy;
  const float ahead = depth_at(in_uv + step), behind = depth_at(in_uv - step);
  // The gentler side's slope, so an edge next to the pixel does not tilt the surface.
  const float slope = abs(ahead - depth) < abs(depth - behind) ? ahead - depth : depth - behind;
  const float tolerance = depth * (1.0 - pc.v[2].z);
  float sum = 0.0, weights = 0.0;
  for (int i = -4; i <= 4; ++i) {
    const vec2 uv = in_uv + step * float(i);
    const float sample_depth = depth_at(uv);
    if (ao_is_empty(sample_depth)) continue;
    const float off_surface = abs(sample_depth - (depth + slope * float(i)));
    const float weight = exp(-float(i * i) / 8.0) * max(1.0 - off_surface / tolerance, 0.0);
    sum += texture(image0, uv).r * weight;
    weights += weight;
  }
  out_colour = vec4(sum / max(weights, 1e-5));
}
