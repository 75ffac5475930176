#version 450
// The scene (or a layer) through the gamma ramp: each channel looks itself up in its own
// channel of the 256 x 1 ramp, sampled at texel centres.
#include "quad.glsl"

float ramp(float value, int channel) {
  const float x = (floor(clamp(value, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0;
  return texture(image1, vec2(x, 0.5))[channel];
}

void main() {
  const vec4 colour = texture(image0, in_uv);
  out_colour = vec4(ramp(colour.r, 0), ramp(colour.g, 1), ramp(colour.b, 2), colour.a) * pc.v[2];
}
