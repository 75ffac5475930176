#include "inflate_raw.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace dvh {
namespace {

constexpr int kMaxBits = 15;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Input bits, least significant first. Bits above count are always zero, so a peek at fewer
// bits than a code needs can never match a longer code by accident.
struct Reader {
  const uint8_t *data;
  size_t size;
  size_t pos;
  uint64_t bits;
  uint32_t count;

  void Refill() {
    if (size - pos >= 8) {
      // Whole bytes up to 56..63 buffered bits in one load; the bits above count stay zero.
      uint64_t word;
      std::memcpy(&word, data + pos, 8);
      const uint32_t added = (63 - count) >> 3;
      bits |= word << count;
      pos += added;
      count += added * 8;
      bits &= (1ull << count) - 1;
      return;
    }
    while (count <= 56 && pos < size) {
      bits |= static_cast<uint64_t>(data[pos++]) << count;
      count += 8;
    }
  }
  bool Need(uint32_t n) {
    if (count < n) Refill();
    return count >= n;
  }
  uint32_t Take(uint32_t n) {
    const uint32_t value = static_cast<uint32_t>(bits & ((1ull << n) - 1));
    bits >>= n;
    count -= n;
    return value;
  }
};

// A canonical code: counts per length and symbols in code order (for the bit-by-bit decode),
// plus a lookup table: a first level indexed by the next root bits, and below it second-level
// tables for the longer codes, indexed by the bits after the root ones.
//
// A table entry: bits 0-4 the bits it takes (the code and the extra bits after it), bits 8-11
// the code's own length (for a second-level link: its index bits), the kind flags, bits 16-31
// the value (the literal or symbol, the length or distance base, or the link's first index).
// An entry that takes bits has bits 5-7 and 12-13 clear, so its low byte is its bit count (it
// can be taken from the bit counter whole) and bits 8-13 are its code length, each one a shift
// count as it stands. 0 is no code: the bit-by-bit decode then decides, and fails exactly where
// it would have.
enum : uint32_t { kLink = 1u << 6, kEnd = 1u << 7, kLiteral = 1u << 14, kLength = 1u << 15 };
constexpr int kLitBits = 11;  // literal/length root
constexpr int kDistBits = 8;  // distance root
constexpr int kCodeBits = 7;  // the code-length code is never longer
// The first level plus one second level of at most 2^(15 - root) entries per long code.
constexpr int kTableSize = (1 << kLitBits) + 288 * (1 << (kMaxBits - kLitBits));
static_assert((1 << kDistBits) + 30 * (1 << (kMaxBits - kDistBits)) <= kTableSize);

enum class Kind { LiteralLength, Distance, Plain };

struct Huffman {
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[288];
  uint32_t table[kTableSize];
};

// A block's two codes side by side, so that the fast loop reaches both from one register.
struct Tables {
  Huffman lengths, distances;
};

uint32_t Entry(Kind kind, int symbol, int length) {
  const uint32_t len = static_cast<uint32_t>(length);
  const auto match = [len](uint32_t base, uint32_t extra) {
    return kLength | base << 16 | len << 8 | (len + extra);
  };
  if (kind == Kind::Plain) return kLiteral | static_cast<uint32_t>(symbol) << 16 | len;
  if (kind == Kind::Distance) return symbol < 30 ? match(kDistBase[symbol], kDistExtra[symbol]) : 0;
  if (symbol < 256) return kLiteral | static_cast<uint32_t>(symbol) << 16 | len;
  if (symbol == 256) return kEnd | len;
  if (symbol >= 286) return 0;
  return match(kLengthBase[symbol - 257], kLengthExtra[symbol - 257]);
}

bool Build(Huffman &table, const uint8_t *lengths, int n, Kind kind, int root) {
  std::memset(table.count, 0, sizeof(table.count));
  std::memset(table.table, 0, sizeof(uint32_t) << root);
  for (int s = 0; s < n; ++s) table.count[lengths[s]]++;
  if (table.count[0] == n) return true;
  int left = 1;
  int longest = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= table.count[len];
    if (left < 0) return false;
    if (table.count[len]) longest = len;
  }
  uint16_t offs[kMaxBits + 2];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + table.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s]) table.symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  // Walk the codes in canonical order; each is stored bit-reversed, as the bits arrive, in every
  // slot whose low bits it matches. Codes past the root share a second level per root prefix,
  // all of one size: enough index bits for the longest code.
  const int sub_bits = longest > root ? longest - root : 0;
  const uint32_t root_mask = (1u << root) - 1;
  uint32_t next_sub = 1u << root;
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= longest; ++len) {
    for (int k = 0; k < table.count[len]; ++k, ++code, ++index) {
      uint32_t reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      if (len <= root) {
        const uint32_t entry = Entry(kind, table.symbol[index], len);
        for (uint32_t fill = reversed; fill <= root_mask; fill += 1u << len) table.table[fill] = entry;
        continue;
      }
      uint32_t &link = table.table[reversed & root_mask];
      if (link == 0) {
        link = kLink | next_sub << 16 | static_cast<uint32_t>(sub_bits) << 8;
        std::memset(table.table + next_sub, 0, sizeof(uint32_t) << sub_bits);
        next_sub += 1u << sub_bits;
      }
      uint32_t *sub = table.table + (link >> 16);
      const uint32_t entry = Entry(kind, table.symbol[index], len);
      for (uint32_t fill = reversed >> root; fill < (1u << sub_bits); fill += 1u << (len - root))
        sub[fill] = entry;
    }
    code <<= 1;
  }
  return true;
}

