#include "inflate_raw.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>

namespace dvh {
namespace {

std::vector<uint8_t> Deflate(const std::vector<uint8_t> &data, int level, int strategy = Z_DEFAULT_STRATEGY,
                             int flush = Z_FINISH) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef *>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes DEFLATE bits least significant first, for hand-made and damaged streams.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;
  void Put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() |= ((value >> i) & 1u) << used++;
    }
  }
  // A Huffman code is sent most significant bit first.
  void Code(uint32_t code, int n) {
    for (int i = n - 1; i >= 0; --i) Put((code >> i) & 1u, 1);
  }
  void Align() { used = 8; }
};

// Fixed-code literal/length symbol.
void FixedSymbol(BitWriter &w, int s) {
  if (s < 144)
    w.Code(0x30 + s, 8);
  else if (s < 256)
    w.Code(0x190 + s - 144, 9);
  else if (s < 280)
    w.Code(s - 256, 7);
  else
    w.Code(0xC0 + s - 280, 8);
}

std::vector<uint8_t> Sample(size_t n, int kind) {
  std::mt19937 rng(42 + kind);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    if (kind == 0)
      v[i] = static_cast<uint8_t>("the quick brown fox jumps over the lazy dog "[(i * 7 + rng() % 3) % 44]);
    else if (kind == 1)
      v[i] = static_cast<uint8_t>(rng());
    else if (kind == 2)
      v[i] = static_cast<uint8_t>((i / 300) & 0xFF);
    else
      v[i] = static_cast<uint8_t>(i % 4 == 0 ? rng() % 7 : i % (2 + rng() % 6));  // short periods
  }
  return v;
}

// Every test runs on each of the decoder's paths: the processor-specific one must decode, and
// refuse, exactly as the portable one does.
class Inflate : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!InflateUsePath(GetParam())) GTEST_SKIP() << "the " << GetParam() << " path does not run here";
  }
  void TearDown() override { InflateUsePath(nullptr); }
};
class InflateChunks : public Inflate {};
std::string PathName(const ::testing::TestParamInfo<const char *> &info) {
  return info.param;
}
INSTANTIATE_TEST_SUITE_P(Path, Inflate, ::testing::Values("portable", "bmi2"), PathName);
INSTANTIATE_TEST_SUITE_P(Path, InflateChunks, ::testing::Values("portable", "bmi2"), PathName);

TEST_P(Inflate, DecodesWhatZlibWrites) {
  struct Case {
    const char *what;
    size_t size;
    int kind, level, strategy;
  } cases[] = {
      {"text, default", 300000, 0, 6, Z_DEFAULT_STRATEGY},
      {"text, stored", 200000, 0, 0, Z_DEFAULT_STRATEGY},
      {"random, best", 100000, 1, 9, Z_DEFAULT_STRATEGY},
      {"runs, fixed", 100000, 2, 9, Z_FIXED},
      {"runs, rle", 100000, 2, 9, Z_RLE},
      {"text, huffman only", 50000, 0, 9, Z_HUFFMAN_ONLY},
      {"short periods", 200000, 3, 9, Z_DEFAULT_STRATEGY},
      {"one byte", 1, 0, 6, Z_DEFAULT_STRATEGY},
      {"nothing", 0, 0, 6, Z_DEFAULT_STRATEGY},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> data = Sample(c.size, c.kind);
    const std::vector<uint8_t> packed = Deflate(data, c.level, c.strategy);
    std::vector<uint8_t> out = {0xAA, 0xBB};
    ASSERT_TRUE(InflateRaw(packed.data(), packed.size(), out, data.size())) << c.what;
    ASSERT_EQ(out.size(), data.size() + 2) << c.what;
    EXPECT_EQ(out[0], 0xAA) << c.what;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 2)) << c.what;
    // One byte less of room fails.
    if (!data.empty()) {
      std::vector<uint8_t> small;
      EXPECT_FALSE(InflateRaw(packed.data(), packed.size(), small, data.size() - 1)) << c.what;
      EXPECT_LE(small.size(), data.size() - 1) << c.what;
    }
  }
}

