/*
 * Checks SHA-256 digests from every implementation path against published vectors and against the
 * portable path. Messages are fed whole, in pieces and several at once, and the block functions
 * are also called directly on raw states. The selected path is shared by the whole process, so
 * tests that compare with the portable path switch to it and back within a round. The fixture
 * restores the default selection at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_hash_blocks.h"

namespace {

// The input is a std::string so that it carries its length.
struct Vector {
  std::string input;
  const char *digest;
};

// The FIPS 180-4 examples and digests of lengths around the padding boundary.
std::vector<Vector> vectors() {
  // Padding needs one marker byte and eight length bytes. 55 bytes are therefore the most that fit
  // in a single 64-byte block, 56 push the padding into a second, and 64 fill a block and leave
  // the next to padding alone.
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

std::string one_shot(const std::string &s) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(s.data(), s.size(), hex);
  return hex;
}

// Feeds s in steps of piece, which must not be 0 or the loop would never advance. With 129 bytes
// and a piece of 64 the updates take 64, 64 and 1.
std::string pieces(const std::string &s, size_t piece) {
  dvh_sha256_t ctx;
  dvh_sha256_init(&ctx);
  for (size_t at = 0; at < s.size(); at += piece)
    dvh_sha256_update(&ctx, s.data() + at, std::min(piece, s.size() - at));
  // An update of no bytes must leave the digest unchanged, whatever is still buffered.
  dvh_sha256_update(&ctx, s.data(), 0);
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_hex(&ctx, hex);
  return hex;
}

// Every path by name; one the processor cannot run is skipped with the reason.
class Sha256Path : public ::testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    // A path the processor lacks is skipped here, before the selection below, which would fail on
    // it.
    if (const char *lacks = dvh_sha256_path_lacks(GetParam()))
      GTEST_SKIP() << "the " << GetParam() << " path needs " << lacks << ", which this processor lacks";
    ASSERT_EQ(dvh_sha256_use_path(GetParam()), 1);
    ASSERT_STREQ(dvh_sha256_path_name(), GetParam());
  }
  void TearDown() override { dvh_sha256_use_path(nullptr); }
};

TEST_P(Sha256Path, StandardVectorsInOneGoAndInPieces) {
  for (const Vector &v : vectors()) {
    SCOPED_TRACE("input length " + std::to_string(v.input.size()));
    EXPECT_EQ(one_shot(v.input), v.digest);
    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(100), size_t(129)}) {
      // The million-byte message skips pieces of 1 and 7 to save calls; 64, 100 and 129 still run
      // on it.
      if (v.input.size() > 100000 && piece < 64) continue;
      EXPECT_EQ(pieces(v.input, piece), v.digest) << "piece " << piece;
    }
  }
}

// The block function against the portable one from a random state, over odd and even counts
// (the AVX2 path expands two blocks at once).
TEST_P(Sha256Path, BlocksMatchPortableFromAnyState) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(64 * 37);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  const struct {
    const char *name;
    void (*fn)(uint32_t *, const uint8_t *, size_t);
  } fns[] = {{"portable", dvh_sha256_blocks_portable},
             {"ssse3", dvh_sha256_blocks_ssse3},
             {"avx2", dvh_sha256_blocks_avx2},
             {"shani", dvh_sha256_blocks_shani}};
  // fn stays portable when no name matches, so a path added to the suite needs a row in fns, or
  // this test compares portable with itself.
  auto fn = fns[0].fn;
  for (const auto &f : fns)
    if (std::strcmp(f.name, GetParam()) == 0) fn = f.fn;
  for (size_t blocks : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(37)}) {
    uint32_t a[8], b[8];
    // Both states start from the same random words, since a block function updates its state in
    // place.
    for (int i = 0; i < 8; ++i) a[i] = b[i] = static_cast<uint32_t>(rng());
    dvh_sha256_blocks_portable(a, data.data(), blocks);
    fn(b, data.data(), blocks);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], b[i]) << "word " << i << " after " << blocks << " blocks";
  }
}

// Random lengths in random pieces against the portable path's one-shot digest.
TEST_P(Sha256Path, RandomDataInRandomPiecesMatchesPortable) {
  std::mt19937 rng(11);
  for (int round = 0; round < 60; ++round) {
    // The first 40 rounds stay below 600 bytes, where block edges matter most; the last 20 go up
    // to 69999.
    std::string data(rng() % (round < 40 ? 600 : 70000), '\0');
    for (auto &c : data) c = static_cast<char>(rng());
    // The reference digest is made on the portable path, and the tested path must be selected
    // again before anything else is hashed.
    ASSERT_EQ(dvh_sha256_use_path("portable"), 1);
    const std::string want = one_shot(data);
    ASSERT_EQ(dvh_sha256_use_path(GetParam()), 1);
    EXPECT_EQ(one_shot(data), want) << "one go, " << data.size() << " bytes";
    dvh_sha256_t ctx;
    dvh_sha256_init(&ctx);
    size_t at = 0;
    while (at < data.size()) {
      // A piece may be 0 bytes long; at then stays where it is and the next draw goes on.
      const size_t n = std::min<size_t>(rng() % 300, data.size() - at);
      dvh_sha256_update(&ctx, data.data() + at, n);
      at += n;
    }
    char hex[DVH_SHA256_HEX_SIZE];
    dvh_sha256_hex(&ctx, hex);
    ASSERT_EQ(want, hex) << "round " << round << ", " << data.size() << " bytes in pieces";
  }
}

// Several messages fed together, some already partly filled, against each fed alone on the
// portable path; on the AVX2 path up to eight go through the eight-lane compression at once.
TEST_P(Sha256Path, LanesMatchMessagesFedAlone) {
  std::mt19937 rng(13);
  for (int round = 0; round < 40; ++round) {
    // One to eleven messages cover groups smaller than eight, exactly eight, and eight with some
    // left over.
    const size_t n = 1 + rng() % 11;
    std::vector<std::string> lead(n), body(n);
    const size_t size = rng() % (round < 30 ? 3000 : 200000);
    for (size_t i = 0; i < n; ++i) {
      // Odd rounds give each message its own lead of 0 to 129 bytes, so the contexts enter the
      // shared call with differently filled buffers. In even rounds all of them start empty.
      lead[i].resize(round % 2 ? rng() % 130 : 0);
      body[i].resize(size);
      for (auto &c : lead[i]) c = static_cast<char>(rng());
      for (auto &c : body[i]) c = static_cast<char>(rng());
    }
    std::vector<dvh_sha256_t> ctx(n);
    std::vector<dvh_sha256_t *> ctxs(n);
    std::vector<const void *> datas(n);
    for (size_t i = 0; i < n; ++i) {
      dvh_sha256_init(&ctx[i]);
      dvh_sha256_update(&ctx[i], lead[i].data(), lead[i].size());
      // These pointers stay valid because ctx has its full size from the start and never grows.
      ctxs[i] = &ctx[i];
      datas[i] = body[i].data();
    }
    // One size applies to every message; only the leads differ in length.
    dvh_sha256_update_lanes(ctxs.data(), datas.data(), n, size);
    // The contexts were filled on the tested path but are finished on the portable one, so a
    // context must mean the same on every path.
    ASSERT_EQ(dvh_sha256_use_path("portable"), 1);
    for (size_t i = 0; i < n; ++i) {
      char hex[DVH_SHA256_HEX_SIZE];
      dvh_sha256_hex(&ctx[i], hex);
      EXPECT_EQ(one_shot(lead[i] + body[i]), hex) << "round " << round << ", message " << i << " of " << n;
    }
    ASSERT_EQ(dvh_sha256_use_path(GetParam()), 1);
  }
}

TEST(Sha256, EightLaneBlocksMatchPortable) {
  // The eight-lane function is called directly, without path selection, so this check alone keeps
  // its instructions off a processor that lacks them.
  if (const char *lacks = dvh_sha256_path_lacks("avx2"))
    GTEST_SKIP() << "the eight-lane compression needs " << lacks << ", which this processor lacks";
  std::mt19937 rng(17);
  std::vector<uint8_t> data(8 * 64 * 5);
  for (auto &b : data) b = static_cast<uint8_t>(rng());
  for (size_t blocks : {size_t(1), size_t(2), size_t(5)}) {
    uint32_t want[8][8], got[8][8];
    uint32_t *states[8];
    const uint8_t *from[8];
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 8; ++j) want[i][j] = got[i][j] = static_cast<uint32_t>(rng());
      states[i] = got[i];
      // Multiplying by 3 modulo 8 gives 0, 3, 6, 1, 4, 7, 2, 5: each region is used once, so a
      // mix-up of lanes shows.
      from[i] = data.data() + 64 * 5 * ((i * 3) % 8);  // lanes in another order than memory
      dvh_sha256_blocks_portable(want[i], from[i], blocks);
    }
    dvh_sha256_blocks_avx2x8(states, from, blocks);
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        EXPECT_EQ(want[i][j], got[i][j]) << "lane " << i << " word " << j << ", " << blocks << " blocks";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Sha256Path, ::testing::Values("portable", "ssse3", "avx2", "shani"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           return std::string(p.param);
                         });

TEST(Sha256, PathSelectionByName) {
  EXPECT_EQ(dvh_sha256_use_path("no such path"), 0);
  EXPECT_STRNE(dvh_sha256_path_lacks("no such path"), nullptr);
  EXPECT_EQ(dvh_sha256_path_lacks("portable"), nullptr);
  ASSERT_EQ(dvh_sha256_use_path(nullptr), 1);
  // Copied into a string so that the name can be compared after the refused selections below.
  const std::string fastest = dvh_sha256_path_name();
  EXPECT_EQ(dvh_sha256_path_lacks(fastest.c_str()), nullptr);
  // A path the processor lacks is refused and leaves the selection as it was.
  for (const char *name : {"ssse3", "avx2", "shani"})
    if (dvh_sha256_path_lacks(name)) {
      // Only paths missing on this processor reach this line, so the test never switches away from
      // the default.
      EXPECT_EQ(dvh_sha256_use_path(name), 0) << name;
      EXPECT_EQ(fastest, dvh_sha256_path_name()) << name;
    }
}

TEST(Sha256, DigestTextIsLowerCaseAndTerminated) {
  // The one byte beyond the required size is a guard: filled with "X", it shows a write past the
  // terminator at index 64.
  char hex[DVH_SHA256_HEX_SIZE + 1];
  std::memset(hex, 'X', sizeof hex);
  dvh_sha256_buffer_hex("abc", 3, hex);
  EXPECT_EQ(hex[64], '\0');
  EXPECT_EQ(hex[65], 'X') << "wrote past the 65-byte buffer";
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE((hex[i] >= '0' && hex[i] <= '9') || (hex[i] >= 'a' && hex[i] <= 'f'))
        << "at " << i << ": " << hex[i];
}

}  // namespace
