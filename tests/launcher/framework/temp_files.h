// A private temporary folder, whole-file reads and writes and scoped environment variables: the one temporary-folder helper of
// every launcher test (the framework's, the application's, the installer's and the readers').
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// Sets or unsets environment variables for one test and puts them back when it ends.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char *name, std::optional<std::string> value) { Set(name, std::move(value)); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

  void Set(const char *name, std::optional<std::string> value) {
    const char *old = ::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace zel_test
