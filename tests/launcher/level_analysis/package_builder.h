// A level package built in code for the analysis tests: its paths, sizes and bytes, read
// through a PackageSource as the store's readers would give them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "package_source.h"

namespace dvh_test {

class Package {
 public:
  // Files with their bytes, in the source's order.
  explicit Package(const std::vector<std::pair<std::string, std::string>> &files) {
    auto bytes = std::make_shared<std::map<std::string, std::string>>();
    for (const auto &[name, data] : files) {
      (*bytes)[name] = data;
      source_.files.push_back({name, data.size()});
    }
    source_.read = [bytes](const std::string &path, std::uint64_t limit, std::string &out) {
      const auto found = bytes->find(path);
      if (found == bytes->end() || found->second.size() > limit) return false;
      out = found->second;
      return true;
    };
    source_.read_head = [bytes](const std::string &path, std::uint64_t count, std::string &out) {
      const auto found = bytes->find(path);
      if (found == bytes->end() || found->second.empty()) return false;
      out = found->second.substr(0, count);
      return true;
    };
  }
  // Files by name; those without contents read as "x".
  static Package Named(const std::vector<std::string> &names,
                       const std::map<std::string, std::string> &contents = {}) {
    return Package(WithContents(names, contents));
  }

  const dvh::PackageSource &source() const { return source_; }
  dvh::PackageSource &source() { return source_; }

 private:
  static std::vector<std::pair<std::string, std::string>> WithContents(
      const std::vector<std::string> &names, const std::map<std::string, std::string> &contents) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string &name : names) {
      const auto found = contents.find(name);
      files.emplace_back(name, found == contents.end() ? "x" : found->second);
    }
    return files;
  }

  dvh::PackageSource source_;
};

// A 2x2 uncompressed 24-bit TGA: a picture the host decodes.
inline std::string Tga() {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 24;
  return tga + std::string(12, '\x40');
}

}  // namespace dvh_test
