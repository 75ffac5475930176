// The video set (source values, colour table, previous result, glow, gamma ramp) and the 112
// bytes of video constants, which reach the fragment stage only.
layout(set = 0, binding = 0) uniform usampler2D source;
layout(set = 0, binding = 1) uniform sampler2D colour_table;
layout(set = 0, binding = 2) uniform sampler2D previous;
layout(set = 0, binding = 3) uniform sampler2D glow;
layout(set = 0, binding = 4) uniform sampler2D gamma_ramp;

layout(push_constant) uniform VideoConstants {
  ivec4 size;     // width, source rows, height, border colour (ARGB bits)
  vec2 strength;  // glow, smoothing
  float fade;     // towards black
  int gamma;      // the ramp is not the identity
  vec4 rect;      // the picture's rectangle x, y, width, height on `screen`
  vec2 screen;
  float block;    // the deblocking block size
  float glow_on;
  vec4 k0;        // 16/255 step threshold, 0.5 edge blend, 0.12 smoothing weight, 28/255 glow knee
  vec4 k1;        // 12/255, 32/255, 4/255, 10/255
  int filtered;   // the final pass scales bilinearly
} vc;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_colour;

// A pixel of the previous result, clamped to the picture.
vec3 previous_at(ivec2 p) {
  return texelFetch(previous, clamp(p, ivec2(0), ivec2(vc.size.x, vc.size.z) - 1), 0).rgb;
}

// One deblocking step along `axis`: a pixel beside a block edge moves towards its neighbour
// across it when the step is small enough to be an artefact of the coding, not an edge of the
// picture.
vec4 deblock(ivec2 axis) {
  const ivec2 p = ivec2(gl_FragCoord.xy);
  const vec3 c = previous_at(p);
  const int block = vc.block >= 2.0 ? int(vc.block) : 8;
  const int along = axis.x != 0 ? p.x : p.y;
  const int extent = axis.x != 0 ? vc.size.x : vc.size.z;
  const int inside = along % block;
  const int step = inside == block - 1 ? 1 : inside == 0 ? -1 : 0;
  if (step == 0 || along + step < 0 || along + step >= extent) return vec4(c, 1.0);
  const vec3 n = previous_at(p + axis * step);
  const vec3 d = abs(c - n);
  if (max(d.r, max(d.g, d.b)) > vc.k0.x) return vec4(c, 1.0);
  return vec4(mix(c, n, vc.k0.y * 0.5), 1.0);
}
