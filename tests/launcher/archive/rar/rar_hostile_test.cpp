// Damaged archives made from the good fixtures: flipped bytes, truncation and
// overwritten runs. Every open and extraction must end with an outcome, never
// a crash or a read outside its buffers (run under the sanitizers too).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "hostile_zip_rar.h"
#include "rar_reader.h"

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opens and fully extracts `bytes` from an anonymous memory file; answers how
// many entries extracted cleanly.
int Exercise(const std::string &bytes) {
  const int fd = ::memfd_create("rar-hostile", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd < 0) return 0;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  dvh::ArchiveError error;
  auto reader = dvh::OpenRar("/proc/self/fd/" + std::to_string(fd), dvh::ArchiveLimits{}, error);
  int good = 0;
  if (!reader) {
    EXPECT_NE(error, dvh::ArchiveError::None);
  } else {
    for (std::size_t i = 0; i < reader->entries.size(); ++i) {
      std::uint64_t total = 0;
      auto result = reader->Extract(i, [&](const unsigned char *, std::size_t n) {
        total += n;
        return true;
      });
      if (result == dvh::ArchiveError::None) {
        EXPECT_EQ(total, reader->entries[i].size) << "entry " << i;
        ++good;
      }
    }
  }
  reader.reset();
  ::close(fd);
  return good;
}

class RarHostile : public ::testing::TestWithParam<const char *> {};

TEST_P(RarHostile, MutationsEndWithAnOutcome) {
  const std::string original = ReadFile(std::string(DVH_RAR_FIXTURES) + "/" + GetParam());
  ASSERT_FALSE(original.empty());
  ASSERT_GT(Exercise(original), 0) << "the unchanged archive must extract";
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    std::string bytes = original;
    switch (round % 4) {
      case 0:  // a few flipped bytes
        for (int k = 0; k < 1 + round % 5; ++k) bytes[random() % bytes.size()] ^= char(1 + random() % 255);
        break;
      case 1:  // truncated
        bytes.resize(random() % bytes.size());
        break;
      case 2: {  // a run overwritten with noise
        std::size_t at = random() % bytes.size();
        for (std::size_t k = at; k < std::min(bytes.size(), at + 64); ++k) bytes[k] = char(random());
        break;
      }
      default:  // a run overwritten with 0xFF (huge sizes and lengths)
        std::size_t at = random() % bytes.size();
        for (std::size_t k = at; k < std::min(bytes.size(), at + 12); ++k) bytes[k] = char(0xFF);
        break;
    }
    Exercise(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RarHostile,
                         ::testing::Values("r5_lz.rar", "r5_solid.rar", "r5_filters.rar", "r5_v7.rar",
                                           "r4_lz.rar", "r4_solid.rar", "r4_filters.rar", "r4_v20.rar",
                                           "r4_names.rar"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                           std::string n = param.param;
                           for (char &c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// Opens `bytes` from an anonymous memory file under `limits`; the first entry's bytes, when the
// open succeeded, in `first`.
dvh::ArchiveError OpenBytes(const std::string &bytes, const dvh::ArchiveLimits &limits, std::string *first) {
  const int fd = ::memfd_create("rar-headers", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd < 0) return dvh::ArchiveError::Unreadable;
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = dvh::OpenRar("/proc/self/fd/" + std::to_string(fd), limits, error);
  if (reader && first != nullptr && !reader->entries.empty()) {
    first->clear();
    EXPECT_EQ(reader->Extract(0,
                              [&](const unsigned char *data, std::size_t n) {
                                first->append(reinterpret_cast<const char *>(data), n);
                                return true;
                              }),
              dvh::ArchiveError::None);
  }
  reader.reset();
  ::close(fd);
  return error;
}

// Every header read counts against the bound the entry limit gives, also the ones that list
// nothing (type 3 here): the most headers read is an archive that lists, one more is too large;
// and the case that held the reader for 26 s (98 MB of 7-byte headers, here 14 MB of them) is
// refused at once.
TEST(RarHeaderBound, EveryHeaderReadCounts) {
  dvh::ArchiveLimits limits;
  limits.max_entries = 4;
  const std::uint64_t most = limits.max_entries * dvh::kRarHeadersPerEntry + dvh::kRarArchiveHeaders;
  const dvh_test::hostile::Files files = {{"readme.txt", "hello level\n"}};
  // Marker aside, the archive's headers are its main header, the skipped ones, its file and its end.
  std::string first;
  EXPECT_EQ(OpenBytes(dvh_test::hostile::Rar5SkippedHeaders(most - 3, files), limits, &first),
            dvh::ArchiveError::None);
  EXPECT_EQ(first, "hello level\n");
  EXPECT_EQ(OpenBytes(dvh_test::hostile::Rar5SkippedHeaders(most - 2, files), limits, nullptr),
            dvh::ArchiveError::TooLarge);

  const std::string hostile = dvh_test::hostile::Rar5SkippedHeaders(2000000, files);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(OpenBytes(hostile, dvh::ArchiveLimits{}, nullptr), dvh::ArchiveError::TooLarge);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);  // a watchdog
}

}  // namespace