// The bit-by-bit canonical decode, for the ends of the input and of the output.
[[gnu::noinline]] bool DecodeSlow(Reader &in, const Huffman &table, int &symbol) {
  int code = 0, first = 0, index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    if (!in.Need(1)) return false;
    code |= static_cast<int>(in.Take(1));
    const int count = table.count[len];
    if (code - count < first) {
      symbol = table.symbol[index + (code - first)];
      return true;
    }
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  return false;
}

// One symbol of a table built as Kind::Plain with a root of kCodeBits; false when the bits form
// no code of the table or the input runs out.
inline bool Decode(Reader &in, const Huffman &table, int &symbol) {
  if (in.count < kCodeBits) in.Refill();
  const uint32_t entry = table.table[in.bits & ((1u << kCodeBits) - 1)];
  if (entry && (entry & 31) <= in.count) [[likely]] {
    in.Take(entry & 31);
    symbol = static_cast<int>(entry >> 16);
    return true;
  }
  // The slow path works on a copy, so the caller's reader never has its address taken and its
  // fields can stay in registers.
  Reader copy = in;
  const bool ok = DecodeSlow(copy, table, symbol);
  in = copy;
  return ok;
}

// The output: out[base, n) is this call's data. The vector is grown ahead of n (kSlack bytes
// more than asked where there is room, so copies may write whole pieces past a match's end) and
// cut back to n at the end.
constexpr size_t kSlack = 64;
constexpr size_t kStep = 1u << 16;

struct Output {
  std::vector<uint8_t> &v;
  size_t base;
  size_t cap;
  size_t n;

  size_t Produced() const { return n - base; }
  // Room for k more bytes of output (false when that would pass cap), plus the slack where the
  // storage has it. Reserved storage is filled a small step at a time (the zeroing of a step stays
  // in the cache for the bytes that overwrite it) and never reallocated: at its very end the
  // slack goes.
  bool Room(size_t k) {
    if (k > cap - Produced()) return false;
    const size_t need = n + k;
    if (need + kSlack <= v.size()) return true;
    if (v.capacity() >= need)
      v.resize(std::min(v.capacity(), need + kSlack + kStep));
    else
      v.resize(std::max({need + kSlack, v.size() * 2, static_cast<size_t>(65536)}));
    return true;
  }
};

constexpr size_t kMaxMatch = 258;

