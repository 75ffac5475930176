// The world set: 16 sampled textures of the batch, the 20 immutable world samplers, the wave
// image and the scene copy for refraction. Colours arrive as 0..1 RGBA.
#include "draw_constants.glsl"

layout(set = 0, binding = 0) uniform texture2DArray textures[16];
layout(set = 0, binding = 1) uniform sampler samplers[20];
layout(set = 0, binding = 2) uniform sampler2D wave;
layout(set = 0, binding = 3) uniform sampler2D scene_copy;

layout(location = 0) in vec4 in_diffuse;
layout(location = 1) in vec4 in_specular;
layout(location = 2) in vec2 in_uv;
layout(location = 3) flat in uint in_texture;

layout(location = 0) out vec4 out_colour;

// Draw flags (pc.v[1].x).
const uint k_flag_alpha_test = 0x8u;
const uint k_flag_fog = 0x10u;
const uint k_flag_specular = 0x20u;

// The texture word: layer in bits 0-15, batch slot in bits 16-19, textured bit 20, sampler
// (class x 4 + address bits) in bits 24-28. An untextured word samples nothing: opaque white.
bool is_textured(uint word) { return (word & 0x100000u) != 0u; }

// Every index into the texture and sampler arrays is a constant, so no indexing feature is
// needed: the texture word is flat per primitive, so the four fragments of a quad take the same
// branches and the implicit derivatives hold.
vec4 sample_with(texture2DArray t, uint sampler_index, vec3 at) {
  switch (sampler_index) {
    case 0u: return texture(sampler2DArray(t, samplers[0]), at);
    case 1u: return texture(sampler2DArray(t, samplers[1]), at);
    case 2u: return texture(sampler2DArray(t, samplers[2]), at);
    case 3u: return texture(sampler2DArray(t, samplers[3]), at);
    case 4u: return texture(sampler2DArray(t, samplers[4]), at);
    case 5u: return texture(sampler2DArray(t, samplers[5]), at);
    case 6u: return texture(sampler2DArray(t, samplers[6]), at);
    case 7u: return texture(sampler2DArray(t, samplers[7]), at);
    case 8u: return texture(sampler2DArray(t, samplers[8]), at);
    case 9u: return texture(sampler2DArray(t, samplers[9]), at);
    case 10u: return texture(sampler2DArray(t, samplers[10]), at);
    case 11u: return texture(sampler2DArray(t, samplers[11]), at);
    case 12u: return texture(sampler2DArray(t, samplers[12]), at);
    case 13u: return texture(sampler2DArray(t, samplers[13]), at);
    case 14u: return texture(sampler2DArray(t, samplers[14]), at);
    case 15u: return texture(sampler2DArray(t, samplers[15]), at);
    case 16u: return texture(sampler2DArray(t, samplers[16]), at);
    case 17u: return texture(sampler2DArray(t, samplers[17]), at);
    case 18u: return texture(sampler2DArray(t, samplers[18]), at);
    default: return texture(sampler2DArray(t, samplers[19]), at);
  }
}

// One texel of the batch texture the word names: slot in bits 16-19, sampler in bits 24-28,
// layer in bits 0-15.
vec4 sample_batch_texture(uint word, vec2 uv) {
  const uint sampler_index = (word >> 24) & 31u;
  const vec3 at = vec3(uv, float(word & 0xFFFFu));
  switch ((word >> 16) & 15u) {
    case 0u: return sample_with(textures[0], sampler_index, at);
    case 1u: return sample_with(textures[1], sampler_index, at);
    case 2u: return sample_with(textures[2], sampler_index, at);
    case 3u: return sample_with(textures[3], sampler_index, at);
    case 4u: return sample_with(textures[4], sampler_index, at);
    case 5u: return sample_with(textures[5], sampler_index, at);
    case 6u: return sample_with(textures[6], sampler_index, at);
    case 7u: return sample_with(textures[7], sampler_index, at);
    case 8u: return sample_with(textures[8], sampler_index, at);
    case 9u: return sample_with(textures[9], sampler_index, at);
    case 10u: return sample_with(textures[10], sampler_index, at);
    case 11u: return sample_with(textures[11], sampler_index, at);
    case 12u: return sample_with(textures[12], sampler_index, at);
    case 13u: return sample_with(textures[13], sampler_index, at);
    case 14u: return sample_with(textures[14], sampler_index, at);
    default: return sample_with(textures[15], sampler_index, at);
  }
}

vec4 sample_texture(uint word, vec2 uv) {
  if (!is_textured(word)) return vec4(1.0);
  return sample_batch_texture(word, uv);
}

// Direct3D compare functions 1..8 (never .. always) of a value against a reference.
bool compare_passes(uint func, float value, float reference) {
  switch (func) {
    case 1u: return false;
    case 2u: return value < reference;
    case 3u: return value == reference;
    case 4u: return value <= reference;
    case 5u: return value > reference;
    case 6u: return value != reference;
    case 7u: return value >= reference;
    default: return true;
  }
}

// Direct3D's texture blend (pc.v[1].y) of a texel and the diffuse colour; the texel's alpha
// counts only when the texture may be transparent (bit 21).
vec4 texture_blend(uint word, vec4 texel, vec4 diffuse) {
  if (!is_textured(word)) return diffuse;
  // A colour-keyed texel is never drawn, whatever alpha the blend below gives the fragment (a
  // texture without alpha takes the diffuse alpha).
  if ((word & 0x400000u) != 0u && texel.a == 0.0) discard;
  const float ta = (word & 0x200000u) != 0u ? texel.a : 1.0;
  const bool mask = ta > 0.5;
  switch (floatBitsToUint(pc.v[1].y)) {
    case 1u:  // decal
    case 7u:  // copy
      return vec4(texel.rgb, ta);
    case 3u:  // decal alpha
      return vec4(min(texel.rgb * ta + diffuse.rgb * (1.0 - ta), vec3(1.0)), diffuse.a);
    case 4u:  // modulate alpha
      return vec4(texel.rgb * diffuse.rgb, ta * diffuse.a);
    case 5u:  // decal mask
      return vec4(mask ? texel.rgb : diffuse.rgb, diffuse.a);
    case 6u:  // modulate mask
      return vec4(mask ? texel.rgb * diffuse.rgb : diffuse.rgb, diffuse.a);
    case 8u:  // add
      return vec4(min(texel.rgb + diffuse.rgb, vec3(1.0)), diffuse.a);
    default:  // modulate
      return vec4(texel.rgb * diffuse.rgb, (word & 0x200000u) != 0u ? ta : diffuse.a);
  }
}

// The fixed-function tail every world pass shares: specular add, alpha test, vertex fog (the
// specular alpha is the fog factor, 1 no fog).
vec4 finish_lit_colour(vec4 colour, bool add_specular) {
  const uint flags = floatBitsToUint(pc.v[1].x);
  if (add_specular && (flags & k_flag_specular) != 0u) colour.rgb = min(colour.rgb + in_specular.rgb, vec3(1.0));
  if ((flags & k_flag_alpha_test) != 0u && !compare_passes(floatBitsToUint(pc.v[1].z), colour.a, pc.v[2].w))
    discard;
  if ((flags & k_flag_fog) != 0u) colour.rgb = mix(pc.v[2].rgb, colour.rgb, clamp(in_specular.a, 0.0, 1.0));
  return colour;
}

vec4 finish_colour(vec4 colour) {
  return finish_lit_colour(colour, true);
}
