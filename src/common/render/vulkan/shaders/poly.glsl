// The polygon path: one 656-byte polygon record per draw (its dynamic offset) and the four
// storage buffers the caller uploaded once. Colour words are ARGB (B, G, R, A in memory).
layout(set = 0, binding = 0, std140) uniform Polygon {
  vec4 tint;
  uvec4 texture_info;  // word offset into the texels, width, height, flags
  uvec4 tables;        // word offsets of the palette, the shade colour and the normal map
  vec4 light;          // towards the light, and the ambient part
  uvec4 reserved[5];
  uvec4 vertices[32];  // two a row: position as two snorm16, coordinates as two half floats
} polygon;

layout(set = 0, binding = 1, std430) readonly buffer Texels { uint data[]; } texels;
layout(set = 0, binding = 2, std430) readonly buffer Palettes { uint data[]; } palettes;
layout(set = 0, binding = 3, std430) readonly buffer Shades { uint data[]; } shades;
layout(set = 0, binding = 4, std430) readonly buffer Normals { uint data[]; } normals;

const uint k_paletted = 1u, k_clamp = 2u, k_shaded = 4u;

vec4 colour_word(uint word) {
  return unpackUnorm4x8(word).zyxw;
}

// The texel index of the coordinates, repeated or clamped.
uint texel_index(vec2 uv) {
  const ivec2 size = ivec2(polygon.texture_info.yz);
  ivec2 p = ivec2(floor(uv * vec2(size)));
  p = (polygon.texture_info.w & k_clamp) != 0u ? clamp(p, ivec2(0), size - 1) : ((p % size) + size) % size;
  return uint(p.y) * uint(size.x) + uint(p.x);
}

// The polygon's colour at the coordinates: texel (or palette entry) times tint, times the shade.
vec4 surface(vec2 uv, out uint index) {
  index = 0u;
  vec4 c = vec4(1.0);
  if (polygon.texture_info.y != 0u && polygon.texture_info.z != 0u) {
    index = texel_index(uv);
    if ((polygon.texture_info.w & k_paletted) != 0u) {
      const uint word = texels.data[min(polygon.texture_info.x + index / 4u, uint(texels.data.length()) - 1u)];
      const uint entry = (word >> (8u * (index % 4u))) & 255u;
      c = colour_word(palettes.data[min(polygon.tables.x + entry, uint(palettes.data.length()) - 1u)]);
    } else {
      c = colour_word(texels.data[min(polygon.texture_info.x + index, uint(texels.data.length()) - 1u)]);
    }
  }
  c *= polygon.tint;
  if ((polygon.texture_info.w & k_shaded) != 0u)
    c *= colour_word(shades.data[min(polygon.tables.y, uint(shades.data.length()) - 1u)]);
  return c;
}
