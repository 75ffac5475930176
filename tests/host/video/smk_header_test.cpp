// The Smacker header reader: which headers can be played, frame durations, shown heights.
#include "smk_header.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// Builds Smacker headers byte by byte and checks what smk_header_parse accepts and stores, then
// tests the frame duration, the shown height and the memory source by themselves. header_bytes
// gives a playable header when its arguments are in range, and the tests vary an argument, cut the
// bytes or write track descriptors into it with put32. No state is shared between the tests.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  // Lowest byte first: 640 is 0x280 and is stored as 80 02 00 00. The caller makes sure that at +
  // 4 is within b.
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// The bytes not set here stay 0, so all tracks start out empty. The fixed rate and flags are there
// to be recognised after parsing.
std::vector<uint8_t> header_bytes(const char *sig, uint32_t w, uint32_t h, uint32_t frames) {
  std::vector<uint8_t> b(104, 0);
  memcpy(b.data(), sig, 4);
  put32(b, 4, w);
  put32(b, 8, h);
  put32(b, 12, frames);
  // The field is signed; the cast stores its two's complement, which must come back as -6667.
  put32(b, 16, uint32_t(-6667));
  put32(b, 20, 0x04);
  return b;
}

TEST(SmkHeader, AcceptsOnlyPlayableHeaders) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int result;
    // The version expected in the result even when the header is refused: width 0 gives result 0
    // but version 2, because the signature was read first.
    uint32_t version;
  };
  std::vector<uint8_t> cut = header_bytes("SMK2", 640, 480, 10);
  cut.resize(103);
  const Case cases[] = {
      {"SMK2 640x480", header_bytes("SMK2", 640, 480, 10), 1, 2},
      {"SMK4 640x480", header_bytes("SMK4", 640, 480, 10), 1, 4},
      {"103 bytes", cut, 0, 0},
      {"digit 3", header_bytes("SMK3", 640, 480, 10), 0, 0},
      {"wrong letters", header_bytes("SMQ2", 640, 480, 10), 0, 0},
      {"width 0", header_bytes("SMK2", 0, 480, 10), 0, 2},
      {"width 4097", header_bytes("SMK2", 4097, 480, 10), 0, 2},
      {"height 4097", header_bytes("SMK2", 640, 4097, 10), 0, 2},
      {"4096x4096", header_bytes("SMK2", 4096, 4096, 1), 1, 2},
      {"no frames", header_bytes("SMK4", 640, 480, 0), 0, 4},
  };
  for (const Case &c : cases) {
    smk_header h;
    // Filled with a pattern so that the zeros expected below can only have been written by the
    // parser.
    memset(&h, 0xAB, sizeof h);
    EXPECT_EQ(smk_header_parse(c.bytes.data(), c.bytes.size(), &h), c.result) << c.what;
    // A refused signature leaves everything zero; a refused size keeps what was read.
    EXPECT_EQ(h.version, c.version) << c.what;
    if (c.version) {
      EXPECT_EQ(h.frame_rate, -6667) << c.what;
      EXPECT_EQ(h.flags, 0x04u) << c.what;
    } else {
      EXPECT_EQ(h.width, 0u) << c.what;
      EXPECT_EQ(h.tracks[0].channels, 0) << c.what;
    }
  }
  smk_header h;
  // The length is a valid one, so the refusal has to come from the null pointer.
  EXPECT_EQ(smk_header_parse(nullptr, 104, &h), 0);
}

TEST(SmkHeader, DecodesTrackDescriptors) {
  // Descriptors are 32-bit words from byte 72 on, with the rate in the low 24 bits. Bit 30 marks
  // the track as present, bit 29 means 16-bit and bit 28 stereo, so 0x7 in the top digit is all
  // three.
  std::vector<uint8_t> b = header_bytes("SMK2", 32, 32, 1);
  put32(b, 72 + 4 * 0, 0x40000000u | 22050);               // 8-bit mono
  put32(b, 72 + 4 * 1, 0x70000000u | 44100);               // 16-bit stereo
  put32(b, 72 + 4 * 2, 0x30000000u | 11025);               // no presence bit: empty
  put32(b, 72 + 4 * 6, 0x40000000u | 0x8F000000u | 8000);  // unknown bits ignored
  smk_header h;
  ASSERT_EQ(smk_header_parse(b.data(), b.size(), &h), 1);
  EXPECT_EQ(h.tracks[0].rate, 22050u);
  EXPECT_EQ(h.tracks[0].channels, 1);
  EXPECT_EQ(h.tracks[0].bits, 8);
  EXPECT_EQ(h.tracks[1].rate, 44100u);
  EXPECT_EQ(h.tracks[1].channels, 2);
  EXPECT_EQ(h.tracks[1].bits, 16);
  EXPECT_EQ(h.tracks[2].rate, 0u);
  // The word is 0xCF001F40: masking off the top byte leaves 0x1F40, which is 8000.
  EXPECT_EQ(h.tracks[6].rate, 8000u);
  EXPECT_EQ(h.tracks[6].bits, 8);
}

TEST(SmkHeader, FrameDurationsAndShownHeight) {
  // Positive values are milliseconds, negative ones tens of microseconds (6667 * 10 = 66670), and
  // 0 stands for 100 ms.
  const struct {
    int32_t field;
    uint64_t us;
  } durations[] = {{66, 66000}, {-6667, 66670}, {0, 100000}, {1, 1000}, {-1, 10}};
  for (const auto &d : durations) EXPECT_EQ(smk_frame_duration_us(d.field), d.us) << d.field;
  const struct {
    // Either 0x02 or 0x04 doubles the height, and both together still double it only once.
    uint32_t flags, shown;
  } heights[] = {{0, 240}, {0x02, 480}, {0x04, 480}, {0x06, 480}, {0x01, 240}};
  for (const auto &c : heights) {
    smk_header h{};
    h.height = 240;
    h.flags = c.flags;
    EXPECT_EQ(smk_shown_height(&h), c.shown) << c.flags;
  }
}

TEST(SmkHeader, MemorySourceReadsWithinTheBuffer) {
  const uint8_t bytes[5] = {1, 2, 3, 4, 5};
  smk_memory_t m = {bytes, 5};
  smk_source_t s;
  smk_memory_source(&s, &m);
  EXPECT_EQ(s.size, 5u);
  uint8_t out[8] = {};
  EXPECT_EQ(s.read(s.handle, 3, out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(s.read(s.handle, 5, out, 8), 0u);
  // An offset past the end must be caught before subtracting, since 5 - 99 in unsigned arithmetic
  // is a huge count.
  EXPECT_EQ(s.read(s.handle, 99, out, 8), 0u);
}

}  // namespace
