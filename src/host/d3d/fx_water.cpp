// Water store, links, wave fields, refraction and sky formulas, and the shift histogram.
#include "fx_water.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Remembers, by host address, the last pair of wave components written to each 16-bit texel, and
// turns those pairs into wave fields and sample offsets. fx_water_store puts pairs into a fixed
// pool of page records; fx_water_fill, fx_water_alpha_range and fx_water_written find them again
// by the same addresses, so a surface needs no registration before it is written. fx_water_loaded
// ties a texture to a surface holding written texels, and fx_water_surface_freed undoes both links
// and texels. Store, statistics and histogram are globals cleared by one reset; the remaining
// functions work on their arguments alone.
constexpr uint32_t k_words = FX_WATER_PAGE_TEXELS / 64;

// One page of memory: a bit in bits says whether the pair with the same index counts, so a pair
// whose bit is clear must not be read. serial is the store's serial at the latest write and
// decides which record is given up first.
struct page_t {
  uint64_t number;
  uint32_t serial;
  uint64_t bits[k_words];
  float pairs[FX_WATER_PAGE_TEXELS][2];
};

struct store_t {
  page_t pages[FX_WATER_PAGES];
  int32_t used;
  // Unsigned so that a long session wraps instead of overflowing; ages are compared modulo 2^32.
  uint32_t writes;
  uint32_t serial;
  // Index of the record found or taken last, tried first by find_page because neighbouring texels
  // mostly share a page; -1 for none.
  int32_t last;
  fx_water_link_t links[FX_WATER_LINKS];
  int32_t link_count;
};

constexpr double k_none = std::numeric_limits<double>::quiet_NaN();
constexpr fx_water_stats_t k_no_stats = {k_none, k_none, k_none, k_none, 0, 0};

// The initial last of -1 matches what fx_water_reset restores.
store_t g_store = {{}, 0, 0, 0, -1, {}, 0};
fx_water_stats_t g_stats = k_no_stats;
fx_shift_histogram_t g_shifts;

uintptr_t address(const void *p) {
  return reinterpret_cast<uintptr_t>(p);
}

// The record of a page, or -1.
int32_t find_page(uint64_t number) {
  if (g_store.last >= 0 && g_store.last < g_store.used && g_store.pages[g_store.last].number == number) {
    return g_store.last;
  }
  for (int32_t i = 0; i < g_store.used; ++i) {
    if (g_store.pages[i].number == number) {
      g_store.last = i;
      return i;
    }
  }
  return -1;
}

// A record for a new page: a free one, else the least recently written (the first on a tie).
int32_t take_page(uint64_t number) {
  int32_t index;
  if (g_store.used < FX_WATER_PAGES) {
    // Records are handed out in order and used never shrinks except on reset, so the records below
    // used are exactly those in play.
    index = g_store.used++;
  } else {
    index = 0;
    uint32_t oldest = 0;
    for (int32_t i = 0; i < FX_WATER_PAGES; ++i) {
      // Unsigned subtraction keeps the age right across a wrap: serial 5 against a page serial of
      // 4294967290 gives 11.
      const uint32_t age = g_store.serial - g_store.pages[i].serial;
      if (age > oldest) {
        oldest = age;
        index = i;
      }
    }
  }
  page_t &p = g_store.pages[index];
  // A reused record still carries the bits of its old page; without clearing, those texels would
  // appear as written in the new one. The serial also becomes 0, so the caller has to stamp it, as
  // fx_water_store does.
  std::memset(&p, 0, sizeof p);
  p.number = number;
  g_store.last = index;
  return index;
}

bool bit(const page_t &p, uint32_t t) {
  return (p.bits[t / 64] >> (t % 64) & 1) != 0;
}

// The written pair of the texel at an address, or none.
const float *stored_pair(uintptr_t at) {
  const int32_t i = find_page(at / FX_WATER_PAGE_BYTES);
  if (i < 0) return nullptr;
  const page_t &p = g_store.pages[i];
  const uint32_t t = (at / 2) % FX_WATER_PAGE_TEXELS;
  return bit(p, t) ? p.pairs[t] : nullptr;
}

