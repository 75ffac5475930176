#version 450
// One direction of a depth-aware blur of the occlusion (binding 0) with the linear depth
// (binding 1): pc.v[2].xy the step, pc.v[2].z the sharpness (neighbours further than
// 1 - sharpness of the depth away do not count).
#include "quad.glsl"
#include "ao.glsl"

void main() {
  const float depth = texture(image1, in_uv).r;
  if (ao_is_empty(depth)) {
    out_colour = vec4(1.0);
    return;
  }
  const float tolerance = depth * (1.0 - pc.v[2].z);
  float sum = 0.0, weights = 0.0;
  for (int i = -4; i <= 4; ++i) {
    const vec2 uv = in_uv + pc.v[2].xy * float(i);
    const float weight =
        exp(-float(i * i) / 8.0) * max(1.0 - abs(texture(image1, uv).r - depth) / tolerance, 0.0);
    sum += texture(image0, uv).r * weight;
    weights += weight;
  }
  out_colour = vec4(sum / max(weights, 1e-5));
}
