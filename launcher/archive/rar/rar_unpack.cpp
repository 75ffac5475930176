/*
 * Decodes three generations of packed streams into one sliding window, from which the bytes go on
 * to an output. Unpack prepares the window and picks a decoder; each decoder keeps its tables and
 * recent distances between calls, so a solid entry goes on where the last one stopped. The
 * decoders share one loop: refill the source, flush the window when much is pending, decode a
 * symbol, then put a literal, copy a match or read tables or a filter. Each way out passes through
 * Finish, which flushes the rest and makes one error of the step, the source and the output.
 */
#include "rar_unpack.h"

#include <cstdlib>
#include <cstring>

#include "7zCrc.h"
#include "archive_internal.h"

namespace dvh::rar {
namespace {

// Step results of the coders' inner steps.
enum Step : int { kGo = 0, kEnd = 1, kBad = 2, kUnsupported = 3, kNoMemory = 4 };

// Length slots of RAR 2.0 and 2.9: a base and a number of extra bits. Slot 12 with extra bits of 3
// gives 16 + 3 = 19, to which a new match adds 3 and a reused distance adds 2.
const std::uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const std::uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Distances of the two-byte matches: slot 3 has base 16 and 4 extra bits, which covers 17 to 32
// after the added 1.
const std::uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const std::uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Each slot starts where the range of the one before it ends: slots 4 and 5 have one extra bit and
// start at 4 and 6, slot 6 has two and starts at 8. RAR 2.0 uses the first 48 slots, 2.9 all 60.
struct DistanceTable {
  std::uint32_t base[60];
  std::uint8_t bits[60];
  DistanceTable() {
    std::uint32_t at = 0;
    for (unsigned i = 0; i < 60; ++i) {
      unsigned b = i < 4 ? 0 : i < 34 ? (i - 2) / 2 : i < 48 ? 16 : 18;
      bits[i] = std::uint8_t(b);
      base[i] = at;
      at += 1u << b;
    }
  }
};
const DistanceTable kDistances;

// Every ending flushes the window first.
constexpr std::uint64_t kFlushAt = 0x1FFFF;

}  // namespace

// ---------------------------------------------------------------- state records

struct Unpacker::Lz20 {
  // Adaptive predictor of one audio channel: weights in `k`, past deltas in `d`, and in `dif` the
  // summed error of each of eleven candidate settings, from which DecodeAudio picks its next
  // adjustment.
  struct Channel {
    int k[5];
    int d[4];
    int last_delta;
    unsigned last_byte;
    std::uint32_t dif[11];
    std::uint32_t count;
  };

  // The last code lengths, kept because new ones are sent as differences to them. The size fits
  // four audio channels of 257 symbols.
  std::uint8_t lengths[1028];
  PrefixCode main, distance, repeat;
  PrefixCode audio_codes[4];
  Channel channel_state[4];
  // A ring: old_index only counts up, and its low two bits pick the slot.
  std::uint32_t old_distances[4];
  std::uint32_t old_index;
  std::uint32_t last_length;
  std::uint32_t last_distance;
  std::uint64_t channels;
  std::uint64_t channel;
  // The last delta decoded on any channel, so that one channel helps to predict the next.
  int channel_delta;
  bool audio;
  bool tables_read;

  Lz20() { Reset(); }
  void Reset() {
    std::memset(lengths, 0, sizeof(lengths));
    std::memset(channel_state, 0, sizeof(channel_state));
    for (auto &d : old_distances) d = 0xFFFFFFFFu;
    old_index = 0;
    last_length = 0;
    last_distance = 0xFFFFFFFFu;
    channels = 1;
    channel = 0;
    channel_delta = 0;
    audio = false;
    tables_read = false;
  }
  bool ReadTables(BitSource &source);
  std::uint8_t DecodeAudio(unsigned delta);
};

struct Unpacker::Lz29 {
  // A filter program met earlier in the stream, with the block length last given for it, which
  // later uses may leave out.
  struct Definition {
    std::uint32_t kind;
    std::uint32_t length;
  };

  std::uint8_t lengths[404] = {};
  PrefixCode main, distance, low_distance, repeat;
  std::uint64_t old_distances[4] = {};
  std::uint32_t last_length = 0;
  std::uint32_t last_distance = 0;
  // The low four bits of the last long distance, and below it how many coming matches reuse them
  // without a symbol of their own.
  std::uint32_t prev_low_distance = 0;
  std::uint32_t low_repeats = 0;
  // The PPMd byte that introduces a command instead of standing for itself; a block header may
  // change it.
  std::uint32_t escape = 2;
  bool tables_read = false;
  bool ppm_block = false;
  PpmModel ppm;
  std::vector<Definition> filters;
  // The program meant when a filter record names none.
  std::uint64_t last_filter = 0;