// Data that exercises every match length and distance: literals, then copies of random length
// (1 to 300) from random distances (up to the whole 32 KiB window) of what came before.
std::vector<uint8_t> MatchSample(std::mt19937 &rng, size_t n) {
  std::vector<uint8_t> v;
  v.reserve(n);
  const int alphabet = 2 + static_cast<int>(rng() % 255);
  while (v.size() < n) {
    if (v.size() < 16 || rng() % 3 == 0) {
      v.push_back(static_cast<uint8_t>(rng() % alphabet));
      continue;
    }
    const size_t distance = 1 + rng() % std::min<size_t>(v.size(), rng() % 4 == 0 ? 32768 : 300);
    const size_t length = 1 + rng() % 300;
    for (size_t k = 0; k < length && v.size() < n; ++k) v.push_back(v[v.size() - distance]);
  }
  return v;
}

// zlib's own inflate of a raw stream, for the comparison; Z_STREAM_END or not in ended.
std::vector<uint8_t> ZlibInflate(const std::vector<uint8_t> &packed, size_t expect, bool &ended) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::vector<uint8_t> out(expect + 1);
  z.next_in = const_cast<Bytef *>(packed.data());
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// libdeflate's decode of a raw stream: the bytes, or nothing with ok false.
std::vector<uint8_t> LibdeflateInflate(const std::vector<uint8_t> &packed, size_t expect, bool &ok) {
  libdeflate_decompressor *d = libdeflate_alloc_decompressor();
  std::vector<uint8_t> out(expect + 1);
  size_t n = 0;
  ok = libdeflate_deflate_decompress(d, packed.data(), packed.size(), out.data(), out.size(), &n) ==
       LIBDEFLATE_SUCCESS;
  libdeflate_free_decompressor(d);
  out.resize(ok ? n : 0);
  return out;
}

// Random streams from zlib itself: every level and strategy, window sizes, stored, fixed and
// dynamic blocks mixed by changing the parameters mid-stream, and chunks ended by sync, full and
// partial flushes; each decoded whole, with one byte too little room, and cut short.
TEST_P(Inflate, MatchesZlibOnRandomStreams) {
  std::mt19937 rng(2024);
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
  for (int round = 0; round < 300; ++round) {
    const size_t size = rng() % (round % 10 == 0 ? 400000 : 60000);
    const int kind = static_cast<int>(rng() % 5);
    std::vector<uint8_t> data = kind == 4 ? MatchSample(rng, size) : Sample(size, kind);
    z_stream z{};
    const int window = 9 + static_cast<int>(rng() % 7);
    ASSERT_EQ(deflateInit2(&z, static_cast<int>(rng() % 10), Z_DEFLATED, -window,
                           1 + static_cast<int>(rng() % 9), strategies[rng() % 5]),
              Z_OK);
    std::vector<uint8_t> packed(deflateBound(&z, data.size()) * 2 + 4096);
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    size_t at = 0;
    const bool chunked = rng() % 4 == 0;  // cabinet-like: sync flushes and no final block
    while (at < data.size()) {
      const size_t piece = std::min<size_t>(data.size() - at, 1 + rng() % 40000);
      z.next_in = data.data() + at;
      z.avail_in = static_cast<uInt>(piece);
      const int flush = chunked ? Z_SYNC_FLUSH : flushes[rng() % 5];
      ASSERT_NE(deflate(&z, flush), Z_STREAM_ERROR);
      ASSERT_EQ(z.avail_in, 0u);
      at += piece;
      if (!chunked && rng() % 3 == 0) {
        ASSERT_EQ(deflateParams(&z, static_cast<int>(rng() % 10), strategies[rng() % 5]), Z_OK);
      }
    }
    if (!chunked) {
      ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    }
    packed.resize(z.total_out);
    deflateEnd(&z);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(size) + " bytes, kind " +
                 std::to_string(kind) + (chunked ? ", chunked" : ""));

    std::vector<uint8_t> out = {7};
    const bool ok = chunked ? InflateRawChunks(packed.data(), packed.size(), out, data.size())
                            : InflateRaw(packed.data(), packed.size(), out, data.size());
    // An empty chunked stream is no input at all, which is a fault.
    if (!chunked || !data.empty()) {
      ASSERT_TRUE(ok);
    }
    ASSERT_EQ(out.size(), data.size() + 1);
    ASSERT_TRUE(std::equal(data.begin(), data.end(), out.begin() + 1));
    bool ended = false;
    if (!chunked) {
      EXPECT_EQ(ZlibInflate(packed, data.size(), ended), data);
      EXPECT_TRUE(ended);
      EXPECT_EQ(LibdeflateInflate(packed, data.size(), ended), data);
      EXPECT_TRUE(ended) << "libdeflate";
    }
    if (!data.empty()) {
      out.clear();
      EXPECT_FALSE(InflateRaw(packed.data(), packed.size(), out, data.size() - 1));
      ASSERT_LE(out.size(), data.size() - 1);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "what came out before the cap";
    }
    if (!chunked && packed.size() > 1) {
      const size_t cut = rng() % (packed.size() - 1) + 1;
      const std::vector<uint8_t> head(packed.begin(), packed.begin() + cut);
      out.clear();
      const bool cut_ok = InflateRaw(head.data(), head.size(), out, data.size());
      ZlibInflate(head, data.size(), ended);
      EXPECT_EQ(cut_ok, ended) << "cut at " << cut << " of " << packed.size();
      ASSERT_LE(out.size(), data.size());
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "cut at " << cut;
    }
  }
}

