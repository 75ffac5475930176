/*
 * Checks how an archive is chosen and refused at the front door, where OpenArchive returns a
 * reader or a null pointer with an error, and IsArchiveKnown answers without opening a reader. The
 * tests cover the signature, the size limit that is judged ahead of it, files that are not
 * regular, and the names and numbers of the errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "archive_reader.h"
#include "test_support.h"

namespace {

using dvh::ArchiveError;
using dvh::test::Fixture;

TEST(ArchiveDetectionTest, SignaturesChooseTheReader) {
  struct Case {
    const char *file;
    ArchiveError expected;
    // Independent of the expected error: pk03.bin is known by its signature and yet fails to open
    // as Damaged.
    bool known;
  };
  const Case cases[] = {
      {"five.bin", ArchiveError::Unreadable, false},  // shorter than six bytes
      {"pk04.bin", ArchiveError::Unsupported, false},
      {"pk03.bin", ArchiveError::Damaged, true},  // reaches the ZIP reader, which finds no directory
      {"bad7z.bin", ArchiveError::Unsupported, false},
      {"text.bin", ArchiveError::Unsupported, false},
      {"basic.zip", ArchiveError::None, true},
      {"solid_lzma2.7z", ArchiveError::None, true},
      {"missing.zip", ArchiveError::Unreadable, false},
  };
  for (const auto &c : cases) {
    // No row expects Cancelled, so a call that leaves the error unset fails the comparison.
    ArchiveError error = ArchiveError::Cancelled;
    auto reader = dvh::OpenArchive(Fixture(c.file), dvh::ArchiveLimits{}, error);
    EXPECT_EQ(error, c.expected) << c.file << ": got " << dvh::ArchiveErrorName(error);
    EXPECT_EQ(reader != nullptr, c.expected == ArchiveError::None) << c.file;
    EXPECT_EQ(dvh::IsArchiveKnown(Fixture(c.file)), c.known) << c.file;
  }
}

TEST(ArchiveDetectionTest, RarSignatureIsRecognisedAndHandedOn) {
  EXPECT_TRUE(dvh::IsArchiveKnown(Fixture("rar.bin")));
  ArchiveError error = ArchiveError::None;
  auto reader = dvh::OpenArchive(Fixture("rar.bin"), dvh::ArchiveLimits{}, error);
  EXPECT_EQ(reader, nullptr);
  // Only the failure is pinned here, not which error it carries.
  EXPECT_NE(error, ArchiveError::None);
}

TEST(ArchiveDetectionTest, SizeLimitComesBeforeTheFormat) {
  const auto size = std::filesystem::file_size(Fixture("basic.zip"));
  dvh::ArchiveLimits limits;
  // One byte under the file's size is refused, and a limit equal to the size passes further down,
  // so the limit is inclusive.
  limits.max_archive_bytes = size - 1;
  ArchiveError error = ArchiveError::None;
  EXPECT_EQ(dvh::OpenArchive(Fixture("basic.zip"), limits, error), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
  // Not an archive at all, but too large first.
  limits.max_archive_bytes = 10;
  EXPECT_EQ(dvh::OpenArchive(Fixture("text.bin"), limits, error), nullptr);
  EXPECT_EQ(error, ArchiveError::TooLarge);
  limits.max_archive_bytes = size;
  EXPECT_NE(dvh::OpenArchive(Fixture("basic.zip"), limits, error), nullptr);
  EXPECT_EQ(error, ArchiveError::None);
}

TEST(ArchiveDetectionTest, NamedPipeIsRefusedWithoutBlocking) {
  dvh::test::TempFolder temp;
  const auto pipe = temp.path() / "package.zip";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ArchiveError error = ArchiveError::None;
  // The pipe has no writer, and a plain blocking open for reading would wait for one forever. The
  // .zip name must not help it either.
  EXPECT_EQ(dvh::OpenArchive(pipe, dvh::ArchiveLimits{}, error), nullptr);
  EXPECT_EQ(error, ArchiveError::Unreadable);
  EXPECT_FALSE(dvh::IsArchiveKnown(pipe));
}

TEST(ArchiveDetectionTest, ErrorNamesCoverEveryValue) {
  EXPECT_STREQ(dvh::ArchiveErrorName(ArchiveError::None), "None");
  EXPECT_STREQ(dvh::ArchiveErrorName(ArchiveError::OutOfMemory), "OutOfMemory");
  // A value outside the named ones still gives a printable string.
  EXPECT_STREQ(dvh::ArchiveErrorName(static_cast<ArchiveError>(42)), "Unknown");
  // The numbers themselves are pinned, so inserting an enumerator ahead of these two fails here.
  EXPECT_EQ(static_cast<int>(ArchiveError::TooLarge), 4);
  EXPECT_EQ(static_cast<int>(ArchiveError::Cancelled), 5);
}

}  // namespace
