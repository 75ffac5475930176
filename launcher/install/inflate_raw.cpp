#include "inflate_raw.h"

#include <algorithm>
#include <cstring>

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
// A table entry: bits 0-3 the code length, bits 4-7 the extra bits that follow the code (for a
// second-level link: its index bits), bits 8-11 the kind, bits 16-31 the value (the literal or
// symbol, the length or distance base, or the link's first index). 0 is no code: the bit-by-bit
// decode then decides, and fails exactly where it would have.
enum : uint32_t { kLiteral = 1u << 8, kLength = 1u << 9, kEnd = 1u << 10, kLink = 1u << 11 };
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

uint32_t Entry(Kind kind, int symbol, int length) {
  const uint32_t len = static_cast<uint32_t>(length);
  if (kind == Kind::Plain) return kLiteral | static_cast<uint32_t>(symbol) << 16 | len;
  if (kind == Kind::Distance) {
    if (symbol >= 30) return 0;
    return kLength | static_cast<uint32_t>(kDistBase[symbol]) << 16 | kDistExtra[symbol] << 4 | len;
  }
  if (symbol < 256) return kLiteral | static_cast<uint32_t>(symbol) << 16 | len;
  if (symbol == 256) return kEnd | len;
  if (symbol >= 286) return 0;
  return kLength | static_cast<uint32_t>(kLengthBase[symbol - 257]) << 16 | kLengthExtra[symbol - 257] << 4 |
         len;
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
      const uint32_t entry = Entry(kind, table.symbol[index], len);
      if (len <= root) {
        for (uint32_t fill = reversed; fill <= root_mask; fill += 1u << len) table.table[fill] = entry;
        continue;
      }
      uint32_t &link = table.table[reversed & root_mask];
      if (link == 0) {
        link = kLink | next_sub << 16 | static_cast<uint32_t>(sub_bits) << 4 | static_cast<uint32_t>(root);
        std::memset(table.table + next_sub, 0, sizeof(uint32_t) << sub_bits);
        next_sub += 1u << sub_bits;
      }
      uint32_t *sub = table.table + (link >> 16);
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
  if (entry && (entry & 15) <= in.count) [[likely]] {
    in.Take(entry & 15);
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
constexpr size_t kStep = 1u << 15;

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

// One Huffman-coded block. A fast loop runs while eight input bytes can be loaded at once and a
// longest match fits in the output: one refill gives at least 56 bits, enough for two literals or
// for a length, a distance and their extra bits. Elsewhere (the last input bytes, the last bytes
// before the cap, the end of the block, anything that is no code) one symbol at a time is decoded
// bit by bit, with every check.
bool Codes(Reader &reader, const Huffman &lengths, const Huffman &distances, Output &out) {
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
  const uint32_t *lit = lengths.table, *dist = distances.table;
  for (;;) {
    if (n + kMaxMatch > fast_end && limit - n >= kMaxMatch && !grow(kMaxMatch)) {
      out.n = n;
      return done(false);
    }
    // The next symbol's entry is looked up before the bytes of the current one are stored: the
    // stores are bytes, which may alias anything, so the lookup could not move above them.
    const auto room = [&] { return in.size - in.pos >= 8 && n + kMaxMatch <= fast_end; };
    const auto refill = [&] {
      uint64_t word;
      std::memcpy(&word, in.data + in.pos, 8);
      in.bits |= word << in.count;  // bits above count are the same input bits, or zero
      in.pos += (63 - in.count) >> 3;
      in.count |= 56;
    };
    const auto take = [&](uint32_t k) {
      in.bits >>= k;
      in.count -= k;
    };
    if (room()) {
      refill();
      uint32_t e = lit[in.bits & ((1u << kLitBits) - 1)];
      for (;;) {
        // At least 56 bits are at hand: enough for two literals, or for a length, a distance
        // and their extra bits.
        if (e & kLink) e = lit[(e >> 16) + ((in.bits >> kLitBits) & ((1u << ((e >> 4) & 15)) - 1))];
        if (e & kLiteral) {
          take(e & 15);
          const uint8_t first = static_cast<uint8_t>(e >> 16);
          e = lit[in.bits & ((1u << kLitBits) - 1)];
          if (e & kLiteral) {
            take(e & 15);
            const uint8_t second = static_cast<uint8_t>(e >> 16);
            e = lit[in.bits & ((1u << kLitBits) - 1)];
            buf[n] = first;
            buf[n + 1] = second;
            n += 2;
          } else {
            buf[n++] = first;
          }
          if (!room()) break;
          refill();  // the bits below count stay as they were, and so does the entry
          continue;
        }
        if (!(e & kLength)) break;  // the end of the block, or no code: the symbol is left unread
        const uint32_t code = e & 15, extra = (e >> 4) & 15;
        const size_t length = (e >> 16) + ((in.bits >> code) & ((1u << extra) - 1));
        take(code + extra);
        uint32_t d = dist[in.bits & ((1u << kDistBits) - 1)];
        if (d & kLink) d = dist[(d >> 16) + ((in.bits >> kDistBits) & ((1u << ((d >> 4) & 15)) - 1))];
        // With at least 15 bits at hand, no entry means no code or distance symbol 30 or 31.
        if (!(d & kLength)) {
          out.n = n;
          return done(false);
        }
        const uint32_t dcode = d & 15, dextra = (d >> 4) & 15;
        const size_t distance = (d >> 16) + ((in.bits >> dcode) & ((1u << dextra) - 1));
        take(dcode + dextra);
        if (distance > n - base) {
          out.n = n;
          return done(false);
        }
        uint8_t *const to = buf + n;
        n += length;
        if (!room()) {
          CopyMatch(to, distance, length);
          break;
        }
        refill();
        e = lit[in.bits & ((1u << kLitBits) - 1)];
        CopyMatch(to, distance, length);
      }
    }
    in.bits &= (1ull << in.count) - 1;  // the slow path wants nothing above count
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

bool Fixed(Reader &in, Output &out) {
  struct Tables {
    Huffman lengths, distances;
    Tables() {
      uint8_t l[288];
      for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Build(lengths, l, 288, Kind::LiteralLength, kLitBits);
      uint8_t d[30];
      std::memset(d, 5, sizeof(d));
      Build(distances, d, 30, Kind::Distance, kDistBits);
    }
  };
  static const Tables tables;  // thread-safe one-time construction
  return Codes(in, tables.lengths, tables.distances, out);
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
  Huffman lencode, distcode;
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
  if (!Build(distcode, lengths + nlen, ndist, Kind::Distance, kDistBits)) return false;
  return Codes(in, lencode, distcode, out);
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

}  // namespace dvh
