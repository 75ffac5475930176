// The decoding pieces on their own: bit input, prefix codes, window, output,
// filters, and the unpackers fed with noise.
#include "rar_bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "rar_unpack.h"

namespace {

using dvh::rar::BitSource;
using dvh::rar::Filter;
using dvh::rar::MemoryInput;
using dvh::rar::Output;
using dvh::rar::PrefixCode;
using dvh::rar::Window;

// Fails each read whatever the offset, which stands in for a broken file underneath a BitSource.
class FailingInput : public dvh::rar::ByteInput {
 public:
  bool ReadAt(std::uint64_t, void *, std::size_t) override { return false; }
};

// The two bytes are 1010 0101 0000 1111, so reads of 1, 3, 8 and 4 bits give 1, 010 = 2, 0101 0000
// = 0x50 and 1111 = 0xF. The next 16 bits lie past the end and read as zeros.
TEST(BitSource, ReadsMostSignificantBitFirstAndZerosPastTheEnd) {
  MemoryInput input({0xA5, 0x0F});
  BitSource source(input, 0, 2);
  source.Fill();
  EXPECT_EQ(source.Bits(1), 1u);
  EXPECT_EQ(source.Bits(3), 2u);
  EXPECT_EQ(source.Bits(8), 0x50u);
  EXPECT_EQ(source.Bits(4), 0xFu);
  EXPECT_EQ(source.Bits(16), 0u);
  EXPECT_FALSE(source.Exhausted());
  // 32 bits are used so far, two bytes past the end, which is still tolerated. Another 56 make 11
  // bytes used out of 2, nine past the end and so beyond the eight that are allowed.
  source.Skip(8 * 7);
  EXPECT_TRUE(source.Exhausted()) << "pos " << source.pos << " filled " << source.filled;
}

TEST(BitSource, EmptyEntryIsExhaustedOnlyAfterEightBytes) {
  MemoryInput input({});
  BitSource source(input, 0, 0);
  source.Fill();
  EXPECT_EQ(source.Peek16(), 0u);
  source.Skip(64);
  EXPECT_FALSE(source.Exhausted());
  source.Skip(8);
  EXPECT_TRUE(source.Exhausted());
}

// The entry claims 1000 bytes but none can be read. read_failed tells this case from a plain end
// of data, while the bits still come out as zeros, so a decoder needs no check at each read.
TEST(BitSource, ReadFailureEndsTheInput) {
  FailingInput input;
  BitSource source(input, 0, 1000);
  source.Refill();
  EXPECT_TRUE(source.read_failed);
  EXPECT_EQ(source.remaining, 0u);
  EXPECT_EQ(source.Peek16(), 0u);
}

TEST(BitSource, RefillKeepsTheStreamAcrossBufferPieces) {
  std::vector<std::uint8_t> bytes(600000);
  // i * 7 alone repeats every 256 bytes; the second term shifts the pattern by one every 512. Byte
  // 0 is 0 and byte 512 is 1, so a buffer piece that is off by such a block shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + (i >> 9));
  MemoryInput input(bytes);
  BitSource source(input, 0, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Refill runs before every byte, mostly with plenty still buffered, so it must leave the
    // unread bits as they are.
    source.Refill();
    ASSERT_EQ(source.Bits(8), bytes[i]) << "byte " << i;
  }
}

TEST(PrefixCode, BuildsDecodesAndRefuses) {
  PrefixCode code;
  // Three codes of one bit need 3/2 of the code space, so Build must refuse them.
  const std::uint8_t oversubscribed[] = {1, 1, 1};
  EXPECT_FALSE(code.Build(oversubscribed, 3));
  // With all lengths zero Build succeeds, yet no symbol has a code, and Decode answers -1 for
  // whatever bits follow.
  const std::uint8_t none[8] = {};
  ASSERT_TRUE(code.Build(none, 8));
  MemoryInput zeros({0, 0, 0, 0});
  BitSource z(zeros, 0, 4);
  z.Fill();
  EXPECT_EQ(code.Decode(z), -1);

  // Lengths 1, 2, 3, 12, 12: codes 0, 10, 110, 111000000000, 111000000001.
  const std::uint8_t lengths[] = {1, 2, 3, 12, 12};
  // These lengths leave code space unused (1/2 + 1/4 + 1/8 + 2/4096 is below 1), and Build accepts
  // such an incomplete set.
  ASSERT_TRUE(code.Build(lengths, 5));
  // 0 10 110 111000000000 111000000001 -> bits packed MSB first.
  std::string bits =
      "0"
      "10"
      "110"
      "111000000000"
      "111000000001";
  std::vector<std::uint8_t> packed((bits.size() + 7) / 8);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') packed[i / 8] |= std::uint8_t(0x80 >> (i % 8));
  MemoryInput input(packed);
  BitSource source(input, 0, packed.size());
  source.Fill();
  for (int want : {0, 1, 2, 3, 4}) EXPECT_EQ(code.Decode(source), want);
}

TEST(PrefixCode, PreCodeEscapes) {
  struct Case {
    std::vector<std::uint8_t> nibbles;
    std::vector<std::uint8_t> want;
  };
  // A nibble of 15 is an escape: followed by 0 it means the length 15 itself, followed by 15 it
  // means 15 + 2 = 17 zeros. That fills symbols 0 to 17, and the two plain 2s complete the 20
  // lengths.
  const Case cases[] = {
      // 15,0: one length of 15; then zeros fill the rest via 15,15 (17 zeros, cut at 20).
      {{15, 0, 15, 15, 2, 2}, {15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2}},
  };
  for (const auto &c : cases) {
    std::vector<std::uint8_t> packed((c.nibbles.size() + 1) / 2 + 4);
    // Even nibbles go into the high half of a byte, because the source hands out the most
    // significant bits first.
    for (std::size_t i = 0; i < c.nibbles.size(); ++i)
      packed[i / 2] |= std::uint8_t(c.nibbles[i] << (i % 2 ? 0 : 4));
    MemoryInput input(packed);
    BitSource source(input, 0, packed.size());
    PrefixCode pre;
    ASSERT_TRUE(dvh::rar::ReadPreCode(source, pre));
    // Symbol 0 has length 15, symbols 18 and 19 length 2.
    PrefixCode expect;
    ASSERT_TRUE(expect.Build(c.want.data(), 20));
    // Comparing the tables checks all 20 lengths at once. memcmp covers the whole arrays, so
    // entries that no code uses must match as well.
    EXPECT_EQ(0, std::memcmp(pre.limit, expect.limit, sizeof(pre.limit)));
    EXPECT_EQ(0, std::memcmp(pre.symbols, expect.symbols, sizeof(pre.symbols)));
  }
}

// Gathers what an Output delivers, with the size of each call in pieces. fn captures this and
// Output gets its address, so a Collect must stay where it is, uncopied, for as long as the Output
// is used.
struct Collect {
  std::string bytes;
  std::vector<std::size_t> pieces;
  std::function<bool(const std::uint8_t *, std::size_t)> fn = [this](const std::uint8_t *d, std::size_t n) {
    bytes.append(reinterpret_cast<const char *>(d), n);
    pieces.push_back(n);
    return true;
  };
};

TEST(Window, CopiesRepeatAndWrap) {
  Window w;
  ASSERT_TRUE(w.Allocate(16));
  Collect sink;
  Output out(1000, &sink.fn);
  w.Put('a');
  // Distance 1 with length 10 overlaps its own result: each byte copied is the one just written,
  // so a single 'a' becomes eleven.
  w.Copy(1, 10);
  w.Flush(out);
  EXPECT_EQ(sink.bytes, std::string(11, 'a'));
  // A reference before the data of a fresh entry gives zeros.
  w.Reset();
  sink.bytes.clear();
  w.Copy(5, 3);
  w.Flush(out);
  EXPECT_EQ(sink.bytes, std::string(3, '\0'));
  // Crossing the end: 14 bytes, then a copy that wraps.
  w.Reset();
  sink.bytes.clear();
  sink.pieces.clear();
  for (char c : std::string("abcdefghijklmn")) w.Put(std::uint8_t(c));
  w.Flush(out);
  // Only four bytes lie between source and target, so the copy runs klmn and then starts again
  // with kl. Two bytes fill positions 14 and 15, the other four land at the start of the 16-byte
  // window.
  w.Copy(4, 6);  // "klmnkl" over the end
  EXPECT_TRUE(w.wrapped);
  w.Flush(out);
  EXPECT_EQ(sink.bytes, "abcdefghijklmnklmnkl");
  EXPECT_EQ(sink.pieces.size(), 3u) << "the wrapped flush comes in two pieces";
  EXPECT_FALSE(w.Allocate(0));
}

TEST(Output, FiltersAndLimits) {
  Collect sink;
  Output out(100, &sink.fn);
  std::vector<std::uint8_t> data(150, 7);
  // Of 150 bytes the sink gets the 100 declared and the rest is dropped, but position goes on
  // counting everything written.
  out.Write(data.data(), data.size());
  EXPECT_EQ(sink.bytes.size(), 100u);
  EXPECT_EQ(out.position, 150u);

  // A delta filter over the whole block.
  Collect s2;
  Output o2(6, &s2.fn);
  Filter f;
  f.kind = Filter::Delta;
  f.start = 0;
  f.length = 6;
  // Three channels over six bytes: the input holds them one after another as (1,2), (3,4), (5,6),
  // and each byte is subtracted from the previous result of its channel. The first channel gives 0
  // - 1 = 255 and 255 - 2 = 253, and the results are interleaved.
  f.param0 = 3;
  ASSERT_TRUE(o2.Add(f));
  const std::uint8_t in[] = {1, 2, 3, 4, 5, 6};
  o2.Write(in, 6);
  EXPECT_EQ(std::vector<std::uint8_t>(s2.bytes.begin(), s2.bytes.end()),
            (std::vector<std::uint8_t>{255, 253, 251, 253, 249, 245}));

  // A filter that starts behind the output fails the entry.
  Collect s3;
  Output o3(20, &s3.fn);
  o3.Write(in, 6);
  f.start = 2;
  // Add accepts the filter although six bytes are already out and it starts at 2. The failure
  // appears in state after the next Write.
  ASSERT_TRUE(o3.Add(f));
  o3.Write(in, 6);
  EXPECT_EQ(o3.state, Output::Failed);

  // The queue holds 8,192 filters.
  Output o4(0, nullptr);
  // Nothing is written to o4, so no filter starting at 1000 ever comes due and leaves the queue.
  f.start = 1000;
  for (int i = 0; i < 8192; ++i) ASSERT_TRUE(o4.Add(f)) << i;
  EXPECT_FALSE(o4.Add(f));
}

TEST(Filters, StandardTransforms) {
  std::vector<std::uint8_t> e8 = {0xE8, 0x10, 0x00, 0x00, 0x00};
  Filter f;
  f.kind = Filter::E8;
  // The operand 0x10 sits at position 0x101, one after the opcode. 0x10 - 0x101 is -0xF1, stored
  // little-endian as 0F FF FF FF.
  ASSERT_TRUE(dvh::rar::ApplyFilter(f, e8, 0x100));
  EXPECT_EQ(e8, (std::vector<std::uint8_t>{0xE8, 0x0F, 0xFF, 0xFF, 0xFF}));
  // An E8 needs four operand bytes after it; with three the block stays unchanged and the filter
  // still succeeds.
  std::vector<std::uint8_t> four = {0xE8, 1, 2, 3};
  ASSERT_TRUE(dvh::rar::ApplyFilter(f, four, 0));
  EXPECT_EQ(four, (std::vector<std::uint8_t>{0xE8, 1, 2, 3}));
  // RAR 5 takes the position modulo 16 MiB.
  f.rar5 = true;
  std::vector<std::uint8_t> a = {0xE8, 0x10, 0, 0, 0}, b = a;
  // 0x1000100 is 16 MiB plus 0x100, so both calls must subtract the same position.
  ASSERT_TRUE(dvh::rar::ApplyFilter(f, a, 0x1000100));
  ASSERT_TRUE(dvh::rar::ApplyFilter(f, b, 0x100));
  EXPECT_EQ(a, b);

  Filter rgb;
  rgb.kind = Filter::Rgb;
  rgb.param0 = 6;
  // One byte more than 128 KiB, a block the RGB filter refuses.
  std::vector<std::uint8_t> big(131073);
  EXPECT_FALSE(dvh::rar::ApplyFilter(rgb, big, 0));
  Filter delta;
  delta.kind = Filter::Delta;
  delta.param0 = 0;
  EXPECT_FALSE(dvh::rar::ApplyFilter(delta, big, 0));
  Filter arm;
  arm.kind = Filter::Arm;
  // ARM instructions are four bytes long, so a three-byte block has none to rewrite.
  std::vector<std::uint8_t> tiny = {1, 2, 0xEB};
  ASSERT_TRUE(dvh::rar::ApplyFilter(arm, tiny, 0));
  EXPECT_EQ(tiny, (std::vector<std::uint8_t>{1, 2, 0xEB}));
  Filter unknown;
  unknown.kind = Filter::Unknown;
  EXPECT_FALSE(dvh::rar::ApplyFilter(unknown, tiny, 0));
}

TEST(Unpacker, WindowThatCannotBeAllocatedIsOutOfMemory) {
  dvh::rar::Unpacker unpacker;
  // A window of 2^50 bytes cannot be had. The window is allocated inside Unpack, so the error
  // comes from there, before any byte reaches the sink.
  unpacker.window_size = std::uint64_t(1) << 50;
  MemoryInput input({0, 0, 0});
  BitSource source(input, 0, 3);
  Collect sink;
  Output out(10, &sink.fn);
  EXPECT_EQ(unpacker.Unpack(dvh::rar::Method::Rar50, false, source, out), dvh::ArchiveError::OutOfMemory);
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(Unpacker, Rar29WithoutEndMarkerEndsAtItsSize) {
  std::ifstream in(std::string(DVH_RAR_FIXTURES) + "/rar29_noend.bin", std::ios::binary);
  std::vector<std::uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ifstream size_file(std::string(DVH_RAR_FIXTURES) + "/rar29_noend.size");
  std::uint64_t size = 0;
  size_file >> size;
  ASSERT_GT(size, 0u);
  // With the exact size the missing marker does not matter, since the output is complete. With one
  // byte more the data runs out first, and that is Damaged.
  for (std::uint64_t declared : {size, size + 1}) {
    dvh::rar::Unpacker unpacker;
    unpacker.window_size = 262144;
    MemoryInput input(packed);
    BitSource source(input, 0, packed.size());
    Collect sink;
    Output out(declared, &sink.fn);
    auto result = unpacker.Unpack(dvh::rar::Method::Rar29, false, source, out);
    EXPECT_EQ(result, declared == size ? dvh::ArchiveError::None : dvh::ArchiveError::Damaged)
        << "declared " << declared << ": " << dvh::ArchiveErrorName(result);
  }
}

TEST(Unpacker, Rar50WrapsASmallWindow) {
  auto load = [](const char *name) {
    std::ifstream in(std::string(DVH_RAR_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto packed = load("rar50_wrap.bin");
  const auto expect = load("rar50_wrap.expect");
  // More than three windows of output, so the window has to wrap repeatedly. It also catches a
  // fixture that could not be read, which load returns as an empty vector.
  ASSERT_GT(expect.size(), 3u * 262144);
  dvh::rar::Unpacker unpacker;
  unpacker.window_size = 262144;
  MemoryInput input(packed);
  BitSource source(input, 0, packed.size());
  Collect sink;
  Output out(expect.size(), &sink.fn);
  auto result = unpacker.Unpack(dvh::rar::Method::Rar50, false, source, out);
  EXPECT_EQ(result, dvh::ArchiveError::None) << dvh::ArchiveErrorName(result);
  EXPECT_TRUE(unpacker.window.wrapped);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), sink.bytes.begin(), sink.bytes.end()));
}

// Noise and near-valid noise into every coder, solid chains included: each
// entry must end with an outcome and never deliver more than it declared.
TEST(Unpacker, NoiseNeverCrashes) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(99);
  for (auto method :
       {dvh::rar::Method::Rar20, dvh::rar::Method::Rar29, dvh::rar::Method::Rar50, dvh::rar::Method::Rar70}) {
    // One unpacker serves all 300 rounds of a method, so the solid rounds start from whatever
    // state the noise before them left behind.
    dvh::rar::Unpacker unpacker;
    unpacker.window_size = 262144;
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> bytes(16 + random() % 2000);
      for (auto &b : bytes) b = std::uint8_t(random());
      if (round % 3 == 0) {
        // A plausible RAR 5 block header with tables, or a PPMd header for RAR 2.9.
        bytes[0] = std::uint8_t(0xC0 | (random() & 7));
        bytes[2] = std::uint8_t(random());
        // The RAR 5 header checksum is 0x5A xored with the flags and the size byte. It is set last
        // because it depends on both; without a match the noise would seldom get past the header.
        bytes[1] = std::uint8_t(0x5A ^ bytes[0] ^ bytes[2]);
        if (method == dvh::rar::Method::Rar29) bytes[0] = std::uint8_t(0x80 | 0x20 | (random() & 0x1F));
        if (method == dvh::rar::Method::Rar29) bytes[1] = 0;
      }
      MemoryInput input(bytes);
      BitSource source(input, 0, bytes.size());
      Collect sink;
      std::uint64_t declared = random() % 5000;
      Output out(declared, &sink.fn);
      // Odd rounds are solid and every third has a plausible header, so both kinds of header noise
      // meet both settings.
      auto result = unpacker.Unpack(method, round % 2 == 1, source, out);
      ASSERT_LE(sink.bytes.size(), declared);
      // None is only a valid answer when the entry is complete; too few bytes must come with an
      // error.
      if (result == dvh::ArchiveError::None) {
        EXPECT_EQ(sink.bytes.size(), declared);
      }
    }
  }
}

}  // namespace
