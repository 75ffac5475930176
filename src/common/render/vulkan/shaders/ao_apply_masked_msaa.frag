#version 450
// As ao_apply_masked.frag over a multisampled stencil (its first sample).
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D occlusion;
layout(set = 0, binding = 1) uniform usampler2DMS stencil;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

void main() {
  const bool marked = texelFetch(stencil, ivec2(gl_FragCoord.xy), 0).r != 0u;
  out_colour = vec4(vec3(marked ? 1.0 : texture(occlusion, in_uv).r), 1.0);
}
