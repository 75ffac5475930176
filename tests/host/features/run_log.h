// The run's log as the game fixes' tests read it back.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace run_log {

inline std::string text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}
// How many times the log holds the text.
inline int count(const std::string &path, const std::string &what) {
  const std::string all = text(path);
  int n = 0;
  for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
  return n;
}

}  // namespace run_log
