/*
 * Checks the SHA-256 code against published digests and against itself: whole messages, the same
 * bytes fed in pieces, and files on disk must all agree. The file tests write their data through
 * WriteTemp into one folder per process and compare Sha256FileHex with Sha256Hex or a known
 * digest. The last tests cover unreadable paths and the checks on digest texts.
 */
#include "sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_files.h"

namespace fs = std::filesystem;
using namespace zel::update;

namespace {

// A path in this process's private folder, removed with the folder at exit.
fs::path TempFile(const std::string &tag) {
  static const zel_test::TempDir dir("zel-sha");
  return dir.path() / tag;
}

std::string WriteTemp(const std::string &tag, const std::string &data) {
  fs::path p = TempFile(tag);
  // The temporary stream closes at the end of this statement, so the data is on file before the
  // path is hashed.
  std::ofstream(p, std::ios::binary) << data;
  return p.string();
}

std::string Million(char c) {
  return std::string(1000000, c);
}

}  // namespace

// The FIPS 180-4 example messages and the empty message.
TEST(ZelSha256, StandardVectors) {
  const std::pair<std::string, const char *> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {Million('a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &[message, digest] : vectors) {
    EXPECT_EQ(Sha256Hex(message), digest) << "message of " << message.size() << " bytes";
    std::string path = WriteTemp("vec", message);
    // A filled error text shows that a successful read leaves the caller's string alone.
    std::string error = "untouched";
    EXPECT_EQ(Sha256FileHex(path, error), digest) << "file of " << message.size() << " bytes";
    EXPECT_EQ(error, "untouched");
    fs::remove(path);
  }
}

TEST(ZelSha256, PaddingEdgesAndPiecewiseInput) {
  // Padding adds at least nine bytes, a marker and an 8-byte length, and fills up to a 64-byte
  // block. So 55 bytes still fit one block and 56 need a second; likewise 119 fit two and 120 need
  // a third.
  for (std::size_t size : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    std::string message;
    for (std::size_t i = 0; i < size; ++i) message.push_back(static_cast<char>('a' + i % 26));
    Sha256 whole;
    whole.Update(message.data(), message.size());
    std::string expected = Sha256Hex(message);
    Sha256 bytewise;
    for (char c : message) bytewise.Update(&c, 1);
    // An empty piece with a null pointer must leave the digest as it was.
    bytewise.Update(nullptr, 0);
    auto digest = bytewise.Final();
    auto digest_whole = whole.Final();
    EXPECT_EQ(digest, digest_whole) << "size " << size;
    // Uneven pieces across block borders.
    Sha256 pieces;
    std::size_t pos = 0, step = 1;
    while (pos < message.size()) {
      std::size_t n = std::min(step, message.size() - pos);
      pieces.Update(message.data() + pos, n);
      pos += n;
      // The steps run 1, 4, 13, 40, 54, 29 and stay between 1 and 67, so the loop always advances
      // and some pieces are longer than a block.
      step = step * 3 % 67 + 1;
    }
    EXPECT_EQ(pieces.Final(), digest_whole) << "size " << size;
    EXPECT_EQ(expected.size(), 64u);
  }
  // A known vector for a 56-byte padding boundary (the two-block case).
  EXPECT_EQ(Sha256Hex(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(Sha256Hex(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

TEST(ZelSha256, FilesAroundTheReadPiece) {
  for (std::size_t size : {std::size_t(1) << 20, (std::size_t(1) << 20) + 1, std::size_t(3000001)}) {
    std::string data(size, '\0');
    // The shifted term changes the pattern every 512 bytes; i * 131 alone would repeat every 256.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    std::string path = WriteTemp("big", data);
    std::string error;
    EXPECT_EQ(Sha256FileHex(path, error), Sha256Hex(data)) << "size " << size << ": " << error;
    fs::remove(path);
  }
}

TEST(ZelSha256, FileErrors) {
  fs::path missing = TempFile("missing");
  std::string error;
  EXPECT_EQ(Sha256FileHex(missing, error), "");
  EXPECT_EQ(error, "Cannot read " + missing.string() + ".");
  // A folder opens but cannot be read.
  fs::path folder = TempFile("dir");
  fs::create_directory(folder);
  // Emptied so that the text checked below can only come from the second call.
  error.clear();
  EXPECT_EQ(Sha256FileHex(folder, error), "");
  EXPECT_EQ(error, "Cannot read " + folder.string() + ".");
  fs::remove(folder);
}

TEST(ZelSha256, DigestTexts) {
  // Upper and lower case are mixed on purpose: both are valid in a digest text.
  const std::string good = "E3B0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_TRUE(IsValidSha256(good));
  EXPECT_FALSE(IsValidSha256(good.substr(1)));
  EXPECT_FALSE(IsValidSha256(good + "0"));
  // Dropping one character and adding another keeps the length at 64, so here and in the next two
  // lines the character alone causes the refusal.
  EXPECT_FALSE(IsValidSha256("G" + good.substr(1)));
  EXPECT_FALSE(IsValidSha256(good.substr(1) + " "));
  EXPECT_FALSE(IsValidSha256(good.substr(1) + "\n"));
  EXPECT_EQ(NormalizeSha256(good), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Only the hex letters A to F are lowered; G, H, X, Y and Z stay, and the length is not checked.
  EXPECT_EQ(NormalizeSha256("ABCDEFGHXYZ"), "abcdefGHXYZ");
  EXPECT_EQ(NormalizeSha256("AB"), "ab");
}