  void Reset() {
    std::memset(lengths, 0, sizeof(lengths));
    std::memset(old_distances, 0, sizeof(old_distances));
    last_length = last_distance = prev_low_distance = low_repeats = 0;
    escape = 2;
    tables_read = ppm_block = false;
    filters.clear();
    last_filter = 0;
  }
  int ReadTables(BitSource &source);
  int AddFilter(unsigned flags, const std::vector<std::uint8_t> &code, Window &window, Output &output);
  static std::uint32_t KnownProgram(const std::vector<std::uint8_t> &bytecode);
  // For new matches; a distance that is used again is moved to the front by the decode loop
  // instead.
  void Push(std::uint64_t distance) {
    old_distances[3] = old_distances[2];
    old_distances[2] = old_distances[1];
    old_distances[1] = old_distances[0];
    old_distances[0] = distance;
  }
};

struct Unpacker::Lz50 {
  PrefixCode main, distance, align, length;
  std::uint64_t old_distances[4] = {};
  // 64 or 80, set by Unpack. The layout of the code lengths depends on it.
  std::uint64_t distance_codes = 64;
  std::uint32_t last_length = 0;
  // A bit position in the source, not a byte count; the block is over once the source reaches it.
  std::uint64_t block_end = 0;
  bool tables_read = false;
  bool last_block = false;

