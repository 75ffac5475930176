// The run's log of a game-fix test: opened quiet in a fresh temporary folder, read back whole,
// and counted by the lines that hold a text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "dvh_temp_folder.h"
#include "lx_log.h"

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

class RunLog {
 public:
  // Opens the log in a folder named after prefix; false when it cannot.
  bool open(const char *prefix) {
    temp_ = std::make_unique<TempFolder>(prefix);
    if (temp_->path().empty()) return false;
    path_ = temp_->path() + "/run.log";
    if (lx_log_open(nullptr, path_.c_str()) != 1) return false;
    lx_log_quiet(1);
    return true;
  }
  void close() {
    lx_log_close();
    lx_log_quiet(0);
  }
  std::string text() const { return run_log::text(path_); }
  int lines_with(const std::string &what) const { return run_log::count(path_, what); }
  const std::string &path() const { return path_; }

 private:
  std::unique_ptr<TempFolder> temp_;
  std::string path_;
};
