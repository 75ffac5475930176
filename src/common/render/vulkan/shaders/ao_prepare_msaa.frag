#version 450
// The multisampled depth: the nearest of the first two samples, so edges keep their front.
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2DMS depth_samples;
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

#include "ao_prepare_common.glsl"

void main() {
  const ivec2 texel = ivec2(gl_FragCoord.xy);
  const float z = min(texelFetch(depth_samples, texel, 0).r, texelFetch(depth_samples, texel, 1).r);
  out_colour = vec4(view_depth(z), 0.0, 0.0, 1.0);
}