  bool ReadTables(BitSource &source);
  bool ReadBlockHeader(BitSource &source);
  int ReadFilter(Window &window, BitSource &source, Output &output);
};

Unpacker::Unpacker() = default;
Unpacker::~Unpacker() = default;

ArchiveError Unpacker::Unpack(Method method, bool solid, BitSource &source, Output &output) {
  // Allocated on the first call and then kept, so window_size has to be set before it.
  if (!window.data && !window.Allocate(window_size)) return ArchiveError::OutOfMemory;
  if (!solid) window.Reset();
  switch (method) {
    case Method::Rar20:
      return Unpack20(solid, source, output);
    case Method::Rar29:
      return Unpack29(solid, source, output);
    default:
      break;
  }
  std::uint64_t codes = method == Method::Rar70 ? 80 : 64;
  if (!lz50_) {
    // Made here and not in Unpack50 because the number of distance codes must be in place before
    // tables are read.
    lz50_ = std::make_unique<Lz50>();
  } else if (lz50_->distance_codes != codes) {
    // Tables for the other number of codes cannot be used, so the next block has to bring its own.
    lz50_->tables_read = false;
  }
  lz50_->distance_codes = codes;
  return Unpack50(solid, source, output);
}

// The order of the tests matters. A failed read or a refusing sink reaches the decoder as bad
// data, so those causes are looked at before the step: after a cancel the step is kBad, but the
// result is Cancelled.
ArchiveError Unpacker::Finish(int step, BitSource &source, Output &output) {
  // First, because the flush itself can change the output's state and count.
  window.Flush(output);
  if (source.read_failed) return ArchiveError::Unreadable;
  if (output.state == Output::Refused) return ArchiveError::Cancelled;
  if (step == kUnsupported) return ArchiveError::Unsupported;
  if (step == kNoMemory) return ArchiveError::OutOfMemory;
  if (step != kEnd || output.state != Output::Working) return ArchiveError::Damaged;
  // An end marker alone is not enough: 900 bytes sent of 1000 declared is damage.
  return output.sent == output.total ? ArchiveError::None : ArchiveError::Damaged;
}

// ---------------------------------------------------------------- RAR 2.0

bool Unpacker::Lz20::ReadTables(BitSource &source) {
  source.Refill();
  if (source.Exhausted()) return false;
  // The top bit selects audio mode. The next one keeps the old lengths as the base of the
  // differences; when it is clear the base is all zeros.
  unsigned head = source.Peek16();
  audio = (head & 0x8000) != 0;
  if (!(head & 0x4000)) std::memset(lengths, 0, sizeof(lengths));
  source.Skip(2);
  std::size_t count;
  if (audio) {
    // Taken from the bits peeked before the skips: 0x9000 means audio with 1 + 1 = 2 channels.
    channels = ((head >> 12) & 3) + 1;
    // The new tables may have fewer channels than the one reached so far.
    if (channel >= channels) channel = 0;
    source.Skip(2);
    count = 257 * channels;
  } else {
    count = 298 + 48 + 28;
  }
  std::uint8_t pre_lengths[19];
  for (auto &l : pre_lengths) l = std::uint8_t(source.Bits(4));
  PrefixCode pre;
  if (!pre.Build(pre_lengths, 19)) return false;
  // Kept apart from `lengths`, which serves as the base until the last difference is read and is
  // replaced only once the codes have been built.
  std::uint8_t table[1028];
  for (std::size_t i = 0; i < count;) {
    source.Refill();
    if (source.Exhausted()) return false;
    int symbol = pre.Decode(source);
    if (symbol < 0) return false;
    if (symbol < 16) {
      // The sum wraps at 16: an old length of 14 and a symbol of 3 give 17 & 15 = 1.
      table[i] = std::uint8_t((symbol + lengths[i]) & 15);
      ++i;
    } else if (symbol == 16) {
      // There must be a length to repeat. The run is 3 to 6 long and is cut at `count`.
      if (i == 0) return false;
      for (unsigned n = 3 + source.Bits(2); n > 0 && i < count; --n, ++i) table[i] = table[i - 1];
    } else {
      // Runs of zeros, 3 to 10 or 11 to 138 long, mark unused symbols.
      unsigned n = symbol == 17 ? 3 + source.Bits(3) : 11 + source.Bits(7);
      for (; n > 0 && i < count; --n) table[i++] = 0;
    }
  }
  // The last symbols may have taken bits from beyond the data, so this is asked once more before
  // the codes are built.
  if (source.Exhausted()) return false;
  if (audio) {
    for (std::uint64_t c = 0; c < channels; ++c)
      if (!audio_codes[c].Build(table + 257 * c, 257)) return false;
  } else if (!main.Build(table, 298) || !distance.Build(table + 298, 48) || !repeat.Build(table + 346, 28)) {
    return false;
  }
  std::memcpy(lengths, table, count);
  tables_read = true;
  return true;
}

std::uint8_t Unpacker::Lz20::DecodeAudio(unsigned delta) {
  Channel &v = channel_state[channel];
  v.count++;
  v.d[3] = v.d[2];
  v.d[2] = v.d[1];
  // Holds the change between the last two deltas, so it has to be worked out before d[0] is
  // overwritten: after deltas of 5 and 8, d[0] is 8 and d[1] is 3.
  v.d[1] = v.last_delta - v.d[0];
  v.d[0] = v.last_delta;
  // The sum is in eighths of a byte. With all weights 0, a last byte of 100 and a coded value of
  // 3, the prediction is 800 >> 3 = 100 and the byte is 97.
  int predicted = 8 * int(v.last_byte) + v.k[0] * v.d[0] + v.k[1] * v.d[1] + v.k[2] * v.d[2] +
                  v.k[3] * v.d[3] + v.k[4] * channel_delta;
  predicted = (predicted >> 3) & 0xFF;
  unsigned byte = unsigned(predicted - int(delta)) & 0xFF;
  // The coded value is the prediction error. It is scaled by 8 to match the units of the weighted
  // sum.
  int d = int(std::int8_t(std::uint8_t(delta))) * 8;
  // dif[0] sums the error as it is; each following pair sums what it would have been with one
  // weight a step lower or a step higher.
  v.dif[0] += std::uint32_t(std::abs(d));
  v.dif[1] += std::uint32_t(std::abs(d - v.d[0]));
  v.dif[2] += std::uint32_t(std::abs(d + v.d[0]));
  v.dif[3] += std::uint32_t(std::abs(d - v.d[1]));
  v.dif[4] += std::uint32_t(std::abs(d + v.d[1]));
  v.dif[5] += std::uint32_t(std::abs(d - v.d[2]));
  v.dif[6] += std::uint32_t(std::abs(d + v.d[2]));
  v.dif[7] += std::uint32_t(std::abs(d - v.d[3]));
  v.dif[8] += std::uint32_t(std::abs(d + v.d[3]));
  v.dif[9] += std::uint32_t(std::abs(d - channel_delta));
  v.dif[10] += std::uint32_t(std::abs(d + channel_delta));
  // The difference is wrapped to a signed byte: from 250 to 4 it is 10, not -246.
  channel_delta = v.last_delta = int(std::int8_t(std::uint8_t(byte - v.last_byte)));
  v.last_byte = byte;
  // After every 32 bytes of the channel the candidate with the smallest sum wins, the earlier one
  // on a tie, and all sums start again from 0.
  if ((v.count & 0x1F) == 0) {
    std::uint32_t min = v.dif[0];
    unsigned which = 0;
    v.dif[0] = 0;
    for (unsigned i = 1; i < 11; ++i) {
      if (v.dif[i] < min) {
        min = v.dif[i];
        which = i;
      }
      v.dif[i] = 0;
    }
    if (which != 0) {
      // Two candidates belong to each weight, odd ones lowering and even ones raising it:
      // candidate 3 lowers k[1]. The tests keep each weight between -17 and 16.
      int &k = v.k[(which - 1) / 2];
      if (which & 1) {
        if (k >= -16) --k;
      } else if (k < 16) {
        ++k;
      }
    }
  }
  return std::uint8_t(byte);
}

ArchiveError Unpacker::Unpack20(bool solid, BitSource &source, Output &output) {
  if (!lz20_)
    lz20_ = std::make_unique<Lz20>();
  else if (!solid)
    lz20_->Reset();
  Lz20 &s = *lz20_;
  // A solid entry goes on with the tables of the last one until the stream sends new ones.
  if (!s.tables_read && !s.ReadTables(source)) return Finish(kBad, source, output);
  // Matches of every kind pass through here, repeats included, so the ring records each match and
  // not just each new distance.
  auto match = [&](std::uint32_t length, std::uint32_t distance) {
    s.old_distances[s.old_index++ & 3] = distance;
    s.last_distance = distance;
    s.last_length = length;
    window.Copy(distance, length);
  };
  for (;;) {
    // The declared size ends the entry, as no symbol of this format does. The sum counts the bytes
    // already sent and those still in the window.
    if (output.position + window.pending >= output.total) {
      // Tables placed at the end of this entry belong to the next one.
      source.Refill();
      if (!source.Exhausted() && source.Unread() > 4) {
        int symbol = s.audio ? s.audio_codes[s.channel].Decode(source) : s.main.Decode(source);
        // The symbol for new tables is 256 in audio mode and 269 otherwise.
        if (symbol == (s.audio ? 256 : 269)) s.ReadTables(source);
      }
      return Finish(kEnd, source, output);
    }
    source.Refill();
    if (source.Exhausted()) return Finish(kBad, source, output);
    // Held back until at least 131072 bytes wait, so the sink gets large pieces. Any state but
    // Working stops the loop, and Finish tells the reasons apart.
    if (window.pending > kFlushAt) {
      window.Flush(output);
      if (output.state != Output::Working) return Finish(kBad, source, output);
    }
    if (s.audio) {
      int symbol = s.audio_codes[s.channel].Decode(source);
      if (symbol < 0) return Finish(kBad, source, output);
      if (symbol == 256) {
        if (!s.ReadTables(source)) return Finish(kBad, source, output);
        // Back to the top, since the new tables may have left audio mode.
        continue;
      }
      window.Put(s.DecodeAudio(unsigned(symbol)));
      // The channels are interleaved byte by byte, so they take turns.
      if (++s.channel == s.channels) s.channel = 0;
      continue;
    }
    int symbol = s.main.Decode(source);
    if (symbol < 0) return Finish(kBad, source, output);
    if (symbol < 256) {
      window.Put(std::uint8_t(symbol));
    } else if (symbol > 269) {
      unsigned slot = unsigned(symbol - 270);
      std::uint32_t length = kLengthBase[slot] + 3 + source.Bits(kLengthBits[slot]);
      int dslot = s.distance.Decode(source);
      if (dslot < 0) return Finish(kBad, source, output);
      std::uint32_t distance = kDistances.base[dslot] + 1 + source.Bits(kDistances.bits[dslot]);
      // Far matches carry an implied extra length: a coded length of 3 at distance 0x40000 copies
      // 5 bytes.
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      match(length, distance);
    } else if (symbol == 269) {
      if (!s.ReadTables(source)) return Finish(kBad, source, output);
    } else if (symbol == 256) {
      match(s.last_length, s.last_distance);
    } else if (symbol < 261) {
      // Symbols 257 to 260 count back from the newest match: with old_index 6, symbol 257 reads
      // slot 5 & 3 = 1, the one written last.
      std::uint32_t distance = s.old_distances[(s.old_index - unsigned(symbol - 256)) & 3];
      int lslot = s.repeat.Decode(source);
      if (lslot < 0) return Finish(kBad, source, output);
      std::uint32_t length = kLengthBase[lslot] + 2 + source.Bits(kLengthBits[lslot]);
      // The limits differ from those of a new match, with one more step at 0x101.
      if (distance >= 0x101) {
        ++length;
        if (distance >= 0x2000) {
          ++length;
          if (distance >= 0x40000) ++length;
        }
      }
      match(length, distance);
    } else {
      unsigned slot = unsigned(symbol - 261);
      std::uint32_t distance = kShortBase[slot] + 1 + source.Bits(kShortBits[slot]);
      match(2, distance);
    }
  }
}

// ---------------------------------------------------------------- RAR 2.9

int Unpacker::Lz29::ReadTables(BitSource &source) {
  // Tables start on a byte boundary, also in the middle of an entry. The top bit tells a PPMd
  // block, whose header is read in whole bytes, from an LZ block.
  source.Align();
  source.Refill();
  if (source.Exhausted()) return kBad;
  if (source.Peek16() & 0x8000) {
    unsigned flags = source.Byte();
    std::uint32_t megabytes = 0;
    // This flag starts a new model and gives its memory in MiB, less one. Without it the block
    // continues the earlier model, so there has to be one.
    if (flags & 0x20) megabytes = source.Byte() + 1;
    if (flags & 0x40) escape = source.Byte();
    if (source.exhausted) return kBad;
    if (!(flags & 0x20) && !ppm.Started()) return kBad;
    // The range decoder's four bytes follow the header directly and are taken whether or not a new
    // model starts.
    ppm.StartRange(source);
    if (source.exhausted) return kBad;
    if (flags & 0x20) {
      unsigned bits = flags & 0x1F;
      if (bits == 0) return kBad;
      // Five bits code the order: 1 to 15 stand for 2 to 16, and from 16 on it climbs in threes,
      // so 16 gives 19 and 31 gives 64. Zero would give order 1, below what the model takes.
      unsigned order = (flags & 0x10) ? bits * 3 - 29 : bits + 1;
      if (!ppm.Start(order, megabytes << 20)) return kNoMemory;
    }
    ppm_block = true;
    return kGo;
  }
  ppm_block = false;
  prev_low_distance = 0;
  low_repeats = 0;
  // Cleared before the lengths are overwritten, so that a failure halfway does not leave mixed
  // tables in use.
  tables_read = false;
  if (!(source.Peek16() & 0x4000)) std::memset(lengths, 0, sizeof(lengths));
  source.Skip(2);
  PrefixCode pre;
  if (!ReadPreCode(source, pre)) return kBad;
  if (!ReadLengths(source, pre, lengths, 404, true)) return kBad;
  // The 404 lengths lie one after another: 299 for the main code, 60 for distances, 17 for low
  // distance bits and 28 for reused distances.
  if (!main.Build(lengths, 299) || !distance.Build(lengths + 299, 60) ||
      !low_distance.Build(lengths + 359, 17) || !repeat.Build(lengths + 376, 28))
    return kBad;
  tables_read = true;
  return kGo;
}

namespace {

// Bits of a filter program, most significant first; reads past the end see 0.
struct ProgramBits {
  const std::vector<std::uint8_t> &code;
  std::uint64_t at = 0;

