#version 450
// A picture copied as it is (layers, opaque overlays), scaled by pc.v[2].
#include "quad.glsl"

void main() {
  out_colour = texture(image0, in_uv) * pc.v[2];
}
