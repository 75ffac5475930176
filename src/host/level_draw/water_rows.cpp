// Water rows, column by column, as the game's routine does them: the same frame words, the same
// x87 rounding of the colour index, the same registers and flags at the end.
#include "water_rows.h"

#include <math.h>
#include <string.h>

#include "dvh_edition.h"

namespace {

constexpr uint32_t kSlotRows = 146;
constexpr uint32_t kSlotInverseSqrt = 277;
constexpr uint32_t kSlotBias = 346;
constexpr uint32_t kSlotScale = 347;
constexpr uint32_t kSlotColours = 348;

lx_native_fn g_original = nullptr;
water_observer_fn g_observer = nullptr;

float rdf(uint32_t a) {
  uint32_t u = vz_rd32(a);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
void wrf(uint32_t a, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  vz_wr32(a, u);
}
uint32_t bits(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
float from_bits(uint32_t u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// Rounds as the x87 rounding control rc (0 nearest-even, 1 down, 2 up, 3 toward zero) without a
// library call per texel: adding and taking away 1.5 x 2^52 leaves x rounded to the nearest
// even integer; beyond 2^51 every double is already integral.
double round_rc(double x, uint32_t rc) {
  if (!(fabs(x) < 2251799813685248.0)) return x;
  const double magic = 6755399441055744.0;
  double n = (x + magic) - magic;
  switch (rc) {
    case 0:
      return n;
    case 1:
      return n > x ? n - 1.0 : n;
    case 2:
      return n < x ? n + 1.0 : n;
    default:
      if (x >= 0.0) return n > x ? n - 1.0 : n;
      return n < x ? n + 1.0 : n;
  }
}

struct Row {
  uint32_t h, h_next, dest, colours, inverse_sqrt;
  float m, w, nn, wv, nv, bias, scale;
};
struct Last {
  uint32_t k, pixel;
  float q, r, c;
};

// The columns first .. end - 1 from a = U - first x M. Guest memory is reached from one base
// loaded here, which the texel stores cannot change, with the guest's 32-bit address arithmetic;
// the rounding mode and the observer are fixed for a row, so each has its own loop.
template <uint32_t rc, bool observed>
int32_t columns(const Row &row, int32_t i, int32_t end, double a, Last *last) {
  uint8_t *const base = g_mem_base;
  const water_observer_fn observer = g_observer;
  auto f32 = [base](uint32_t at) {
    float f;
    memcpy(&f, base + at, 4);
    return f;
  };
  const float w = row.w, nn = row.nn, wv = row.wv, nv = row.nv, bias = row.bias, scale = row.scale;
  const double m = row.m;
  uint32_t k = 0, pixel = 0;
  float q = 0.0f, r = 0.0f, c = 0.0f;
  for (; i < end; ++i, a -= m) {
    const uint32_t at = row.h + 4 * static_cast<uint32_t>(i);
    const double hi = f32(at);
    const double d1 = hi - f32(at + 4);
    const double d2 = hi - f32(row.h_next + 4 * static_cast<uint32_t>(i));
    q = static_cast<float>((d2 * d2 + d1 * d1 + nn) * (a * a + wv));
    const uint32_t qb = bits(q);
    uint32_t mantissa;
    memcpy(&mantissa, base + static_cast<uint32_t>(row.inverse_sqrt + ((qb >> 10) & 0x3FFC)), 4);
    r = from_bits(mantissa | ((0x5F000000u - ((qb >> 1) & 0x3FC00000u)) & 0x7F800000u));
    c = static_cast<float>((w * d2 + a * d1 + nv) * r);
    if (fabsf(c) > 1.0f) c = copysignf(1.0f, c);
    const double index = round_rc((static_cast<double>(c) + bias) * scale, rc);
    k = index >= -2147483648.0 && index < 2147483648.0 ? static_cast<uint32_t>(static_cast<int32_t>(index))
                                                       : 0x80000000u;
    uint16_t texel_value;
    memcpy(&texel_value, base + static_cast<uint32_t>(row.colours + 2 * (k == 0x80000000u ? 0 : k)), 2);
    pixel = texel_value;
    const uint32_t texel = row.dest + 2 * static_cast<uint32_t>(i) - 2;
    memcpy(base + texel, &texel_value, 2);
    if (observed) observer(base + texel, static_cast<float>(d1), static_cast<float>(d2));
  }
  *last = {k, pixel, q, r, c};
  return i;
}

using Columns = int32_t (*)(const Row &, int32_t, int32_t, double, Last *);
constexpr Columns kColumns[2][4] = {
    {columns<0, false>, columns<1, false>, columns<2, false>, columns<3, false>},
    {columns<0, true>, columns<1, true>, columns<2, true>, columns<3, true>}};

}  // namespace

extern "C" void water_rows_set(lx_native_fn original, water_observer_fn observer) {
  g_original = original;
  g_observer = observer;
}

extern "C" void water_rows(void) {
  if (g_alias_entry && g_original) {
    g_original();
    return;
  }
  g_cur_func = dvh_gva[kSlotRows];
  const uint32_t esp = g_esp;
  vz_wr32(esp - 4, g_ebp);
  vz_wr32(esp - 0x48, g_ebx);
  vz_wr32(esp - 0x4C, g_esi);
  vz_wr32(esp - 0x50, g_edi);

  const uint32_t d = vz_rd32(g_ecx);
  const uint32_t dest = vz_rd32(esp + 8), row = vz_rd32(esp + 12);
  const float u = rdf(esp + 16), w = rdf(esp + 20), v = rdf(esp + 24);
  const uint32_t spans = vz_rd32(d + 0x98);
  const int32_t width = static_cast<int32_t>(vz_rd32(d + 0x38));
  const uint32_t distance = vz_rd32(d + 0x3C);
  const uint32_t heights = vz_rd32(d + 0x44);
  const uint32_t stride = vz_rd32(d + 0x50);
  const float m = rdf(d + 0x2C), n = rdf(d + 0x18);
  const float bias = rdf(dvh_gva[kSlotBias]), scale = rdf(dvh_gva[kSlotScale]);
  const uint32_t colours = vz_rd32(dvh_gva[kSlotColours]);
  const uint32_t inverse_sqrt = dvh_gva[kSlotInverseSqrt];

  int32_t first = static_cast<int32_t>(vz_rd32(spans + row * 8)) - 4;
  if (first < 1) first = 1;
  int32_t end = static_cast<int32_t>(vz_rd32(spans + row * 8 + 4)) + 4;
  if (end > width - 2) end = width - 2;
  vz_wr32(esp + 8, static_cast<uint32_t>(first));
  vz_wr32(esp + 12, static_cast<uint32_t>(end));
  const uint32_t h = heights + row * stride * 4;
  const uint32_t h_next = h + 4 * distance;

  const float wv = static_cast<float>(static_cast<double>(w) * w + static_cast<double>(v) * v);
  const float nn = static_cast<float>(static_cast<double>(n) * n);
  const float nv = static_cast<float>(static_cast<double>(n) * v);
  vz_wr32(esp - 0x24, h);
  vz_wr32(esp - 0x28, distance);
  wrf(esp - 0x18, m);
  wrf(esp - 0x14, n);
  wrf(esp - 0x10, bias);
  wrf(esp - 8, scale);
  vz_wr32(esp - 0x1C, colours);
  vz_wr32(esp - 0x20, dest - 2);
  wrf(esp - 0xC, 1.0f);
  wrf(esp - 0x44, wv);
  wrf(esp - 0x40, nn);
  wrf(esp - 0x3C, nv);

  // The frame words of q, r, c and k are written once after the loop: each column overwrites
  // them, and nothing reads them in between, so the guest state left is the same.
  const Row each{h, h_next, dest, colours, inverse_sqrt, m, w, nn, wv, nv, bias, scale};
  Last last{};
  const double a = static_cast<double>(u) - static_cast<double>(first) * m;
  const int32_t i = kColumns[g_observer != nullptr][(g_fpu_cw >> 10) & 3](each, first, end, a, &last);
  const uint32_t k = last.k, pixel = last.pixel;
  const float q = last.q, r = last.r, c = last.c;
  if (first < end) {
    wrf(esp - 0x38, q);
    wrf(esp - 0x34, r);
    wrf(esp - 0x30, c);
    vz_wr32(esp - 0x2C, k);
  }

  if (first < end) {
    g_eax = (k & 0xFFFF0000u) | pixel;
    g_ecx = static_cast<uint32_t>(i);
    g_edx = h_next;
  } else {
    g_eax = bits(bias);
    g_ecx = static_cast<uint32_t>(first);
    g_edx = static_cast<uint32_t>(end);
  }
  // The last comparison: the next column (or the first, for an empty span) against the end.
  g_flag_k = LX_FLAGS_SUB + 1;
  g_flag_a = static_cast<uint32_t>(i);
  g_flag_b = static_cast<uint32_t>(end);
  g_flag_cf = static_cast<uint32_t>(i) < static_cast<uint32_t>(end);
  g_ebp = vz_rd32(esp - 4);
  g_ebx = vz_rd32(esp - 0x48);
  g_esi = vz_rd32(esp - 0x4C);
  g_edi = vz_rd32(esp - 0x50);
  g_esp = esp + 40;
}
