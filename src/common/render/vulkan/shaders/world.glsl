// The world set: 16 sampled textures of the batch, the 20 immutable world samplers, the wave
// image and the scene copy for refraction. Colours arrive as 0..1 RGBA.
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform texture2D textures[16];
layout(set = 0, binding = 1) uniform sampler samplers[20];
layout(set = 0, binding = 2) uniform sampler2D wave;
layout(set = 0, binding = 3) uniform sampler2D scene_copy;

layout(location = 0) in vec4 in_diffuse;
layout(location = 1) in vec4 in_specular;
layout(location = 2) in vec2 in_uv;
layout(location = 3) flat in uint in_texture;

layout(location = 0) out vec4 out_colour;

// The texture word: slot of the batch's textures in the low 4 bits, sampler above them.
vec4 sample_texture(uint word, vec2 uv) {
  return texture(sampler2D(textures[nonuniformEXT(word & 15u)], samplers[nonuniformEXT(min(word >> 4, 19u))]), uv);
}
