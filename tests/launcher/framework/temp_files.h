// A private temporary folder and whole-file reads and writes: the one temporary-folder helper of
// every launcher test (the framework's, the application's, the installer's and the readers').
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zel_test {

// A new folder "<prefix>-XXXXXX" under the system's temporary folder, made by mkdtemp so that
// no other test or run can own the same name; removed with everything in it (its permissions
// restored first, for tests that take them away).
class TempDir {
 public:
  explicit TempDir(const std::string &prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a folder like " + pattern);
    path_ = std::filesystem::canonical(pattern);  // checks beneath a root compare real paths
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void Write(const std::string &path, const std::string &data) {
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace zel_test