// The other common encoder: libdeflate at every level (0 stored, 1 to 9 greedy and lazy, 10 to 12
// near-optimal parsing, whose block splits and match choices zlib never makes), with both
// libdeflate's decoder and zlib's agreeing on the bytes.
TEST_P(Inflate, MatchesLibdeflateOnItsOwnStreams) {
  std::mt19937 rng(77);
  for (int round = 0; round < 130; ++round) {
    const int level = round % 13;
    const size_t size = rng() % (round % 13 == 12 ? 300000 : 50000);
    const int kind = static_cast<int>(rng() % 5);
    const std::vector<uint8_t> data = kind == 4 ? MatchSample(rng, size) : Sample(size, kind);
    libdeflate_compressor *c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> packed(libdeflate_deflate_compress_bound(c, data.size()));
    packed.resize(libdeflate_deflate_compress(c, data.data(), data.size(), packed.data(), packed.size()));
    libdeflate_free_compressor(c);
    ASSERT_FALSE(packed.empty());
    SCOPED_TRACE("round " + std::to_string(round) + ", level " + std::to_string(level) + ", " +
                 std::to_string(size) + " bytes, kind " + std::to_string(kind));
    std::vector<uint8_t> out;
    ASSERT_TRUE(InflateRaw(packed.data(), packed.size(), out, data.size()));
    EXPECT_EQ(out, data);
    bool ok = false;
    EXPECT_EQ(LibdeflateInflate(packed, data.size(), ok), data);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZlibInflate(packed, data.size(), ok), data);
    EXPECT_TRUE(ok);
  }
}

// Streams whole and cut short, each ending right before a page that may not be read: the
// decoder reads no byte past its input however it loads them.
TEST_P(Inflate, ReadsNothingPastTheInput) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const size_t size = 1 + rng() % 20000;
    const std::vector<uint8_t> data = round % 2 ? MatchSample(rng, size) : Sample(size, round % 4);
    std::vector<uint8_t> packed = Deflate(data, 1 + round % 9, round % 5 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    if (round % 3 == 0) packed.resize(rng() % packed.size());
    const size_t pages = (packed.size() + page - 1) / page + 1;
    void *map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    uint8_t *const guard = static_cast<uint8_t *>(map) + (pages - 1) * page;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    uint8_t *const at = guard - packed.size();
    std::copy(packed.begin(), packed.end(), at);
    std::vector<uint8_t> out;
    const bool ok = InflateRaw(at, packed.size(), out, data.size());
    munmap(map, pages * page);
    bool ended = false;
    ZlibInflate(packed, data.size(), ended);
    ASSERT_EQ(ok, ended) << "round " << round;
    ASSERT_LE(out.size(), data.size());
    ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << "round " << round;
  }
}

TEST_P(Inflate, TruncatedStreamsFail) {
  std::vector<uint8_t> out;
  const std::vector<uint8_t> data = Sample(50000, 0);
  const std::vector<uint8_t> packed = Deflate(data, 6);
  for (size_t cut : {size_t{1}, size_t{2}, packed.size() / 2, packed.size() - 1}) {
    out.clear();
    EXPECT_FALSE(InflateRaw(packed.data(), cut, out, SIZE_MAX)) << "cut at " << cut;
    EXPECT_LE(out.size(), data.size());
  }
}

// A stream that ends without its final block was cut short: empty input too.
TEST_P(Inflate, StreamsWithoutAFinalBlockFail) {
  std::vector<uint8_t> out = {'p'};
  EXPECT_FALSE(InflateRaw(nullptr, 0, out, 100)) << "empty input";
  EXPECT_EQ(out.size(), 1u);
  const std::vector<uint8_t> chunk = Deflate(Sample(1000, 0), 9, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH);
  out.clear();
  EXPECT_FALSE(InflateRaw(chunk.data(), chunk.size(), out, 1000))
      << "a sync-flushed chunk is not a whole stream";
}