// Calls fn(page, first texel, end texel) for the texels of each page record lying wholly inside
// [from, to).
template <typename Fn>
void each_range(const void *from_p, const void *to_p, Fn fn) {
  const uintptr_t from = address(from_p), to = address(to_p);
  if (from >= to) return;
  for (int32_t i = 0; i < g_store.used; ++i) {
    page_t &p = g_store.pages[i];
    const uintptr_t base = static_cast<uintptr_t>(p.number) * FX_WATER_PAGE_BYTES;
    if (to <= base || from >= base + FX_WATER_PAGE_BYTES) continue;
    // The start rounds up and the end rounds down, so a texel cut by either limit is left out.
    // From base + 3 the first is texel 2, as texel 1 covers bytes 2 and 3; up to base + 5 the end
    // is 2, as texel 2 covers bytes 4 and 5.
    const uint32_t first = from <= base ? 0 : static_cast<uint32_t>((from - base + 1) / 2);
    const uint32_t end = to >= base + FX_WATER_PAGE_BYTES ? uint32_t{FX_WATER_PAGE_TEXELS}
                                                          : static_cast<uint32_t>((to - base) / 2);
    if (first < end) fn(p, first, end);
  }
}

// The last link moves into the gap, so link order is not age order, and a pointer handed out by
// fx_water_link may afterwards show a different link.
void remove_link(int32_t i) {
  g_store.links[i] = g_store.links[--g_store.link_count];
}

void note_extremes(double &lo, double &hi, double v) {
  lo = std::fmin(lo, v);  // fmin and fmax skip NaN on either side
  hi = std::fmax(hi, v);
}

template <typename Texel>
void each_texel(const void *pixels, int32_t pitch, int32_t width, int32_t height, Texel fn) {
  for (int32_t y = 0; y < height; ++y) {
    // Rows are pitch bytes apart while texels are 2 bytes apart, so padding at the end of a row is
    // skipped.
    const uintptr_t row = address(pixels) + static_cast<uintptr_t>(static_cast<int64_t>(y) * pitch);
    for (int32_t x = 0; x < width; ++x) fn(row + 2 * static_cast<uintptr_t>(x), y, x);
  }
}

}  // namespace

