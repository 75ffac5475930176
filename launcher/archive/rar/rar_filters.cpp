// The standard RAR filters, undone natively: x86 call addresses, Itanium
// branches, delta, RGB and audio prediction, ARM branches.
#include <cstdlib>
#include <cstring>

#include "rar_bits.h"

namespace dvh::rar {
namespace {

std::uint32_t Get32(const std::uint8_t *p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

void Put32(std::uint8_t *p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

// Turns the absolute call targets stored after E8 (and E9) opcodes back into displacements
// relative to the code position, in place.
void UndoE8(std::vector<std::uint8_t> &block, std::uint64_t position, bool e9, bool rar5) {
  const std::uint32_t kFileSize = 0x1000000;
  std::uint8_t *d = block.data();
  std::size_t length = block.size();
  // Stops where an opcode no longer has four operand bytes inside the block.
  for (std::size_t i = 0; i + 4 < length;) {
    std::uint8_t b = d[i];
    if (b == 0xE8 || (e9 && b == 0xE9)) {
      std::uint64_t o = position + i + 1;
      // RAR 5 streams wrap the position at 16 MiB, older ones at 32 bits.
      std::uint32_t offset = rar5 ? std::uint32_t(o % kFileSize) : std::uint32_t(o);
      std::uint32_t addr = Get32(d + i + 1);
      // Only values that the forward transform can produce are converted. At offset 0x1001, a
      // stored 0x5001 becomes 0x4000; 0xFFFFFFF0 plus the offset is no longer negative, so it
      // becomes 0x00FFFFF0. Other operands stay as they are.
      if (addr & 0x80000000u) {
        if (((addr + offset) & 0x80000000u) == 0) Put32(d + i + 1, addr + kFileSize);
      } else if (addr < kFileSize) {
        Put32(d + i + 1, addr - offset);
      }
      // Skips the operand too, so that its bytes are not taken for opcodes.
      i += 5;
    } else {
      ++i;
    }
  }
}

// Bit fields of a 128-bit Itanium bundle, counted from bit 0 of its first byte.
std::uint32_t BundleBits(const std::uint8_t *bundle, unsigned at, unsigned count) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    unsigned b = at + i;
    // Bit 42, for example, is bit 2 of byte 5.
    v |= std::uint32_t((bundle[b >> 3] >> (b & 7)) & 1) << i;
  }
  return v;
}

void SetBundleBits(std::uint8_t *bundle, unsigned at, unsigned count, std::uint32_t value) {
  for (unsigned i = 0; i < count; ++i) {
    unsigned b = at + i;
    std::uint8_t mask = std::uint8_t(1u << (b & 7));
    if ((value >> i) & 1)
      bundle[b >> 3] |= mask;
    else
      bundle[b >> 3] &= std::uint8_t(~mask);
  }
}

// Indexed by bundle template minus 16; bit s is set when slot s may hold a branch. The value 6
// selects slots 1 and 2.
const std::uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

bool UndoItanium(std::vector<std::uint8_t> &block, std::uint64_t position) {
  std::size_t length = block.size();
  if (length > 262144) return false;
  if (length < 22) return true;
  // Addresses count in 16-byte bundles modulo 2^20, the width of the field below.
  std::uint32_t counter = std::uint32_t((position >> 4) & 0xFFFFF);
  // Needs 22 bytes from the bundle's start, so in a 32-byte block the second bundle stays
  // untouched.
  for (std::size_t i = 0; i + 21 < length; i += 16, ++counter) {
    std::uint8_t *bundle = block.data() + i;
    unsigned tmpl = bundle[0] & 0x1F;
    if (tmpl < 16) continue;
    unsigned mask = kSlots[tmpl - 16];
    for (unsigned s = 0; s < 3; ++s) {
      if (!(mask & (1u << s))) continue;
      // Slots are 41 bits wide after the 5 template bits. The opcode sits 37 bits into the slot
      // and the address field 13 bits in, hence 42 and 18.
      if (BundleBits(bundle, 42 + 41 * s, 4) != 5) continue;
      std::uint32_t field = BundleBits(bundle, 18 + 41 * s, 20);
      SetBundleBits(bundle, 18 + 41 * s, 20, (field - counter) & 0xFFFFF);
    }
  }
  return true;
}

// Stored data holds all differences of channel 0, then those of channel 1 and so on; this
// interleaves them again. With two channels, 1 2 3 4 becomes 255 253 253 249.
bool UndoDelta(const Filter &filter, std::vector<std::uint8_t> &block) {
  std::uint32_t channels = filter.param0;
  if (channels < 1 || channels > 1024) return false;
  std::size_t length = block.size();
  std::vector<std::uint8_t> out(length);
  std::size_t src = 0;
  for (std::size_t c = 0; c < channels && c < length; ++c) {
    std::uint8_t prev = 0;
    // Each stored byte is the previous value minus the current one, so subtracting it modulo 256
    // gives the current value.
    for (std::size_t p = c; p < length; p += channels) out[p] = prev = std::uint8_t(prev - block[src++]);
  }
  block.swap(out);
  return true;
}

bool UndoRgb(const Filter &filter, std::vector<std::uint8_t> &block) {
  std::size_t length = block.size();
  // param0 is tested against 3 first, because the unsigned subtraction would wrap for smaller
  // values.
  if (filter.param0 < 3 || filter.param1 > 2 || length < 3 || length > 0x20000 || filter.param0 - 3 > length)
    return false;
  std::size_t width = filter.param0 - 3;
  std::vector<std::uint8_t> out(length);
  std::size_t src = 0;
  for (std::size_t c = 0; c < 3; ++c) {
    unsigned prev = 0;
    for (std::size_t p = c; p < length; p += 3) {
      unsigned predicted = prev;
      // The first row and the first pixel of the second have no upper-left neighbour, so they use
      // the previous byte of the same colour.
      if (p >= width + 3) {
        int upper = out[p - width];
        int upper_left = out[p - width - 3];
        // Paeth prediction picks the neighbour closest to left + upper - upper-left. With 10, 20
        // and 12 the guess is 18, and upper wins at distance 2. The order of the tests settles
        // ties.
        int guess = int(prev) + upper - upper_left;
        int pa = std::abs(guess - int(prev));
        int pb = std::abs(guess - upper);
        int pc = std::abs(guess - upper_left);
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = unsigned(upper);
        else
          predicted = unsigned(upper_left);
      }
      prev = std::uint8_t(predicted - block[src++]);
      out[p] = std::uint8_t(prev);
    }
  }
  // Red and blue were stored as differences from green, so green is added back once all three
  // planes are decoded. An incomplete last pixel is left alone.
  for (std::size_t p = filter.param1; p + 2 < length; p += 3) {
    std::uint8_t g = out[p + 1];
    out[p] = std::uint8_t(out[p] + g);
    out[p + 2] = std::uint8_t(out[p + 2] + g);
  }
  block.swap(out);
  return true;
}

// Predicts every sample from the previous one and three recent differences, with weights that
// adapt per channel. The arithmetic, including its wraparound, must match the encoder's exactly,
// or all later samples of the channel drift.
bool UndoAudio(const Filter &filter, std::vector<std::uint8_t> &block) {
  std::uint32_t channels = filter.param0;
  std::size_t length = block.size();
  if (channels < 1 || channels > 128 || length > 0x20000) return false;
  std::vector<std::uint8_t> out(length);
  std::size_t src = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    std::uint32_t prev_byte = 0, prev_delta = 0;
    std::uint32_t dif[7] = {};
    int d1 = 0, d2 = 0, d3 = 0;
    int k1 = 0, k2 = 0, k3 = 0;
    std::uint32_t count = 0;
    for (std::size_t p = c; p < length; p += channels, ++count) {
      // The order matters: d2 needs the old d1, and d3 the old d2.
      d3 = d2;
      d2 = int(prev_delta) - d1;
      d1 = int(prev_delta);
      std::uint32_t predicted =
          8 * prev_byte + std::uint32_t(k1 * d1) + std::uint32_t(k2 * d2) + std::uint32_t(k3 * d3);
      predicted = (predicted >> 3) & 0xFF;
      std::uint32_t cur = block[src++];
      predicted -= cur;
      out[p] = std::uint8_t(predicted);
      // Sign-extended from 8 bits, so a step from 250 to 2 counts as +8.
      prev_delta = std::uint32_t(int(std::int8_t(std::uint8_t(predicted - prev_byte))));
      prev_byte = std::uint8_t(predicted);
      int d = int(std::int8_t(std::uint8_t(cur))) * 8;
      // Totals the error that each candidate weight change would have given, scaled by 8 like the
      // predictor. Entry 0 stands for no change.
      dif[0] += std::uint32_t(std::abs(d));
      dif[1] += std::uint32_t(std::abs(d - d1));
      dif[2] += std::uint32_t(std::abs(d + d1));
      dif[3] += std::uint32_t(std::abs(d - d2));
      dif[4] += std::uint32_t(std::abs(d + d2));
      dif[5] += std::uint32_t(std::abs(d - d3));
      dif[6] += std::uint32_t(std::abs(d + d3));
      // Adapts after sample 0 and then every 32 samples. The strict comparison lets the lowest
      // index win a tie, so no change is preferred.
      if ((count & 0x1F) == 0) {
        std::uint32_t min = dif[0];
        unsigned which = 0;
        dif[0] = 0;
        for (unsigned j = 1; j < 7; ++j) {
          if (dif[j] < min) {
            min = dif[j];
            which = j;
          }
          dif[j] = 0;
        }
        switch (which) {
          case 1:
            // These tests let a weight run from -17 to 16; other bounds would change the decoded
            // bytes.
            if (k1 >= -16) --k1;
            break;
          case 2:
            if (k1 < 16) ++k1;
            break;
          case 3:
            if (k2 >= -16) --k2;
            break;
          case 4:
            if (k2 < 16) ++k2;
            break;
          case 5:
            if (k3 >= -16) --k3;
            break;
          case 6:
            if (k3 < 16) ++k3;
            break;
          default:
            break;
        }
      }
    }
  }
  block.swap(out);
  return true;
}

void UndoArm(std::vector<std::uint8_t> &block, std::uint64_t position) {
  std::uint8_t *d = block.data();
  for (std::size_t i = 3; i < block.size(); i += 4) {
    // 0xEB is the top byte of a little-endian, always-executed BL instruction.
    if (d[i] != 0xEB) continue;
    std::uint8_t *p = d + i - 3;
    std::uint32_t v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    // Targets count in 4-byte words. For an instruction at stream offset 0x1008, 0x402 is
    // subtracted, so a stored 0x502 becomes 0x100; only the low 24 bits are written back.
    v -= std::uint32_t((position + i - 3) / 4);
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
  }
}

}  // namespace

// On false the block is unchanged, since every transform checks its limits before it modifies
// anything.
bool ApplyFilter(const Filter &filter, std::vector<std::uint8_t> &block, std::uint64_t position) {
  switch (filter.kind) {
    case Filter::E8:
      UndoE8(block, position, false, filter.rar5);
      return true;
    case Filter::E8E9:
      UndoE8(block, position, true, filter.rar5);
      return true;
    case Filter::Itanium:
      return UndoItanium(block, position);
    case Filter::Delta:
      return UndoDelta(filter, block);
    case Filter::Rgb:
      return UndoRgb(filter, block);
    case Filter::Audio:
      return UndoAudio(filter, block);
    case Filter::Arm:
      UndoArm(block, position);
      return true;
    default:
      return false;
  }
}

}  // namespace dvh::rar
