// Floating point on the guest's x87 rings, the control word, and the random numbers.
#include <cmath>
#include <cstring>

#include "lx_contract.h"
#include "msvcrt_internal.h"

namespace {

// Computes the guest's math calls, keeps its floating-point control word and steps its random
// seed. The _CI functions and _ftol pop their operands from the x87 stack, while floor and _finite
// read a double from two argument words. A double result is pushed back on the stack and the
// integer return is then just 0. The control word and the seed last between calls until
// msvcrt_core_reset restores them, which start-up does for each run.
constexpr uint32_t kInitialControlWord = 0x9001F;
// Held in the runtime's own bit layout; msvcrt_x87_control_word translates it for the x87.
uint32_t s_cw = kInitialControlWord;
uint32_t s_rand_seed = 1;

double arg_double(const uint32_t *args) {
  // The low word comes first: 1.0 arrives as args[0] = 0 and args[1] = 0x3FF00000.
  const uint64_t bits = static_cast<uint64_t>(args[0]) | (static_cast<uint64_t>(args[1]) << 32);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Pops one operand, pushes f of it.
uint64_t unary(double (*f)(double)) {
  const double x = vozeva_fpop();
  vozeva_fpush(f(x));
  return 0;
}

}  // namespace

void msvcrt_core_reset() {
  s_cw = kInitialControlWord;
  s_rand_seed = 1;
}

extern "C" {

uint32_t msvcrt_control_word(void) {
  return s_cw;
}

// The initial 0x9001F sets all six exception masks (0x3F), 53-bit precision (0x200) and round to
// nearest (0), giving 0x23F.
uint16_t msvcrt_x87_control_word(uint32_t w) {
  uint16_t x = 0;
  if (w & 0x10) x |= 0x01;     // invalid
  if (w & 0x80000) x |= 0x02;  // denormal
  if (w & 0x08) x |= 0x04;     // zero divide
  if (w & 0x04) x |= 0x08;     // overflow
  if (w & 0x02) x |= 0x10;     // underflow
  if (w & 0x01) x |= 0x20;     // inexact
  switch (w & 0x30000) {
    case 0:
      x |= 0x300;
      break;
    case 0x10000:
      x |= 0x200;
      break;
    default:
      break;  // 24-bit
  }
  // Rounding: 0x100 is down, 0x200 up, 0x300 toward zero; 0 stays at nearest.
  switch (w & 0x300) {
    case 0x100:
      x |= 0x400;
      break;
    case 0x200:
      x |= 0x800;
      break;
    case 0x300:
      x |= 0xC00;
      break;
    default:
      break;
  }
  return x;
}

uint64_t m__controlfp(const uint32_t *args, void *) {
  const uint32_t value = args[0], mask = args[1];
  // A zero mask only queries. Value 0x300 with mask 0x300 turns 0x9001F into 0x9031F and leaves
  // the other bits alone.
  if (mask) s_cw = (value & mask) | (s_cw & ~mask);
  g_fpu_cw = msvcrt_x87_control_word(s_cw);
  return s_cw;
}

// The limit is the largest finite double; infinity exceeds it and NaN fails every comparison, so
// both give 0.
uint64_t m__finite(const uint32_t *args, void *) {
  return std::fabs(arg_double(args)) <= 1.7976931348623157e308 ? 1 : 0;
}

uint64_t m_floor(const uint32_t *args, void *) {
  const double x = arg_double(args);
  // Large magnitudes are already integral; infinities, NaN and the sign of zero pass unchanged.
  vozeva_fpush(std::fabs(x) >= 4503599627370496.0 || std::isnan(x) ? x : std::floor(x));
  return 0;
}

uint64_t m__ftol(const uint32_t *, void *) {
  // An integer loaded as one keeps its exact value, as fistp of the same slot would.
  const int64_t shadow = *g_sti64p;
  const double v = vozeva_fpop();
  int64_t result;
  // 9007199254740993 rounds to 9007199254740992 as a double; the shadow still matches after the
  // same rounding, so the exact integer is returned.
  if (shadow != 0 && static_cast<double>(shadow) == v)
    result = shadow;
  else if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    result = INT64_MIN;
  else
    result = static_cast<int64_t>(v);  // truncates toward zero
  const uint64_t bits = static_cast<uint64_t>(result);
  return hle_result(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
}

uint64_t m__CIsqrt(const uint32_t *, void *) {
  return unary([](double x) { return std::sqrt(x); });
}
uint64_t m__CIsin(const uint32_t *, void *) {
  return unary([](double x) { return std::sin(x); });
}
uint64_t m__CIcos(const uint32_t *, void *) {
  return unary([](double x) { return std::cos(x); });
}
uint64_t m__CIasin(const uint32_t *, void *) {
  return unary([](double x) { return std::asin(x); });
}
uint64_t m__CIacos(const uint32_t *, void *) {
  return unary([](double x) { return std::acos(x); });
}
uint64_t m__CIexp(const uint32_t *, void *) {
  return unary([](double x) { return std::exp(x); });
}

// The exponent was pushed last, so it comes off first.
uint64_t m__CIpow(const uint32_t *, void *) {
  const double y = vozeva_fpop();
  const double x = vozeva_fpop();
  vozeva_fpush(std::pow(x, y));
  return 0;
}

uint64_t m__CIatan2(const uint32_t *, void *) {
  const double x = vozeva_fpop();
  const double y = vozeva_fpop();
  vozeva_fpush(std::atan2(y, x));
  return 0;
}

uint64_t m__CIfmod(const uint32_t *, void *) {
  const double y = vozeva_fpop();
  const double x = vozeva_fpop();
  vozeva_fpush(std::fmod(x, y));
  return 0;
}

uint64_t m_srand(const uint32_t *args, void *) {
  s_rand_seed = args[0];
  return 0;
}

uint64_t m_rand(const uint32_t *, void *) {
  // Unsigned wraparound is the modulus. From seed 1 the next seed is 2745024, whose upper half
  // gives 41.
  s_rand_seed = s_rand_seed * 214013u + 2531011u;
  return (s_rand_seed >> 16) & 0x7FFF;
}

}  // extern "C"
