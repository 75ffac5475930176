#version 450
// Interface draw lists: position, texture coordinates, colour; 16 bytes of scale and offset.
layout(push_constant) uniform Transform {
  vec2 scale;
  vec2 offset;
} transform;

layout(location = 0) in vec2 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;

layout(location = 0) out vec2 out_uv;
layout(location = 1) out vec4 out_colour;

void main() {
  gl_Position = vec4(in_position * transform.scale + transform.offset, 0.0, 1.0);
  out_uv = in_uv;
  out_colour = in_colour;
}