extern "C" {

float fx_water_clamp(float v) {
  // std::clamp would hand a NaN straight back, since both of its comparisons fail.
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

void fx_water_store(const void *texel, float x, float y) {
  const uintptr_t at = address(texel);
  const uint64_t number = at / FX_WATER_PAGE_BYTES;
  int32_t i = find_page(number);
  // With all 64 records in use this gives up another page, whose texels then count as unwritten.
  if (i < 0) i = take_page(number);
  page_t &p = g_store.pages[i];
  // Stamping each write, not just the first, is what makes take_page choose the least recently
  // written page.
  p.serial = ++g_store.serial;
  ++g_store.writes;
  const uint32_t t = (at / 2) % FX_WATER_PAGE_TEXELS;
  p.bits[t / 64] |= uint64_t{1} << (t % 64);
  p.pairs[t][0] = fx_water_clamp(x);
  p.pairs[t][1] = fx_water_clamp(y);

  fx_water_stats_t &s = g_stats;
  // The statistics take the values as passed in, while the pairs above hold the clamped ones; a
  // write of 3 is stored as 1 but raises the maximum to 3.
  note_extremes(s.min_x, s.max_x, x);
  note_extremes(s.min_y, s.max_y, y);
  ++s.writes;
  if (x != 0 || y != 0) ++s.nonzero;  // NaN compares unequal to 0
}

uint32_t fx_water_serial(void) {
  return g_store.writes;
}

const fx_water_stats_t *fx_water_raw(void) {
  return &g_stats;
}

double fx_water_abs_max(void) {
  const fx_water_stats_t &s = g_stats;
  double m = 0;
  for (const double v : {s.min_x, s.max_x, s.min_y, s.max_y}) {
    if (!std::isnan(v)) m = std::max(m, std::fabs(v));
  }
  return m;
}

bool fx_water_written(const void *from, const void *to) {
  bool any = false;
  each_range(from, to, [&any](page_t &p, uint32_t first, uint32_t end) {
    // Once a written texel is found, any stays true and the loops for later pages end at once.
    for (uint32_t t = first; t < end && !any; ++t) any = bit(p, t);
  });
  return any;
}

void fx_water_forget(const void *from, const void *to) {
  each_range(from, to, [](page_t &p, uint32_t first, uint32_t end) {
    // Only the bits are cleared. The record keeps its page and serial, so a later write to that
    // page finds it again.
    for (uint32_t t = first; t < end; ++t) p.bits[t / 64] &= ~(uint64_t{1} << (t % 64));
  });
}

void fx_water_reset(void) {
  std::memset(&g_store, 0, sizeof g_store);
  g_store.last = -1;
  // The extremes must go back to NaN: starting from 0, writes of 0.2 and 0.5 would report a
  // minimum of 0.
  g_stats = k_no_stats;
  std::memset(&g_shifts, 0, sizeof g_shifts);
}

// field needs room for 2 x width x height floats and is packed without the pitch's padding. Texels
// never written, forgotten, or lost with a reused page record all come out as (0, 0) and stay out
// of the mean.
void fx_water_fill(const void *pixels, int32_t pitch, int32_t width, int32_t height, float *field,
                   fx_water_fill_stats_t *stats) {
  *stats = {0, 0.0f, 0.0f};
  if (height < 1 || width < 1) return;
  double total = 0;
  float largest = 0;
  uint32_t found = 0;
  each_texel(pixels, pitch, width, height, [&](uintptr_t at, int32_t y, int32_t x) {
    float *out = field + 2 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
    const float *pair = stored_pair(at);
    if (!pair) {
      out[0] = out[1] = 0.0f;
      return;
    }
    out[0] = pair[0];
    out[1] = pair[1];
    const float m = std::max(std::fabs(pair[0]), std::fabs(pair[1]));
    largest = std::max(largest, m);
    total += m;
    ++found;
  });
  if (found) *stats = {found, largest, static_cast<float>(total / found)};
}

bool fx_water_alpha_range(const void *pixels, int32_t pitch, int32_t width, int32_t height, uint32_t *lowest,
                          uint32_t *highest) {
  // These start at the opposite ends of a nibble's range, so the first written texel replaces
  // both.
  uint32_t lo = 15, hi = 0;
  bool any = false;
  each_texel(pixels, pitch, width, height, [&](uintptr_t at, int32_t, int32_t) {
    if (!stored_pair(at)) return;
    uint16_t v;
    // The nibble comes from the surface's current memory, not from the store, so the pixels must
    // still be readable. A value of 0xA123 gives 10.
    std::memcpy(&v, reinterpret_cast<const void *>(at), sizeof v);
    lo = std::min<uint32_t>(lo, v >> 12);
    hi = std::max<uint32_t>(hi, v >> 12);
    any = true;
  });
  *lowest = any ? lo : 0;
  *highest = any ? hi : 0;
  return any;
}

bool fx_water_loaded(uint64_t texture_key, uint64_t surface_key, const void *pixels, int32_t pitch,
                     int32_t width, int32_t height, uint32_t bytes_per_texel) {
  const bool water = bytes_per_texel == 2 && pixels && width > 0 && height > 0 && pitch > 0 &&
                     fx_water_written(pixels, static_cast<const uint8_t *>(pixels) + int64_t{pitch} * height);
  // The old link goes even when the new surface holds no water, so a texture loaded again from
  // elsewhere loses its link. A texture has at most one, hence the break.
  for (int32_t i = 0; i < g_store.link_count; ++i) {
    if (g_store.links[i].texture_key == texture_key) {
      remove_link(i);
      break;
    }
  }
  if (!water) return false;
  // Slot 0 is given up, whichever link sits there; the last link moves into it and the new one
  // takes the freed slot at the end.
  if (g_store.link_count == FX_WATER_LINKS) remove_link(0);
  g_store.links[g_store.link_count++] = {texture_key, surface_key, pixels, pitch, width, height};
  return true;
}

const fx_water_link_t *fx_water_link(uint64_t texture_key) {
  for (int32_t i = 0; i < g_store.link_count; ++i) {
    if (g_store.links[i].texture_key == texture_key) return &g_store.links[i];
  }
  return nullptr;
}

void fx_water_surface_freed(uint64_t key, const void *from, const void *to) {
  // Going downwards matters: remove_link moves the last entry into slot i, and that entry has
  // already been checked. Several links may share one surface key, so the loop runs to the end.
  for (int32_t i = g_store.link_count - 1; i >= 0; --i) {
    if (g_store.links[i].texture_key == key || g_store.links[i].surface_key == key) remove_link(i);
  }
  if (address(from) < address(to)) fx_water_forget(from, to);
}

void fx_water_scene_bounds(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t width, int32_t height,
                           float out[4]) {
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, width);
  y1 = std::min<int64_t>(y1, height);
  if (x0 >= x1 || y0 >= y1) {
    x0 = y0 = 0;
    x1 = width;
    y1 = height;
  }
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // Half a texel inwards gives the centre of the outermost texel: for a box over a full width of
  // 640 the limits are 0.5 / 640 and 639.5 / 640.
  out[0] = (static_cast<float>(x0) + 0.5f) / w;
  out[1] = (static_cast<float>(y0) + 0.5f) / h;
  out[2] = (static_cast<float>(x1) - 0.5f) / w;
  out[3] = (static_cast<float>(y1) - 0.5f) / h;
}

// Finds the largest share t of the offset, at most 1, that stays inside on both axes, and applies
// it to both so the direction is kept. At uv 0.9 with offset 0.2 and bound 0.95, t is 0.25.
void fx_water_refract_uv(const float uv[2], const float offset[2], const float bounds[4], float out[2]) {
  float t = 1.0f;
  for (int k = 0; k < 2; ++k) {
    const float d = offset[k];
    if (d > 0) t = std::min(t, (bounds[k + 2] - uv[k]) / d);
    if (d < 0) t = std::min(t, (bounds[k] - uv[k]) / d);
  }
  // A negative t means uv already lies beyond the bound it is moving towards; it then stays where
  // it is.
  if (t < 0) t = 0;
  out[0] = uv[0] + t * offset[0];
  out[1] = uv[1] + t * offset[1];
}

void fx_water_wave_at(const float *field, int32_t width, int32_t height, float out[2], float u, float v) {
  out[0] = out[1] = 0.0f;
  if (!field || width < 1 || height < 1) return;
  // Coordinates far outside (or NaN) sample the edge; that also keeps floor() in integer range.
  const auto position = [](float t, int32_t size) {
    // Texel centres lie at half positions: with size 4, t = 0.5 gives 1.5, halfway between texels
    // 1 and 2.
    const float p = static_cast<float>(size) * t - 0.5f;
    return p >= -1.0f ? std::min(p, static_cast<float>(size)) : -1.0f;
  };
  const float px = position(u, width), py = position(v, height);
  const float fx0 = std::floor(px), fy0 = std::floor(py);
  const float ax = px - fx0, ay = py - fy0;
  const int32_t x0 = static_cast<int32_t>(fx0), y0 = static_cast<int32_t>(fy0);
  const auto at = [&](int32_t x, int32_t y, int k) {
    // The neighbours at x0 and x0 + 1 may fall outside the field by one; clamping repeats the edge
    // texel there.
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return field[2 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) + k];
  };
  for (int k = 0; k < 2; ++k) {
    const float top = at(x0, y0, k) * (1 - ax) + at(x0 + 1, y0, k) * ax;
    const float bottom = at(x0, y0 + 1, k) * (1 - ax) + at(x0 + 1, y0 + 1, k) * ax;
    out[k] = top * (1 - ay) + bottom * ay;
  }
}