  std::uint32_t Bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++at) {
      // Running past the end is no error at this point; AddFilter asks Overrun once, after it has
      // read all the fields.
      std::uint64_t byte = at >> 3;
      unsigned b = byte < code.size() ? (code[byte] >> (7 - (at & 7))) & 1 : 0;
      v = (v << 1) | b;
    }
    return v;
  }
  bool Overrun() const { return at > code.size() * 8; }
  // A number in the virtual machine's form; `negative` tells the 01 form
  // with its upper four bits clear.
  std::uint32_t Number(bool *negative = nullptr) {
    // Two selector bits choose a width of 4, 8, 16 or 32 bits, the 8-bit form doubling as the one
    // for small negative numbers.
    unsigned selector = Bits(2);
    if (negative) *negative = false;
    switch (selector) {
      case 0:
        return Bits(4);
      case 1: {
        std::uint32_t v = Bits(8);
        if ((v >> 4) == 0) {
          if (negative) *negative = true;
          // Upper four bits clear mean that four more bits follow, under a sign extension: 0x0F
          // and then 0xE give 0xFFFFFFFE, which is -2.
          return 0xFFFFFF00u | (((v & 15) << 4) | Bits(4));
        }
        return v;
      }
      case 2:
        return Bits(16);
      default: {
        std::uint32_t high = Bits(16);
        return (high << 16) | Bits(16);
      }
    }
  }
};

