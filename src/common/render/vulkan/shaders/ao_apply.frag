#version 450
// The blurred occlusion, multiplied into the scene by the blend state.
#include "quad.glsl"

void main() {
  out_colour = vec4(vec3(texture(image0, in_uv).r), 1.0);
}