// Appends length bytes from distance back at to; may write up to kSlack - 1 bytes past the end.
// The usual short match is copied by a fixed run of stores with no loop: a loop whose count
// varies from match to match is a branch the processor guesses wrong.
inline void CopyMatch(uint8_t *to, size_t distance, size_t length) {
  const uint8_t *from = to - distance;
  if (distance >= 16) {
    // Each 16-byte read lies wholly before the place it is written, or was written just before.
    std::memcpy(to, from, 16);
    std::memcpy(to + 16, from + 16, 16);
    for (size_t i = 32; i < length; i += 16) std::memcpy(to + i, from + i, 16);
  } else if (distance >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    for (size_t i = 16; i < length; i += 8) std::memcpy(to + i, from + i, 8);
  } else if (distance == 1 || distance == 2 || distance == 4) {
    // The period divides a word: repeat it in a register and store whole words.
    uint64_t word = 0;
    std::memcpy(&word, from, distance);
    word *= distance == 1 ? 0x0101010101010101ull : distance == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
    std::memcpy(to, &word, 8);
    std::memcpy(to + 8, &word, 8);
    for (size_t i = 16; i < length; i += 8) std::memcpy(to + i, &word, 8);
  } else {
    for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copy repeats fresh bytes
  }
}

// The fast loop's bit buffer: as in Reader, except that the bits above count are the input's
// own next bits (or zero), so a table may be looked up before a refill, and that count is
// right only in its low byte (whole entries are taken from it).
struct FastBits {
  const uint8_t *in;
  uint64_t bits;
  uint32_t count;
};

// Tops the buffer up to 56..63 bits with one load of eight bytes; the bits below count stay.
[[gnu::always_inline]] inline void Refill(FastBits &f) {
  uint64_t word;
  std::memcpy(&word, f.in, 8);
  f.bits |= word << (f.count & 63);
  f.in += 7 - ((f.count >> 3) & 7);
  f.count |= 56;
}

// Takes the bits of an entry that takes bits (its low byte is their number).
[[gnu::always_inline]] inline void TakeEntry(FastBits &f, uint32_t entry) {
  f.bits >>= entry & 63;
  f.count -= entry;
}

// The bits of a word below an entry's total (its low byte, below 32), on each path.
struct PortableBits {
  static uint64_t Below(uint64_t word, uint32_t entry) {
    return word & ((1ull << static_cast<uint8_t>(entry)) - 1);
  }
};
struct Bmi2Bits {
  // bzhi takes its count from the low byte as it stands. Written as a mask, GCC makes a shift,
  // a not and an and of it, three steps on the way to every length and distance.
  static uint64_t Below(uint64_t word, uint32_t entry) {
    uint64_t below;
    asm("bzhi %2, %1, %0" : "=r"(below) : "r"(word), "r"(uint64_t{entry}));
    return below;
  }
};

// The extra bits of a length or distance entry, from the buffer as it was before the entry's
// bits were taken: the bits between the code's length and the entry's total.
template <class Bits>
[[gnu::always_inline]] inline uint32_t Extra(uint64_t saved, uint32_t entry) {
  return static_cast<uint32_t>(Bits::Below(saved, entry) >> ((entry >> 8) & 63));
}