// Filters arrive as programs for a virtual machine. They are not run but recognised by length and
// CRC, and a built-in filter kind takes their place.
struct KnownFilter {
  std::size_t length;
  std::uint32_t crc;
  std::uint32_t kind;
};

const KnownFilter kKnown[] = {
    {53, 0xAD576887u, Filter::E8},    {57, 0x3CD7E57Eu, Filter::E8E9}, {120, 0x3769893Fu, Filter::Itanium},
    {29, 0x0E06077Du, Filter::Delta}, {149, 0x1C2C5DC8u, Filter::Rgb}, {216, 0xBC85E701u, Filter::Audio},
};

}  // namespace

// Length and CRC must both match. For anything else AddFilter reports kUnsupported.
std::uint32_t Unpacker::Lz29::KnownProgram(const std::vector<std::uint8_t> &bytecode) {
  EnsureLzmaCrcTable();
  std::uint32_t crc = CrcCalc(bytecode.data(), bytecode.size());
  for (const auto &k : kKnown)
    if (k.length == bytecode.size() && k.crc == crc) return k.kind;
  return Filter::Unknown;
}

int Unpacker::Lz29::AddFilter(unsigned flags, const std::vector<std::uint8_t> &code, Window &window,
                              Output &output) {
  // The fields have no lengths of their own, so they must be read in exactly this order: index,
  // start, length, registers and, for a new program, its code.
  ProgramBits in{code};
  std::uint64_t index = last_filter;
  if (flags & 0x80) {
    bool negative = false;
    std::uint32_t n = code.empty() ? 0 : in.Number(&negative);
    if (negative) return kBad;
    // Zero drops the programs and the waiting filters; any other number is the index plus one, so
    // 3 means the third program.
    if (n == 0) {
      filters.clear();
      last_filter = 0;
      output.DropFilters();
      index = 0;
    } else {
      index = n - 1;
    }
  }
  // An index equal to the count defines a new program. At most 1024 are kept.
  if (index > filters.size() || index > 1023) return kBad;
  last_filter = index;
  bool fresh = index == filters.size();
  if (fresh) filters.push_back({Filter::Unknown, 0});
  std::uint32_t start = in.Number();
  if (flags & 0x40) start += 258;
  Filter filter;
  // Counted from the start of the entry: bytes sent plus bytes pending give the place of the next
  // byte to decode, and the record adds its offset, cut to 22 bits.
  filter.start = output.position + window.pending + (start & 0x3FFFFF);
  if (flags & 0x20) {
    filter.length = in.Number();
    filters[index].length = filter.length;
  } else {
    filter.length = filters[index].length;
  }
  // The registers the program would start with. The built-in filters need only the first two as
  // parameters and the length in register 4.
  std::uint32_t regs[7] = {};
  regs[4] = filter.length;
  if (flags & 0x10) {
    // The lowest mask bit stands for register 0, so a mask of 3 sets registers 0 and 1.
    unsigned mask = in.Bits(7);
    for (unsigned i = 0; i < 7; ++i)
      if (mask & (1u << i)) regs[i] = in.Number();
  }
  if (fresh) {
    // The program comes along only the first time. Its bytes need not be aligned, and it cannot be
    // larger than the record that holds it.
    std::uint32_t size = in.Number();
    if (size == 0 || size > code.size()) return kBad;
    std::vector<std::uint8_t> bytecode(size);
    for (auto &b : bytecode) b = std::uint8_t(in.Bits(8));
    filters[index].kind = KnownProgram(bytecode);
  }
  if (in.Overrun() || filter.length > 0x40000) return kBad;
  // A register 4 that differs from the block length asks for something the built-in filters do not
  // do.
  if (filters[index].kind == Filter::Unknown || regs[4] != filter.length) return kUnsupported;
  filter.kind = filters[index].kind;
  filter.param0 = regs[0];
  filter.param1 = regs[1];
  filter.rar5 = false;
  return output.Add(filter) ? kGo : kBad;
}

