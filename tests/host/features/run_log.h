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
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  int lines_with(const std::string &what) const {
    const std::string all = text();
    int n = 0;
    for (size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
  }
  const std::string &path() const { return path_; }
  // The temporary folder the log lies in, for the test's other files.
  const std::string &folder() const { return temp_->path(); }

 private:
  std::unique_ptr<TempFolder> temp_;
  std::string path_;
};
