#version 450
#include "video.glsl"

void main() {
  out_colour = deblock(ivec2(0, 1));
}
