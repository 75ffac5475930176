// Small numeric helpers the painter's files share.
#pragma once

#include <stdint.h>

#include <cmath>

namespace fe {

inline double smooth(double t) {
  return t * t * (3 - 2 * t);
}
inline double smooth01(double t) {
  return t < 0 ? 0 : t > 1 ? 1 : smooth(t);
}
inline double clamp01(double t) {
  return t < 0 ? 0 : t > 1 ? 1 : t;
}
// round(v) of the painter: floor(v + 0.5).
inline double rnd(double v) {
  return std::floor(v + 0.5);
}
// A 0xRRGGBB colour as three floats in 0..1.
inline void rgb_of(uint32_t c, float out[3]) {
  out[0] = float((c >> 16) & 255) / 255.f, out[1] = float((c >> 8) & 255) / 255.f,
  out[2] = float(c & 255) / 255.f;
}

}  // namespace fe
