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

// Every vertex of a recorded draw carries the same word, so the indices are uniform per draw.
vec4 sample_texture(uint word, vec2 uv) {
  if (!is_textured(word)) return vec4(1.0);
  const uint slot = (word >> 16) & 15u;
  const uint sampler_index = min((word >> 24) & 31u, 19u);
  return texture(sampler2DArray(textures[slot], samplers[sampler_index]), vec3(uv, float(word & 0xFFFFu)));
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
vec4 finish_colour(vec4 colour) {
  const uint flags = floatBitsToUint(pc.v[1].x);
  // A colour-keyed texel is never drawn.
  if ((in_texture & 0x400000u) != 0u && colour.a == 0.0) discard;
  if ((flags & k_flag_specular) != 0u) colour.rgb = min(colour.rgb + in_specular.rgb, vec3(1.0));
  if ((flags & k_flag_alpha_test) != 0u && !compare_passes(floatBitsToUint(pc.v[1].z), colour.a, pc.v[2].w))
    discard;
  if ((flags & k_flag_fog) != 0u) colour.rgb = mix(pc.v[2].rgb, colour.rgb, clamp(in_specular.a, 0.0, 1.0));
  return colour;
}
