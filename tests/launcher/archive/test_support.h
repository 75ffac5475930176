// Helpers shared by the archive reader tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "temp_files.h"

namespace dvh::test {

// What one Extract call delivered.
struct Extracted {
  ArchiveError error = ArchiveError::None;
  std::string bytes;
  std::size_t calls = 0;
  std::size_t largest_piece = 0;
};

// Extracts entry `index`; the sink answers false after `stop_after` pieces.
Extracted ExtractEntry(ArchiveReader &reader, std::size_t index, std::size_t stop_after = SIZE_MAX);

// Index of the entry named `name`, or -1.
long FindEntry(const ArchiveReader &reader, const std::string &name);

// A fixture file made by the generator.
std::filesystem::path Fixture(const std::string &name);

std::string ReadFile(const std::filesystem::path &path);

// A fresh folder below the system's temporary folder, removed by the destructor.
class TempFolder : public zel_test::TempDir {
 public:
  TempFolder() : zel_test::TempDir("dvh-test-archive") {}
};

// Points TMPDIR at a private folder while it lives, so that the spool folders this process
// makes, and the stale ones a test plants, are apart from those of every other run.
class PrivateTmpdir {
 public:
  PrivateTmpdir();
  ~PrivateTmpdir();
  PrivateTmpdir(const PrivateTmpdir &) = delete;
  PrivateTmpdir &operator=(const PrivateTmpdir &) = delete;
  const std::filesystem::path &path() const { return folder_.path(); }

 private:
  TempFolder folder_;
  std::string saved_;
  bool had_ = false;
};

void WriteFile(const std::filesystem::path &path, const std::string &bytes);

}  // namespace dvh::test