// The fast loop: runs while eight input bytes can be loaded at once (input below in_limit) and
// a longest match fits in the output (out at most out_fast). One refill gives at least 56 bits,
// enough for three literals or for a length, a distance and their extra bits, so within a
// symbol nothing is checked but the codes. It stops before the end of the block or anything
// that is no literal/length code, leaving it unread; false when a distance has no code or
// reaches before out_begin, the bytes before that match being written.
template <class Bits>
[[gnu::always_inline]] inline bool FastCodes(FastBits &f, uint8_t *&out_ref, const uint8_t *in_limit,
                                             const uint8_t *out_begin, const uint8_t *out_fast,
                                             const Tables &tables) {
  const uint32_t *const lit = tables.lengths.table, *const dist = tables.distances.table;
  constexpr uint32_t kLitMask = (1u << kLitBits) - 1, kDistMask = (1u << kDistBits) - 1;
  FastBits s = f;
  uint8_t *out = out_ref;
  bool ok = true;
  Refill(s);
  uint32_t e = lit[s.bits & kLitMask];
  // Each refill loads at the place the one before it left, so that place is what is checked.
  while (s.in < in_limit && out <= out_fast) {
    uint64_t saved = s.bits;
    if (e & kLiteral) {
      // Literals come in runs: up to three per refill, each entry looked up before the byte
      // before it is stored (a byte store may alias the table, so no lookup moves above one).
      TakeEntry(s, e);
      const uint8_t first = static_cast<uint8_t>(e >> 16);
      e = lit[s.bits & kLitMask];
      if (e & kLiteral) {
        TakeEntry(s, e);
        const uint8_t second = static_cast<uint8_t>(e >> 16);
        e = lit[s.bits & kLitMask];
        if (e & kLiteral) {
          TakeEntry(s, e);
          const uint8_t third = static_cast<uint8_t>(e >> 16);
          e = lit[s.bits & kLitMask];
          out[0] = first;
          out[1] = second;
          out[2] = third;
          out += 3;
        } else {
          out[0] = first;
          out[1] = second;
          out += 2;
        }
      } else {
        *out++ = first;
      }
      Refill(s);
      continue;
    }
    if (!(e & kLength)) [[unlikely]] {
      if (!(e & kLink)) break;  // the end of the block, or no code: left unread
      e = lit[(e >> 16) + ((s.bits >> kLitBits) & ((1u << ((e >> 8) & 15)) - 1))];
      continue;  // nothing was taken or stored
    }
    TakeEntry(s, e);
    const size_t length = (e >> 16) + Extra<Bits>(saved, e);
    uint32_t d = dist[s.bits & kDistMask];
    saved = s.bits;
    if (!(d & kLength)) [[unlikely]] {
      // With at least 15 bits at hand, no entry means no code or distance symbol 30 or 31.
      if (!(d & kLink)) {
        ok = false;
        break;
      }
      d = dist[(d >> 16) + ((s.bits >> kDistBits) & ((1u << ((d >> 8) & 15)) - 1))];
      if (!(d & kLength)) {
        ok = false;
        break;
      }
    }
    TakeEntry(s, d);
    const size_t distance = (d >> 16) + Extra<Bits>(saved, d);
    if (distance > static_cast<size_t>(out - out_begin)) [[unlikely]] {
      ok = false;
      break;
    }
    e = lit[s.bits & kLitMask];  // at most 48 bits taken since the refill: 16 are still input
    Refill(s);
    // The output's lines two steps ahead are fetched into the cache a match at a time, so that
    // the vector's zeroing of each step (see Output) finds them there instead of waiting for
    // memory. Past the storage the hint is simply dropped.
    __builtin_prefetch(reinterpret_cast<const void *>(reinterpret_cast<uintptr_t>(out) + 2 * kStep), 1, 2);
    CopyMatch(out, distance, length);
    out += length;
  }
  s.count &= 0xFF;
  s.bits &= (1ull << s.count) - 1;  // the slow path wants nothing above count
  f = s;
  out_ref = out;
  return ok;
}

