/*
 * Runs archive entries through the reader into memory, recording error, bytes and piece sizes for
 * tests to check, and handles their files and temporary folder.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace dvh::test {

Extracted ExtractEntry(ArchiveReader &reader, std::size_t index, std::size_t stop_after) {
  Extracted out;
  out.error = reader.Extract(index, [&](const unsigned char *data, std::size_t n) {
    ++out.calls;
    out.largest_piece = std::max(out.largest_piece, n);
    out.bytes.append(reinterpret_cast<const char *>(data), n);
    // The piece is counted first, so a `stop_after` of 1 keeps one piece and then stops; 0 does
    // the same.
    return out.calls < stop_after;
  });
  return out;
}

long FindEntry(const ArchiveReader &reader, const std::string &name) {
  for (std::size_t i = 0; i < reader.entries.size(); ++i) {
    // With duplicate names the lowest index wins.
    if (reader.entries[i].name == name) return static_cast<long>(i);
  }
  return -1;
}

std::filesystem::path Fixture(const std::string &name) {
  return std::filesystem::path(DVH_ARCHIVE_FIXTURES) / name;
}

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

PrivateTmpdir::PrivateTmpdir() {
  const char *saved = std::getenv("TMPDIR");
  had_ = saved != nullptr;
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (had_) saved_ = saved;
  ::setenv("TMPDIR", folder_.path().c_str(), 1);
}

PrivateTmpdir::~PrivateTmpdir() {
  // Runs before `folder_` is destroyed, so TMPDIR never names a removed folder.
  had_ ? ::setenv("TMPDIR", saved_.c_str(), 1) : ::unsetenv("TMPDIR");
}

void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dvh::test
