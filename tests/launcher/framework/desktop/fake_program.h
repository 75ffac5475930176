// A stand-in for a desktop program: a shell script placed in a temporary folder at the front
// of PATH that records its arguments (NUL-separated) in a file, prints a chosen answer and
// exits with a chosen code.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_files.h"

namespace fake {

class Bin {
 public:
  Bin() {
    const char *old = std::getenv("PATH");
    old_path_ = old ? old : "";
    had_path_ = old != nullptr;
  }
  ~Bin() {
    if (had_path_) ::setenv("PATH", old_path_.c_str(), 1);
  }

  // Writes a program `name` that prints `answer` (printf format, so "\n" is a line end) and
  // exits with `code`.
  void Add(const std::string &name, const std::string &answer, int code) {
    std::filesystem::path script = dir_.path() / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << LogOf(name).string() << "'\n"
        << "printf '" << answer << "'\n"
        << "exit " << code << "\n";
    out.close();
    ::chmod(script.c_str(), 0755);
  }

  // Writes a program `name` that records its arguments as Add does, then runs `body` (shell
  // text): for programs that must write to standard error, take their time or never end.
  void AddScript(const std::string &name, const std::string &body) {
    std::filesystem::path script = dir_.path() / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << LogOf(name).string() << "'\n"
        << body << "\n";
    out.close();
    ::chmod(script.c_str(), 0755);
  }

  // Only this folder on PATH (the scripts name their interpreter by its full path), so no
  // real dialog program of the machine can answer.
  void UseOnly() { ::setenv("PATH", dir_.path().c_str(), 1); }

  // The arguments the program was run with (argv[0] excluded); empty when it never ran.
  std::vector<std::string> ArgsOf(const std::string &name) const {
    std::ifstream in(LogOf(name), std::ios::binary);
    std::vector<std::string> args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    return args;
  }
  bool Ran(const std::string &name) const { return std::filesystem::exists(LogOf(name)); }
  const std::filesystem::path &dir() const { return dir_.path(); }

 private:
  std::filesystem::path LogOf(const std::string &name) const { return dir_.path() / (name + ".args"); }

  zel_test::TempDir dir_{"zel-fake-bin"};
  std::string old_path_;
  bool had_path_ = false;
};

inline std::string Join(const std::vector<std::string> &args) {
  std::ostringstream out;
  for (const std::string &a : args) out << "[" << a << "]";
  return out.str();
}

}  // namespace fake
