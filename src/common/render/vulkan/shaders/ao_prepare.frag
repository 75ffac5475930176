#version 450
#include "quad.glsl"
#include "ao_prepare_common.glsl"

void main() {
  out_colour = vec4(view_depth(texelFetch(image0, ivec2(gl_FragCoord.xy), 0).r), 0.0, 0.0, 1.0);
}
