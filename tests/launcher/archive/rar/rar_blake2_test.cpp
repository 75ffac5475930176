// BLAKE2sp against digests computed by the fixture generator from hashlib's
// BLAKE2s with the tree parameters, fed in pieces of several sizes.
#include "rar_blake2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Hex(const dvh::rar::Digest &d) {
  std::string out;
  // Two hex digits and the terminating zero that snprintf writes.
  char buf[3];
  for (auto b : d) {
    std::snprintf(buf, sizeof(buf), "%02x", b);
    out += buf;
  }
  return out;
}

TEST(Blake2sp, MatchesIndependentDigestsWhateverThePieces) {
  std::ifstream in(std::string(DVH_RAR_FIXTURES) + "/blake2sp.txt");
  ASSERT_TRUE(in.good());
  std::size_t n = 0;
  std::string want;
  int vectors = 0;
  while (in >> n >> want) {
    std::vector<std::uint8_t> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = std::uint8_t(i & 0xFF);
    // 64 is the BLAKE2s block size, and 1, 7 and 100 cut across it. n + 1 passes everything in a
    // single Update and stays above zero for an empty input.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(100), n + 1}) {
      dvh::rar::Blake2sp h;
      for (std::size_t at = 0; at < n; at += piece) h.Update(data.data() + at, std::min(piece, n - at));
      EXPECT_EQ(Hex(h.Finish()), want) << "length " << n << ", pieces of " << piece;
    }
    ++vectors;
  }
  // The read loop ends quietly at the first line it cannot parse, so this count keeps a short or
  // broken file from passing.
  EXPECT_GE(vectors, 10);
}

TEST(Blake2sp, EmptyInputGivesThePublishedDigest) {
  dvh::rar::Blake2sp h;
  EXPECT_EQ(Hex(h.Finish()), "dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
}

}  // namespace
