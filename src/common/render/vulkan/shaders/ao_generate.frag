#version 450
// Screen-space ambient occlusion from the linear depth (binding 0). Constants: pc.v[2] radius
// in view units, intensity, contrast exponent, largest darkening; pc.v[3].yzw the angle bias,
// the largest sampling radius in pixels and the distance where occlusion has faded out;
// pc.v[4] the horizontal and vertical view tangents and the texel size; pc.v[5].x the samples.
#include "quad.glsl"
#include "ao.glsl"

vec3 view_position(vec2 uv, float depth) {
  return vec3((uv * 2.0 - 1.0) * pc.v[4].xy * depth, depth);
}

float depth_at(vec2 uv) { return texture(image0, uv).r; }

// The neighbour on the side whose depth is closer, so an edge does not bend the normal.
vec3 tangent_along(vec2 uv, vec3 centre, vec2 step) {
  const vec3 ahead = view_position(uv + step, depth_at(uv + step));
  const vec3 behind = view_position(uv - step, depth_at(uv - step));
  return abs(ahead.z - centre.z) < abs(centre.z - behind.z) ? ahead - centre : centre - behind;
}

void main() {
  const float depth = depth_at(in_uv);
  if (ao_is_empty(depth)) {
    out_colour = vec4(1.0);
    return;
  }
  const vec2 texel = pc.v[4].zw;
  const vec3 centre = view_position(in_uv, depth);
  vec3 normal = normalize(cross(tangent_along(in_uv, centre, vec2(texel.x, 0.0)),
                                tangent_along(in_uv, centre, vec2(0.0, texel.y))));
  if (dot(normal, centre) > 0.0) normal = -normal;

  const float radius = pc.v[2].x;
  const vec2 reach = min(radius / (2.0 * pc.v[4].xy * depth), pc.v[3].z * texel);
  const int count = max(int(pc.v[5].x), 1);
  // A per-pixel turn of the spiral, so neighbours sample differently and the blur evens them.
  const float turn = fract(sin(dot(gl_FragCoord.xy, vec2(12.9898, 78.233))) * 43758.5453) * 6.2831853;
  float occlusion = 0.0;
  for (int i = 0; i < count; ++i) {
    const float along = (float(i) + 0.5) / float(count);
    const float angle = along * 43.982297 + turn;  // seven turns
    const vec2 uv = in_uv + reach * along * vec2(cos(angle), sin(angle));
    const float sample_depth = depth_at(uv);
    if (ao_is_empty(sample_depth)) continue;
    const vec3 towards = view_position(uv, sample_depth) - centre;
    const float distance2 = dot(towards, towards);
    const float falloff = max(1.0 - distance2 / (radius * radius), 0.0);
    occlusion += max(dot(towards, normal) * inversesqrt(distance2 + 1e-6) - pc.v[3].y, 0.0) * falloff;
  }
  float ao = clamp(1.0 - pc.v[2].y * occlusion / float(count), 0.0, 1.0);
  ao = pow(ao, pc.v[2].z);
  ao = mix(ao, 1.0, smoothstep(pc.v[3].w * 0.5, pc.v[3].w, depth));
  out_colour = vec4(max(ao, 1.0 - pc.v[2].w));
}
