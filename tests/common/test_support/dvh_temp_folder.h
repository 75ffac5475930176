// A fresh folder of its own under the system's temporary folder (TMPDIR when set), removed with
// its contents when the holder goes; no two holders, runs or processes ever share one.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "dvh-test") {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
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