float fx_water_attenuation(float d) {
  if (!(d > 0)) return 0.0f;
  return std::min(d / 0.1f, 1.0f);
}

float fx_water_displacement_px(float a, float b, float d, float scale) {
  return a * b * fx_water_attenuation(d) * scale;
}

// Both outputs are written even when the result is false; for finite inputs they are then zero.
bool fx_water_offset_px(float *out_x, float *out_y, float a, float b, float strength, float d, float scale) {
  const float k = strength * fx_water_attenuation(d) * scale;
  *out_x = a * k;
  *out_y = b * k;
  return d > 0;
}

void fx_water_plan(bool a, bool b, bool c, uint64_t source, uint64_t target, bool copy_valid,
                   uint32_t samples, fx_water_plan_t *out) {
  *out = {0, false, false};
  if (!(a && b && c)) return;
  out->active = 1;
  // An existing copy is reused only while it is valid and source and target are the same.
  out->needs_copy = !copy_valid || source != target;
  out->needs_resolve = out->needs_copy && samples > 1;
}

bool fx_scene_copy_fits(uint32_t width, uint32_t height, uint32_t format, uint32_t copy_width,
                        uint32_t copy_height, uint32_t copy_format) {
  // The zero test keeps an empty copy from matching an empty scene.
  return width == copy_width && height == copy_height && format == copy_format && copy_width != 0 &&
         copy_height != 0;
}

