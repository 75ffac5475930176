// A fresh folder under the system's temporary folder, removed with its contents afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dvh-process-XXXXXX").string();
    // On success mkdtemp rewrites the six X's inside pattern, so pattern then holds the folder's
    // real name. On failure path_ stays empty.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Two copies would both remove the same folder, the first while the other still uses it.
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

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
