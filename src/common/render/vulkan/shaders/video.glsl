// The video set: source picture, colour table, previous result, glow target, gamma ramp; the
// 112 draw constants reach the fragment stage only.
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1) uniform sampler2D colour_table;
layout(set = 0, binding = 2) uniform sampler2D previous;
layout(set = 0, binding = 3) uniform sampler2D glow;
layout(set = 0, binding = 4) uniform sampler2D gamma_ramp;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;
