#version 450
#extension GL_EXT_nonuniform_qualifier : require
#include "world.glsl"

void main() {
  out_colour = sample_texture(in_texture, in_uv) * in_diffuse;
}