// Cabinet data: chunks compressed on their own, each ended by a sync flush, none final.
TEST_P(InflateChunks, SyncFlushedChunksAreComplete) {
  std::vector<uint8_t> out;
  EXPECT_FALSE(InflateRawChunks(nullptr, 0, out, 100)) << "empty input";
  const std::vector<uint8_t> data = Sample(100000, 0);
  std::vector<uint8_t> packed;
  std::vector<size_t> ends;  // where each chunk's compressed data ends
  for (size_t at = 0; at < data.size(); at += 32768) {
    const std::vector<uint8_t> piece(data.begin() + at, data.begin() + std::min(data.size(), at + 32768));
    const std::vector<uint8_t> chunk = Deflate(piece, 9, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH);
    ASSERT_GE(chunk.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(chunk.end() - 4, chunk.end()), (std::vector<uint8_t>{0, 0, 0xFF, 0xFF}));
    packed.insert(packed.end(), chunk.begin(), chunk.end());
    ends.push_back(packed.size());
  }
  ASSERT_EQ(ends.size(), 4u);
  out.clear();
  ASSERT_TRUE(InflateRawChunks(packed.data(), packed.size(), out, data.size())) << "produced " << out.size();
  EXPECT_EQ(out, data);
  // Cut after a whole chunk the data still ends at a sync flush, with that chunk's data only;
  // the cabinet reader's size check refuses such a file.
  out.clear();
  EXPECT_TRUE(InflateRawChunks(packed.data(), ends[1], out, data.size()));
  EXPECT_EQ(out.size(), 65536u);
  // Cut inside the end-of-chunk marker, the stored block's lengths run out.
  out.clear();
  EXPECT_FALSE(InflateRawChunks(packed.data(), ends[1] - 2, out, data.size()));
  // A stream with its final block reads the same way.
  const std::vector<uint8_t> whole = Deflate(data, 6);
  out.clear();
  EXPECT_TRUE(InflateRawChunks(whole.data(), whole.size(), out, data.size()));
  EXPECT_EQ(out, data);
}

// Input that stops at a block boundary that is not a sync flush was cut, chunks or not.
TEST_P(InflateChunks, ABoundaryWithoutASyncFlushIsACut) {
  BitWriter w;
  w.Put(0, 1);  // a non-final stored block of three bytes, then nothing
  w.Put(0, 2);
  w.Align();
  for (int b : {0x03, 0x00, 0xFC, 0xFF, int{'a'}, int{'b'}, int{'c'}}) w.Put(static_cast<uint32_t>(b), 8);
  std::vector<uint8_t> out;
  EXPECT_FALSE(InflateRawChunks(w.bytes.data(), w.bytes.size(), out, 100));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc") << "what was decoded stays appended";
}

TEST_P(Inflate, BytesAfterTheFinalBlockAreIgnored) {
  std::vector<uint8_t> packed = Deflate(Sample(1000, 0), 6);
  packed.insert(packed.end(), {1, 2, 3, 4});
  std::vector<uint8_t> out;
  EXPECT_TRUE(InflateRaw(packed.data(), packed.size(), out, 1000));
  EXPECT_EQ(out.size(), 1000u);
}

TEST_P(Inflate, StoredBlocks) {
  BitWriter w;
  w.Put(0, 1);  // an empty non-final stored block, as a sync flush leaves it
  w.Put(0, 2);
  w.Align();
  for (int b : {0x00, 0x00, 0xFF, 0xFF}) w.Put(static_cast<uint32_t>(b), 8);
  w.Put(1, 1);
  w.Put(0, 2);
  w.Align();
  for (int b : {0x03, 0x00, 0xFC, 0xFF, int{'a'}, int{'b'}, int{'c'}}) w.Put(static_cast<uint32_t>(b), 8);
  std::vector<uint8_t> out;
  ASSERT_TRUE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 3));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
  out.clear();
  EXPECT_FALSE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 2)) << "cap below the stored length";
  std::vector<uint8_t> bad = w.bytes;
  bad[bad.size() - 5] ^= 1;  // NLEN no longer the complement
  out.clear();
  EXPECT_FALSE(InflateRaw(bad.data(), bad.size(), out, 100));
  out.clear();
  EXPECT_FALSE(InflateRaw(w.bytes.data(), w.bytes.size() - 1, out, 100)) << "stored data cut short";
}

