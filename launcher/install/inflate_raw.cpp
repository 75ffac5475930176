#include "inflate_raw.h"

#include <algorithm>
#include <cstring>

namespace dvh {
namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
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

// A canonical code: counts per length and symbols in code order, plus a table that resolves
// codes of up to kFastBits bits in one look (entry: length << 9 | symbol, 0 for none).
struct Huffman {
  uint16_t count[kMaxBits + 1];
  uint16_t symbol[288];
  uint16_t fast[1 << kFastBits];
};

bool Build(Huffman &table, const uint8_t *lengths, int n) {
  std::memset(table.count, 0, sizeof(table.count));
  std::memset(table.fast, 0, sizeof(table.fast));
  for (int s = 0; s < n; ++s) table.count[lengths[s]]++;
  if (table.count[0] == n) return true;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= table.count[len];
    if (left < 0) return false;
  }
  uint16_t offs[kMaxBits + 2];
  offs[1] = 0;
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = offs[len] + table.count[len];
  for (int s = 0; s < n; ++s)
    if (lengths[s]) table.symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
  // Fast entries: walk the codes in canonical order and store each short one bit-reversed.
  uint32_t code = 0;
  int index = 0;
  for (int len = 1; len <= kFastBits; ++len) {
    for (int k = 0; k < table.count[len]; ++k, ++code, ++index) {
      uint32_t reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(len << 9 | table.symbol[index]);
      for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len) table.fast[fill] = entry;
    }
    code <<= 1;
  }
  return true;
}

// One symbol; false when the bits form no code of the table or the input runs out.
inline bool Decode(Reader &in, const Huffman &table, int &symbol) {
  if (in.count < kFastBits) in.Refill();
  const uint16_t entry = table.fast[in.bits & ((1u << kFastBits) - 1)];
  if (entry && static_cast<uint32_t>(entry >> 9) <= in.count) {
    in.bits >>= entry >> 9;
    in.count -= entry >> 9;
    symbol = entry & 511;
    return true;
  }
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

// The output: out[base, n) is this call's data; the vector is grown ahead and cut back at the end.
struct Output {
  std::vector<uint8_t> &v;
  size_t base;
  size_t cap;
  size_t n;

  bool Room(size_t k) {
    if (k > cap - (n - base)) return false;
    if (n + k > v.size()) {
      const size_t limit = cap > SIZE_MAX - base ? SIZE_MAX : base + cap;
      size_t want = std::max({n + k, v.size() * 2, v.capacity(), static_cast<size_t>(65536)});
      v.resize(std::min(want, limit));
    }
    return true;
  }
};

bool Codes(Reader &in, const Huffman &lengths, const Huffman &distances, Output &out) {
  for (;;) {
    int symbol;
    if (!Decode(in, lengths, symbol)) return false;
    if (symbol < 256) {
      if (out.n >= out.v.size() && !out.Room(1)) return false;
      out.v[out.n++] = static_cast<uint8_t>(symbol);
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    if (symbol >= 29) return false;
    if (!in.Need(kLengthExtra[symbol])) return false;
    const size_t length = kLengthBase[symbol] + in.Take(kLengthExtra[symbol]);
    int dsym;
    if (!Decode(in, distances, dsym) || dsym >= 30) return false;
    if (!in.Need(kDistExtra[dsym])) return false;
    const size_t distance = kDistBase[dsym] + in.Take(kDistExtra[dsym]);
    if (distance > out.n - out.base || !out.Room(length)) return false;
    uint8_t *to = out.v.data() + out.n;
    const uint8_t *from = to - distance;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else {
      for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping copy repeats fresh bytes
    }
    out.n += length;
  }
}

bool Fixed(Reader &in, Output &out) {
  struct Tables {
    Huffman lengths, distances;
    Tables() {
      uint8_t l[288];
      for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      Build(lengths, l, 288);
      uint8_t d[30];
      std::memset(d, 5, sizeof(d));
      Build(distances, d, 30);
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
  if (!Build(lencode, lengths, 19)) return false;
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
  if (!Build(lencode, lengths, nlen)) return false;
  if (!Build(distcode, lengths + nlen, ndist)) return false;
  return Codes(in, lencode, distcode, out);
}

bool Blocks(Reader &in, Output &out) {
  for (;;) {
    // A stream must end with its final block: running out of input at a block boundary means
    // the data was cut short, not that it is complete.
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
      if (nlen != (len ^ 0xFFFF) || !out.Room(len)) return false;
      size_t done = 0;
      while (done < len && in.count >= 8) out.v[out.n + done++] = static_cast<uint8_t>(in.Take(8));
      const size_t rest = len - done;
      if (rest > in.size - in.pos) {
        std::memcpy(out.v.data() + out.n + done, in.data + in.pos, in.size - in.pos);
        out.n += done + (in.size - in.pos);
        in.pos = in.size;
        return false;
      }
      std::memcpy(out.v.data() + out.n + done, in.data + in.pos, rest);
      in.pos += rest;
      out.n += len;
      ok = true;
    } else if (type == 1) {
      ok = Fixed(in, out);
    } else if (type == 2) {
      ok = Dynamic(in, out);
    } else {
      ok = false;
    }
    if (!ok) return false;
    if (last) return true;
  }
}

}  // namespace

bool InflateRaw(const uint8_t *data, size_t size, std::vector<uint8_t> &out, size_t cap) {
  Reader in{data, data ? size : 0, 0, 0, 0};
  Output output{out, out.size(), cap, out.size()};
  const bool ok = Blocks(in, output);
  out.resize(output.n);
  return ok;
}

}  // namespace dvh
