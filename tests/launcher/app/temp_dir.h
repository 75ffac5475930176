// A fresh folder under the system's temporary folder, removed with everything in it, and
// whole-file reads and writes for the launcher application's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "temp_files.h"

class TempDir : public zel_test::TempDir {
 public:
  TempDir() : zel_test::TempDir("dvh-launcher") {}
  std::filesystem::path operator/(const std::string &name) const { return path() / name; }
};

inline std::string ReadAll(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}