TEST_P(Inflate, FixedBlockFaults) {
  struct Case {
    const char *what;
    std::vector<int> symbols;  // literal/length symbols; -1..-32 put distance code -(x+1)
    size_t cap;
    bool ok;
    size_t produced;
  } cases[] = {
      {"literals", {'h', 'i', 256}, 2, true, 2},
      {"literals over cap", {'h', 'i', 256}, 1, false, 1},
      {"length 258 at distance 1", {'x', 285, -1, 256}, 259, true, 259},
      {"copy over cap", {'x', 285, -1, 256}, 258, false, 1},
      {"distance before the output", {285, -1, 256}, 1000, false, 0},
      {"symbol 286", {'x', 286, 256}, 10, false, 1},
      {"symbol 287", {'x', 287, 256}, 10, false, 1},
      {"distance 30", {'x', 257, -31, 256}, 10, false, 1},
      {"distance 31", {'x', 257, -32, 256}, 10, false, 1},
  };
  for (const Case &c : cases) {
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    for (int s : c.symbols) {
      if (s < 0) {
        w.Code(static_cast<uint32_t>(-(s + 1)), 5);
      } else {
        FixedSymbol(w, s);
      }
    }
    std::vector<uint8_t> out = {'p', 'r', 'e'};  // earlier bytes are out of reach
    EXPECT_EQ(InflateRaw(w.bytes.data(), w.bytes.size(), out, c.cap), c.ok) << c.what;
    EXPECT_EQ(out.size() - 3, c.produced) << c.what;
    if (c.ok && c.produced == 259) {
      EXPECT_EQ(std::count(out.begin() + 3, out.end(), 'x'), 259) << c.what;
    }
  }
}

TEST_P(Inflate, BlockTypeThreeAndLeftoverBitsFail) {
  BitWriter w;
  w.Put(1, 1);
  w.Put(3, 2);
  std::vector<uint8_t> out;
  EXPECT_FALSE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 100));
  // A non-final fixed block followed by nothing: the next header runs out of input.
  BitWriter n;
  n.Put(0, 1);
  n.Put(1, 2);
  FixedSymbol(n, 'a');
  FixedSymbol(n, 256);
  out.clear();
  EXPECT_FALSE(InflateRaw(n.bytes.data(), n.bytes.size(), out, 100));
  EXPECT_EQ(out, std::vector<uint8_t>{'a'});
}

// A dynamic block header from given code-length code lengths and symbol lengths sent as
// plain code-length symbols (with a code-length code where every symbol 0..18 has 5 bits).
BitWriter DynamicHeader(int hlit, int hdist, const std::vector<int> &lengthSymbols, bool final = true) {
  BitWriter w;
  w.Put(final ? 1 : 0, 1);
  w.Put(2, 2);
  w.Put(static_cast<uint32_t>(hlit), 5);
  w.Put(static_cast<uint32_t>(hdist), 5);
  w.Put(15, 4);                              // 19 code-length code lengths
  for (int i = 0; i < 19; ++i) w.Put(5, 3);  // 19 codes of 5 bits: incomplete, fine
  // Canonical 5-bit codes in symbol order: symbol s has code s.
  for (int s : lengthSymbols) {
    if (s >= 100) {  // 100 + n: symbol 16 with n extra; 200 + n: 17; 300 + n: 18
      const int base = s / 100, extra = s % 100;
      w.Code(static_cast<uint32_t>(15 + base), 5);
      w.Put(static_cast<uint32_t>(extra), base == 1 ? 2 : base == 2 ? 3 : 7);
    } else {
      w.Code(static_cast<uint32_t>(s), 5);
    }
  }
  return w;
}

