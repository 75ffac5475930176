// A fresh folder of its own under the system's temporary folder (TMPDIR when set), removed with
// its contents when the holder goes; no two holders, runs or processes ever share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// Makes a fresh folder named after the prefix and returns its path ("" when none could be
// made); the caller removes it.
inline std::string make_temp_folder(const std::string &prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// The same folder, removed with its contents when the holder goes.
class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "dvh-test") : path_(make_temp_folder(prefix)) {}
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  // Empty when no folder could be made.
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }
  void write(const std::string &name, const std::string &text) const { std::ofstream(*this / name) << text; }
  std::string read(const std::string &name) const {
    std::ifstream in(*this / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string &name) const { return std::filesystem::exists(*this / name); }

 private:
  std::string path_;
};
