// The quad set: three combined images (picture, second picture or gamma ramp, third input).
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D image0;
layout(set = 0, binding = 1) uniform sampler2D image1;
layout(set = 0, binding = 2) uniform sampler2D image2;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;