float fx_sky_fog(float distance, float start, float end) {
  if (distance <= start) return 0.0f;
  if (distance >= end) return 1.0f;
  // With numeric inputs this is reached only when start < distance < end, so the divisor is
  // positive. Distance 75 between 50 and 150 gives 0.25.
  return (distance - start) / (end - start);
}

bool fx_sky_usable(float a, float b, float c) {
  const auto finite = [](float v) { return std::fabs(v) <= FLT_MAX; };  // false for NaN and infinities
  return finite(a) && finite(b) && finite(c) && a >= -1 && a <= 2 && b >= -1 && b <= 2;
}

float fx_sky_horizontal(float x, float y, float z) {
  const float flat = x * x + y * y, all = flat + z * z;
  if (all == 0) return 0.0f;
  // The length of the x, y part over the full length: (3, 0, 4) gives 3 / 5 = 0.6.
  return std::sqrt(flat) / std::sqrt(all);
}

void fx_switch_start(fx_switch_t *sw, bool on) {
  sw->start = sw->current = on ? 1 : 0;
}

bool fx_switch_set(fx_switch_t *sw, bool on) {
  const uint32_t v = on ? 1 : 0;
  if (sw->current == v) return false;
  sw->current = v;
  return true;
}

fx_shift_histogram_t *fx_water_shifts(void) {
  return &g_shifts;
}

void fx_shift_add(fx_shift_histogram_t *h, double value, double weight, double a, double b) {
  // The negated tests also turn away NaN, which would otherwise spoil the totals for good.
  if (!(weight > 0) || !(value >= 0)) return;
  // Compare before converting: a value of 1024 or more (infinity too) would not fit the bins, and
  // converting it to an integer would be undefined.
  constexpr size_t last = FX_SHIFT_BINS - 1;
  // A value of 2.6 goes to bin 10, which covers 2.5 up to 2.75.
  const size_t bin = value >= 1024.0 ? last : static_cast<size_t>(std::floor(4 * value));
  h->bins[bin] += weight;
  h->total += weight;
  h->sum += weight * value;
  // On a tie the first value keeps its a and b.
  if (value > h->largest) {
    h->largest = value;
    h->largest_a = a;
    h->largest_b = b;
  }
}

double fx_shift_mean(const fx_shift_histogram_t *h) {
  return h->total > 0 ? h->sum / h->total : 0.0;
}

// The result is the upper edge of a bin, not an exact value. With weight 1 in bin 3 and 3 in bin
// 10, q = 0.5 makes the goal 2, which bin 10 reaches, giving 2.75. An empty histogram gives 0.
double fx_shift_percentile(const fx_shift_histogram_t *h, double q) {
  const double goal = q * h->total;
  double cumulative = 0;
  for (size_t i = 0; i < FX_SHIFT_BINS; ++i) {
    cumulative += h->bins[i];
    // The weight test matters for q = 0, where the goal of 0 would be met by an empty first bin.
    if (cumulative >= goal && h->bins[i] > 0) return static_cast<double>(i + 1) * 0.25;
  }
  return 0.0;
}

}  // extern "C"