// One Huffman-coded block: the fast loop where it can run; elsewhere (the last input bytes,
// the last bytes before the cap, the end of the block, anything that is no code) one symbol at
// a time is decoded bit by bit, with every check.
template <class Bits>
[[gnu::always_inline]] inline bool CodesWith(Reader &reader, const Tables &tables, Output &out) {
  const Huffman &lengths = tables.lengths, &distances = tables.distances;
  Reader in = reader;  // a local copy: see Decode
  const auto done = [&](bool ok) {
    reader = in;
    return ok;
  };
  uint8_t *buf = out.v.data();
  size_t n = out.n;
  const size_t base = out.base, cap = out.cap;
  const size_t limit = cap > SIZE_MAX - base ? SIZE_MAX : base + cap;  // n may not pass it
  // Below fast_end a literal needs neither the cap nor the room checked.
  size_t fast_end = 0;
  auto rebase = [&] {
    buf = out.v.data();
    fast_end = std::min(limit, out.v.size() > kSlack ? out.v.size() - kSlack : 0);
  };
  rebase();
  auto grow = [&](size_t k) {
    out.n = n;
    if (!out.Room(k)) return false;
    rebase();
    return true;
  };
  const uint8_t *const in_limit = in.size >= 8 ? in.data + in.size - 7 : in.data;
  for (;;) {
    if (n + kMaxMatch > fast_end && limit - n >= kMaxMatch && !grow(kMaxMatch)) {
      out.n = n;
      return done(false);
    }
    if (in.size - in.pos >= 8 && n + kMaxMatch <= fast_end) {
      FastBits f{in.data + in.pos, in.bits, in.count};
      uint8_t *to = buf + n;
      const bool ok = FastCodes<Bits>(f, to, in_limit, buf + base, buf + (fast_end - kMaxMatch), tables);
      in.pos = static_cast<size_t>(f.in - in.data);
      in.bits = f.bits;
      in.count = f.count;
      n = static_cast<size_t>(to - buf);
      if (!ok) {
        out.n = n;
        return done(false);
      }
    }
    int symbol;
    {
      Reader copy = in;
      const bool ok = DecodeSlow(copy, lengths, symbol);
      in = copy;
      if (!ok) {
        out.n = n;
        return done(false);
      }
    }
    if (symbol < 256) {
      if (n >= fast_end && (n >= limit || !grow(1))) [[unlikely]] {
        out.n = n;
        return done(false);
      }
      buf[n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    out.n = n;
    if (symbol == 256) return done(true);
    symbol -= 257;
    if (symbol >= 29) return done(false);
    if (!in.Need(kLengthExtra[symbol])) return done(false);
    const size_t length = kLengthBase[symbol] + in.Take(kLengthExtra[symbol]);
    int dsym;
    {
      Reader copy = in;
      const bool ok = DecodeSlow(copy, distances, dsym);
      in = copy;
      if (!ok || dsym >= 30) return done(false);
    }
    if (!in.Need(kDistExtra[dsym])) return done(false);
    const size_t distance = kDistBase[dsym] + in.Take(kDistExtra[dsym]);
    if (distance > n - base || length > cap - (n - base)) return done(false);
    if (n + length > fast_end && !grow(length)) return done(false);
    if (n + length + kSlack <= out.v.size()) {
      CopyMatch(buf + n, distance, length);
    } else {
      for (size_t i = 0; i < length; ++i) buf[n + i] = buf[n + i - distance];  // no slack left
    }
    n += length;
  }
}

bool CodesPortable(Reader &in, const Tables &tables, Output &out) {
  return CodesWith<PortableBits>(in, tables, out);
}

// The same with shifts and masks by a register in one instruction each.
[[gnu::target("bmi2")]] bool CodesBmi2(Reader &in, const Tables &tables, Output &out) {
  return CodesWith<Bmi2Bits>(in, tables, out);
}

bool HaveBmi2() {
  static const bool bmi2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
  }();
  return bmi2;
}

// The path in use, set apart from the processor's own for tests and benches.
std::atomic<bool> &UseBmi2() {
  static std::atomic<bool> use{HaveBmi2()};
  return use;
}

bool Codes(Reader &in, const Tables &tables, Output &out) {
  return UseBmi2().load(std::memory_order_relaxed) ? CodesBmi2(in, tables, out)
                                                   : CodesPortable(in, tables, out);
}

bool Fixed(Reader &in, Output &out) {
  struct FixedTables : Tables {
    FixedTables() {
      uint8_t l[288];
      for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Build(lengths, l, 288, Kind::LiteralLength, kLitBits);
      uint8_t d[30];
      std::memset(d, 5, sizeof(d));
      Build(distances, d, 30, Kind::Distance, kDistBits);
    }
  };
  static const FixedTables tables;  // thread-safe one-time construction
  return Codes(in, tables, out);
}

bool Dynamic(Reader &in, Output &out) {
  if (!in.Need(14)) return false;
  const int nlen = static_cast<int>(in.Take(5)) + 257;
  const int ndist = static_cast<int>(in.Take(5)) + 1;
  const int ncode = static_cast<int>(in.Take(4)) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t lengths[286 + 30] = {};
  for (int i = 0; i < ncode; ++i) {
    if (!in.Need(3)) return false;
    lengths[kOrder[i]] = static_cast<uint8_t>(in.Take(3));
  }
  Tables tables;
  Huffman &lencode = tables.lengths;
  if (!Build(lencode, lengths, 19, Kind::Plain, kCodeBits)) return false;
  std::memset(lengths, 0, 19);
  int index = 0;
  while (index < nlen + ndist) {
    int symbol;
    if (!Decode(in, lencode, symbol)) return false;
    if (symbol < 16) {
      lengths[index++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat;
    if (symbol == 16) {
      if (index == 0) return false;
      value = lengths[index - 1];
      if (!in.Need(2)) return false;
      repeat = 3 + static_cast<int>(in.Take(2));
    } else if (symbol == 17) {
      if (!in.Need(3)) return false;
      repeat = 3 + static_cast<int>(in.Take(3));
    } else {
      if (!in.Need(7)) return false;
      repeat = 11 + static_cast<int>(in.Take(7));
    }
    if (index + repeat > nlen + ndist) return false;
    while (repeat--) lengths[index++] = value;
  }
  if (lengths[256] == 0) return false;
  if (!Build(lencode, lengths, nlen, Kind::LiteralLength, kLitBits)) return false;
  if (!Build(tables.distances, lengths + nlen, ndist, Kind::Distance, kDistBits)) return false;
  return Codes(in, tables, out);
}

bool Blocks(Reader &in, Output &out, bool flushed_end) {
  bool after_sync_flush = false;
  for (;;) {
    // A stream ends with its final block. Where the caller allows it, a chunk may instead end
    // right after a sync flush (an empty stored block) with its input used up, as cabinet data
    // is laid out; any other place where the input stops is a cut.
    if (in.count == 0 && in.pos == in.size) return flushed_end && after_sync_flush;
    if (!in.Need(3)) return false;
    const uint32_t last = in.Take(1);
    const uint32_t type = in.Take(2);
    bool ok;
    if (type == 0) {
      in.Take(in.count % 8);
      // Whole bytes still buffered are consumed before the input itself.
      uint8_t header[4];
      for (int i = 0; i < 4; ++i) {
        if (!in.Need(8)) return false;
        header[i] = static_cast<uint8_t>(in.Take(8));
      }
      const size_t len = header[0] | header[1] << 8;
      const size_t nlen = header[2] | header[3] << 8;
      if (nlen != (len ^ 0xFFFF) || len > out.cap - out.Produced()) return false;
      // Stored bytes are appended as they are, without growing the vector ahead.
      out.v.resize(out.n);
      while (out.v.size() - out.n < len && in.count >= 8) out.v.push_back(static_cast<uint8_t>(in.Take(8)));
      const size_t rest = len - (out.v.size() - out.n);
      const size_t have = std::min(rest, in.size - in.pos);
      out.v.insert(out.v.end(), in.data + in.pos, in.data + in.pos + have);
      in.pos += have;
      out.n = out.v.size();
      if (have < rest) return false;
      after_sync_flush = len == 0;
      ok = true;
    } else if (type == 1) {
      ok = Fixed(in, out);
      after_sync_flush = false;
    } else if (type == 2) {
      ok = Dynamic(in, out);
      after_sync_flush = false;
    } else {
      ok = false;
    }
    if (!ok) return false;
    if (last) return true;
  }
}

}  // namespace

namespace {

bool Inflate(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap, bool flushed_end) {
  Reader in{data, data ? size : 0, 0, 0, 0};
  Output output{out, out.size(), cap, out.size()};
  const bool ok = Blocks(in, output, flushed_end);
  out.resize(output.n);
  return ok;
}

}  // namespace

bool InflateRaw(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap) {
  return Inflate(data, size, out, cap, false);
}

bool InflateRawChunks(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap) {
  return Inflate(data, size, out, cap, true);
}

bool InflateUsePath(const char *name) {
  if (!name) {
    UseBmi2().store(HaveBmi2(), std::memory_order_relaxed);
    return true;
  }
  const std::string_view path = name;
  if (path == "portable") {
    UseBmi2().store(false, std::memory_order_relaxed);
    return true;
  }
  if (path != "bmi2" || !HaveBmi2()) return false;
  UseBmi2().store(true, std::memory_order_relaxed);
  return true;
}

}  // namespace dvh