ArchiveError Unpacker::Unpack29(bool solid, BitSource &source, Output &output) {
  if (!lz29_) lz29_ = std::make_unique<Lz29>();
  Lz29 &s = *lz29_;
  if (!solid) s.Reset();
  // Tables are missing for an entry that is not solid, or when the end marker of the last entry
  // asked for new ones.
  if (!s.tables_read) {
    int step = s.ReadTables(source);
    if (step != kGo) return Finish(step, source, output);
  }
  // A filter program: its first byte, a length, then the code bytes, taken
  // from the bit input or from the PPMd model.
  auto read_program = [&](auto &&next) -> int {
    // The low three bits give the length less one, up to 6. The two highest values take it from
    // the next one or two bytes: a first byte of 0x86 followed by 3 means 7 + 3 = 10. The upper
    // bits are flags for AddFilter.
    int first = next();
    if (first < 0) return kBad;
    unsigned length = (unsigned(first) & 7) + 1;
    if (length == 7) {
      int b = next();
      if (b < 0) return kBad;
      length = unsigned(b) + 7;
    } else if (length == 8) {
      int hi = next();
      int lo = next();
      if (hi < 0 || lo < 0) return kBad;
      length = unsigned(hi) * 256 + unsigned(lo);
    }
    if (length == 0) return kBad;
    std::vector<std::uint8_t> code(length);
    for (auto &b : code) {
      int v = next();
      if (v < 0) return kBad;
      b = std::uint8_t(v);
    }
    return s.AddFilter(unsigned(first), code, window, output);
  };
  // Gives -1 at the end of the data, as the PPMd decoder does, so read_program can treat both
  // alike.
  auto lz_byte = [&]() -> int {
    source.Refill();
    if (source.Exhausted()) return -1;
    return int(source.Bits(8));
  };
  auto ppm_byte = [&]() -> int {
    source.Refill();
    return s.ppm.Decode(source);
  };
  for (;;) {
    source.Refill();
    // Once the declared size is reached only an end marker or new tables
    // may follow; a stream without its end marker ends here too, so the
    // zero padding after the data is never decoded as symbols.
    bool at_end = output.position + window.pending >= output.total;
    // LZ symbols never start in the zero padding after the data; the PPMd
    // range decoder reads ahead, so its blocks rely on the exhausted test.
    bool no_data = !s.ppm_block && source.remaining == 0 && source.pos >= source.filled;
    if (source.Exhausted() || no_data) return Finish(at_end ? kEnd : kBad, source, output);
    if (!at_end && window.pending > kFlushAt) {
      window.Flush(output);
      if (output.state != Output::Working || output.position > output.total)
        return Finish(kBad, source, output);
    }
    if (s.ppm_block) {
      int c = s.ppm.Decode(source);
      if (at_end && (c < 0 || unsigned(c) != s.escape)) return Finish(kEnd, source, output);
      if (c < 0) return Finish(kBad, source, output);
      if (unsigned(c) != s.escape) {
        window.Put(std::uint8_t(c));
        continue;
      }
      // The symbol after the escape is a command: 0 for new tables, 2 for the end, 3 for a filter,
      // 4 for a match, 5 for a run of the last byte. Anything else stands for the escape byte
      // itself.
      int command = ppm_byte();
      if (at_end && command != 0 && command != 2) return Finish(kEnd, source, output);
      if (command < 0) return Finish(kBad, source, output);
      if (command == 0) {
        int step = s.ReadTables(source);
        if (step != kGo) return Finish(step, source, output);
      } else if (command == 2) {
        return Finish(kEnd, source, output);
      } else if (command == 3) {
        int step = read_program(ppm_byte);
        if (step != kGo) return Finish(step, source, output);
      } else if (command == 4) {
        std::uint32_t distance = 0;
        int length = 0;
        for (int i = 0; i < 4; ++i) {
          int b = ppm_byte();
          if (b < 0) return Finish(kBad, source, output);
          if (i == 3)
            length = b;
          else
            distance = (distance << 8) | unsigned(b);
        }
        // Three distance bytes, high one first, then the length: 0, 1, 0 and 5 copy 5 + 32 = 37
        // bytes from 256 + 2 = 258 back.
        window.Copy(distance + 2, std::uint64_t(length) + 32);
      } else if (command == 5) {
        int length = ppm_byte();
        if (length < 0) return Finish(kBad, source, output);
        // Distance 1 repeats the last byte, 4 to 259 times.
        window.Copy(1, std::uint64_t(length) + 4);
      } else {
        window.Put(std::uint8_t(s.escape));
      }
      continue;
    }
    int symbol = s.main.Decode(source);
    if (at_end && symbol != 256) return Finish(kEnd, source, output);
    if (symbol < 0) return Finish(kBad, source, output);
    if (symbol < 256) {
      window.Put(std::uint8_t(symbol));
      continue;
    }
    if (symbol >= 271) {
      unsigned slot = unsigned(symbol - 271);
      std::uint32_t length = kLengthBase[slot] + 3 + source.Bits(kLengthBits[slot]);
      int dslot = s.distance.Decode(source);
      if (dslot < 0) return Finish(kBad, source, output);
      std::uint32_t distance = kDistances.base[dslot] + 1;
      unsigned bits = kDistances.bits[dslot];
      // From slot 10 on the lowest four bits have a code of their own and only the bits above them
      // are raw. Slot 12 has base 64 and 5 bits: a raw bit of 1 and a low code of 3 give 64 + 1 +
      // 16 + 3 = 84.
      if (dslot > 9) {
        if (bits > 4) distance += source.Bits(bits - 4) << 4;
        if (s.low_repeats > 0) {
          --s.low_repeats;
          distance += s.prev_low_distance;
        } else {
          int low = s.low_distance.Decode(source);
          if (low < 0) return Finish(kBad, source, output);
          // Code 16 reuses the last low bits for this match and the next 15 that need them.
          if (low == 16) {
            s.low_repeats = 15;
            distance += s.prev_low_distance;
          } else {
            distance += unsigned(low);
            s.prev_low_distance = unsigned(low);
          }
        }
      } else {
        distance += source.Bits(bits);
      }
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
      s.Push(distance);
      s.last_distance = distance;
      s.last_length = length;
      window.Copy(distance, length);
    } else if (symbol == 256) {
      // A 1 bit means new tables within the entry. A 0 bit ends it, and the bit after that is set
      // when the next entry has to start with tables of its own.
      if (source.Bits(1)) {
        int step = s.ReadTables(source);
        if (step != kGo) return Finish(step, source, output);
      } else {
        s.tables_read = source.Bits(1) == 0;
        return Finish(kEnd, source, output);
      }
    } else if (symbol == 257) {
      int step = read_program(lz_byte);
      if (step != kGo) return Finish(step, source, output);
    } else if (symbol == 258) {
      // The length is 0 until there has been a match, so there is nothing to repeat. The order of
      // the old distances stays as it is.
      if (s.last_length != 0) window.Copy(s.last_distance, s.last_length);
    } else if (symbol < 263) {
      unsigned slot = unsigned(symbol - 259);
      std::uint64_t distance = s.old_distances[slot];
      // Moves the chosen distance to the front: slot 2 of a, b, c, d leaves c, a, b, d.
      for (unsigned i = slot; i > 0; --i) s.old_distances[i] = s.old_distances[i - 1];
      s.old_distances[0] = distance;
      int lslot = s.repeat.Decode(source);
      if (lslot < 0) return Finish(kBad, source, output);
      // Unlike in RAR 2.0, a reused distance adds nothing to the length for being far.
      std::uint32_t length = kLengthBase[lslot] + 2 + source.Bits(kLengthBits[lslot]);
      s.last_distance = std::uint32_t(distance);
      s.last_length = length;
      window.Copy(distance, length);
    } else {
      unsigned slot = unsigned(symbol - 263);
      std::uint32_t distance = kShortBase[slot] + 1 + source.Bits(kShortBits[slot]);
      s.Push(distance);
      s.last_distance = distance;
      s.last_length = 2;
      window.Copy(distance, 2);
    }
  }
}

