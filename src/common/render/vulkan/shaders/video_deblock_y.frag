#version 450
#include "video.glsl"

void main() {
  out_colour = texture(source, in_uv);
}
