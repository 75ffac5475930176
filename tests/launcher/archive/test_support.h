// Helpers shared by the archive reader tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"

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
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path &path, const std::string &bytes);

}  // namespace dvh::test