// ---------------------------------------------------------------- RAR 5.0 and 7.0

bool Unpacker::Lz50::ReadTables(BitSource &source) {
  // Cleared first, because a failure partway leaves some codes replaced and others old.
  tables_read = false;
  PrefixCode pre;
  if (!ReadPreCode(source, pre)) return false;
  // Sized for the 80 distance codes of RAR 7.0; `count` is smaller with 64.
  std::uint8_t lengths[306 + 80 + 16 + 44];
  std::size_t count = 306 + distance_codes + 16 + 44;
  if (!ReadLengths(source, pre, lengths, count, false)) return false;
  const std::uint8_t *at = lengths;
  if (!main.Build(at, 306)) return false;
  at += 306;
  if (!distance.Build(at, distance_codes)) return false;
  at += distance_codes;
  if (!align.Build(at, 16)) return false;
  at += 16;
  if (!length.Build(at, 44)) return false;
  tables_read = true;
  return true;
}

bool Unpacker::Lz50::ReadBlockHeader(BitSource &source) {
  source.Align();
  source.Refill();
  if (source.Exhausted()) return false;
  unsigned flags = source.Bits(8);
  unsigned check = source.Bits(8);
  // The size takes one to three bytes.
  unsigned count = ((flags >> 3) & 3) + 1;
  if (count == 4) return false;
  std::uint64_t size = 0;
  // The constant, the flags, the check byte and the size bytes must cancel out to 0: flags 0 and a
  // size byte of 0x10 need a check byte of 0x5A ^ 0x10 = 0x4A.
  unsigned sum = 0x5A ^ flags ^ check;
  for (unsigned i = 0; i < count; ++i) {
    unsigned b = source.Bits(8);
    size |= std::uint64_t(b) << (8 * i);
    sum ^= b;
  }
  if (sum != 0 || source.Exhausted()) return false;
  std::uint64_t header_end = source.BitPosition();
  // The last byte of a block may be used only in part, by the low three flag bits plus one: size
  // 10 with a value of 4 ends 80 - 8 + 4 + 1 = 77 bits after the header. Size 0 is set apart,
  // since the sum would fall short of the header.
  block_end = size == 0 ? header_end : header_end + size * 8 - 8 + (flags & 7) + 1;
  last_block = (flags & 0x40) != 0;
  // The tables lie inside the block, so block_end is worked out before they are read. A block
  // without them needs those of an earlier one.
  if (flags & 0x80) {
    if (!ReadTables(source)) return false;
  }
  return tables_read;
}

