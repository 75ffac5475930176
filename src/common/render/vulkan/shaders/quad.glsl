// The quad set: binding 0 the picture, binding 1 the gamma ramp or a second input, binding 2 a
// third input. Constants: pc.v[0] the corners, pc.v[1] the texture rectangle (quad.vert),
// pc.v[2] a colour scale for the copies; the ambient-occlusion steps use the rest.
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D image0;
layout(set = 0, binding = 1) uniform sampler2D image1;
layout(set = 0, binding = 2) uniform sampler2D image2;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;