TEST_P(Inflate, DynamicHeaderFaults) {
  std::vector<uint8_t> out;
  for (int hlit : {30, 31}) {
    BitWriter w = DynamicHeader(hlit, 0, {});
    out.clear();
    EXPECT_FALSE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 10)) << "HLIT " << hlit;
  }
  for (int hdist : {30, 31}) {
    BitWriter w = DynamicHeader(0, hdist, {});
    out.clear();
    EXPECT_FALSE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 10)) << "HDIST " << hdist;
  }
  BitWriter first16 = DynamicHeader(0, 0, {100});
  out.clear();
  EXPECT_FALSE(InflateRaw(first16.bytes.data(), first16.bytes.size(), out, 10))
      << "repeat with nothing before";
  // 257 literal/length lengths + 1 distance length, all zero: no end-of-block code.
  BitWriter noEnd = DynamicHeader(0, 0, {399, 399, 369});  // 110 + 110 + 80 zeros > 258: overrun
  out.clear();
  EXPECT_FALSE(InflateRaw(noEnd.bytes.data(), noEnd.bytes.size(), out, 10)) << "repeat past the count";
  BitWriter zeros = DynamicHeader(0, 0, {399, 399, 327});  // 110 + 110 + 38 = 258 lengths, all 0
  out.clear();
  EXPECT_FALSE(InflateRaw(zeros.bytes.data(), zeros.bytes.size(), out, 10)) << "end-of-block without a code";
}

TEST_P(Inflate, DynamicLiteralsOnlyAndIncompleteCodes) {
  // Lengths: 'A' (65) and 256 get 1 bit each; all distance lengths 0.
  // 65 zeros, 'A' = 1, 110 + 80 zeros, 256 = 1, one distance length 0.
  std::vector<int> syms = {354, 1, 399, 369, 1, 0};
  BitWriter w = DynamicHeader(0, 0, syms);
  w.Code(0, 1);  // 'A'
  w.Code(0, 1);
  w.Code(1, 1);  // end of block
  std::vector<uint8_t> out;
  ASSERT_TRUE(InflateRaw(w.bytes.data(), w.bytes.size(), out, 10));
  EXPECT_EQ(std::string(out.begin(), out.end()), "AA");
  // Only 'A' has a code (a single 1-bit code, incomplete) plus 256 with 2 bits: the unassigned
  // pattern fails when met.
  std::vector<int> lone = {354, 1, 399, 369, 2, 0};
  BitWriter v = DynamicHeader(0, 0, lone);
  v.Code(0, 1);  // 'A'
  v.Code(3, 2);  // 11: never assigned
  out.clear();
  EXPECT_FALSE(InflateRaw(v.bytes.data(), v.bytes.size(), out, 10));
  EXPECT_EQ(std::string(out.begin(), out.end()), "A");
}

TEST_P(Inflate, RandomDamageNeverOverruns) {
  const std::vector<uint8_t> data = Sample(20000, 0);
  const std::vector<uint8_t> packed = Deflate(data, 9);
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bad = packed;
    for (int k = 0; k < 1 + round % 4; ++k)
      bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    std::vector<uint8_t> out;
    InflateRaw(bad.data(), bad.size(), out, data.size());
    ASSERT_LE(out.size(), data.size()) << "round " << round;
  }
}

// The paths side by side on damaged and cut streams of every kind: the same verdict and the same
// bytes before it.
TEST(InflatePaths, AgreeOnDamagedStreams) {
  if (!InflateUsePath("bmi2")) GTEST_SKIP() << "only the portable path runs here";
  std::mt19937 rng(99);
  for (int round = 0; round < 600; ++round) {
    const int kind = static_cast<int>(rng() % 5);
    const size_t size = 1 + rng() % 30000;
    const std::vector<uint8_t> data = kind == 4 ? MatchSample(rng, size) : Sample(size, kind);
    std::vector<uint8_t> bad =
        Deflate(data, 1 + static_cast<int>(rng() % 9), round % 7 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    for (int k = 0; k < round % 4; ++k) bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    if (round % 5 == 0) bad.resize(rng() % bad.size() + 1);
    const size_t cap = round % 3 == 0 ? rng() % (data.size() + 1) : data.size();
    std::vector<uint8_t> out[2];
    bool ok[2];
    for (int path = 0; path < 2; ++path) {
      ASSERT_TRUE(InflateUsePath(path ? "bmi2" : "portable"));
      ok[path] = InflateRaw(bad.data(), bad.size(), out[path], cap);
    }
    InflateUsePath(nullptr);
    ASSERT_EQ(ok[0], ok[1]) << "round " << round;
    ASSERT_EQ(out[0], out[1]) << "round " << round;
  }
}

TEST(InflatePaths, AnUnknownPathIsRefused) {
  EXPECT_FALSE(InflateUsePath("avx-1024"));
  EXPECT_TRUE(InflateUsePath("portable"));
  EXPECT_TRUE(InflateUsePath(nullptr));
}

}  // namespace
}  // namespace dvh