int Unpacker::Lz50::ReadFilter(Window &window, BitSource &source, Output &output) {
  // One to four bytes, lowest first: a count field of 1 with 0x34 and 0x12 gives 0x1234.
  auto number = [&]() {
    unsigned bytes = source.Bits(2) + 1;
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= std::uint64_t(source.Bits(8)) << (8 * i);
    return v;
  };
  std::uint64_t start = number();
  std::uint64_t length = number();
  unsigned type = source.Bits(3);
  Filter filter;
  if (length > 0x400000) return kBad;
  switch (type) {
    case 0:
      filter.kind = Filter::Delta;
      // Five bits less one, so 1 to 32.
      filter.param0 = source.Bits(5) + 1;
      break;
    case 1:
      filter.kind = Filter::E8;
      break;
    case 2:
      filter.kind = Filter::E8E9;
      break;
    case 3:
      filter.kind = Filter::Arm;
      break;
    default:
      return kUnsupported;
  }
  // As in RAR 2.9, the offset counts from the next byte to be decoded.
  filter.start = output.position + window.pending + start;
  filter.length = std::uint32_t(length);
  filter.rar5 = true;
  return output.Add(filter) ? kGo : kBad;
}

ArchiveError Unpacker::Unpack50(bool solid, BitSource &source, Output &output) {
  Lz50 &s = *lz50_;
  if (!solid) {
    s.last_length = 0;
    s.tables_read = false;
    std::memset(s.old_distances, 0, sizeof(s.old_distances));
  }
  // Each entry opens with a block header, also a solid one, whose first block may rely on tables
  // already read.
  if (!s.ReadBlockHeader(source)) return Finish(kBad, source, output);
  for (;;) {
    source.Refill();
    // A block ends at a bit position, not with a symbol. After the last one Finish still holds the
    // byte count against the declared size.
    if (source.BitPosition() >= s.block_end) {
      if (s.last_block) return Finish(kEnd, source, output);
      if (!s.ReadBlockHeader(source)) return Finish(kBad, source, output);
      // Tested again from the top, since the new block may be empty.
      continue;
    }
    if (source.Exhausted()) return Finish(kBad, source, output);
    if (window.pending > kFlushAt) {
      window.Flush(output);
      if (output.state != Output::Working || output.position > output.total)
        return Finish(kBad, source, output);
    }
    int symbol = s.main.Decode(source);
    if (symbol < 0) return Finish(kBad, source, output);
    if (symbol < 256) {
      window.Put(std::uint8_t(symbol));
      continue;
    }
    if (symbol >= 262) {
      unsigned slot = unsigned(symbol - 262);
      std::uint64_t length;
      if (slot < 8) {
        length = slot + 2;
      } else {
        unsigned bits = slot / 4 - 1;
        // The low two bits of the slot follow a leading 1, and the extra bits come below them:
        // slot 13 has 2 extra bits and gives (5 << 2) + 2 = 22, up to 25.
        length = (std::uint64_t((slot & 3) | 4) << bits) + source.Bits(bits) + 2;
      }
      int dslot = s.distance.Decode(source);
      if (dslot < 0) return Finish(kBad, source, output);
      std::uint64_t distance;
      if (dslot < 4) {
        distance = std::uint64_t(dslot) + 1;
      } else {
        unsigned bits = unsigned(dslot) / 2 - 1;
        // The same scheme with one bit: slot 12 has 5 extra bits and starts at (2 << 5) + 1 = 65.
        // With 4 extra bits or more, the lowest four come from the align code.
        distance = (std::uint64_t((dslot & 1) | 2) << bits) + 1;
        if (bits >= 4) {
          // With 80 codes the last slot has 38 extra bits, 34 of them raw, more than a 32-bit
          // value holds.
          if (bits > 4) distance += source.LongBits(bits - 4) << 4;
          int low = s.align.Decode(source);
          if (low < 0) return Finish(kBad, source, output);
          distance += unsigned(low);
        } else {
          distance += source.Bits(bits);
        }
      }
      // Three steps of implied length, for new matches only: a distance of 0x2001 adds 2 bytes.
      if (distance > 0x100) {
        ++length;
        if (distance > 0x2000) {
          ++length;
          if (distance > 0x40000) ++length;
        }
      }
      s.old_distances[3] = s.old_distances[2];
      s.old_distances[2] = s.old_distances[1];
      s.old_distances[1] = s.old_distances[0];
      s.old_distances[0] = distance;
      s.last_length = std::uint32_t(length);
      window.Copy(distance, length);
    } else if (symbol == 256) {
      int step = s.ReadFilter(window, source, output);
      if (step != kGo) return Finish(step, source, output);
    } else if (symbol == 257) {
      // The last distance is always at the front of the list, so only the length is kept apart. It
      // is 0 as long as there was no match.
      if (s.last_length != 0) window.Copy(s.old_distances[0], s.last_length);
    } else {
      unsigned slot = unsigned(symbol - 258);
      std::uint64_t distance = s.old_distances[slot];
      // Moves the chosen distance to the front, where symbol 257 expects the last one used.
      for (unsigned i = slot; i > 0; --i) s.old_distances[i] = s.old_distances[i - 1];
      s.old_distances[0] = distance;
      int lslot = s.length.Decode(source);
      if (lslot < 0) return Finish(kBad, source, output);
      std::uint64_t length;
      if (lslot < 8) {
        length = unsigned(lslot) + 2;
      } else {
        // The same length scheme as for a new match, but a far distance adds nothing.
        unsigned bits = unsigned(lslot) / 4 - 1;
        length = (std::uint64_t((lslot & 3) | 4) << bits) + source.Bits(bits) + 2;
      }
      s.last_length = std::uint32_t(length);
      window.Copy(distance, length);
    }
  }
}

}  // namespace dvh::rar
