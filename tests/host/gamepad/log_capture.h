// Sends the run log to a file of the test's own for the life of the record, so a test can read
// the lines a step wrote.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "dvh_temp_folder.h"
#include "lx_log.h"

class LogCapture {
 public:
  LogCapture() {
    folder_ = make_temp_folder("dvh-padlog");
    path_ = folder_ + "/run.log";
    lx_log_quiet(1);
    lx_log_open(nullptr, path_.c_str());
  }
  ~LogCapture() {
    lx_log_close();
    lx_log_quiet(0);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  // Everything logged so far.
  std::string text() const {
    std::string out;
    FILE *f = fopen(path_.c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    fclose(f);
    return out;
  }
  // How often a piece of text occurs in the log.
  int count(const std::string &piece) const {
    const std::string all = text();
    int n = 0;
    for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++n;
    return n;
  }

 private:
  std::string folder_, path_;
};
