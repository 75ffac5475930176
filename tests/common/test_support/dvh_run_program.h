// Runs a program of the build with a clean environment and its standard output and error in
// files: the one way the tests start the program itself.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace dvh_test {

// The text as one word of a /bin/sh command line, whatever it holds (spaces, quotes, letters
// beyond ASCII): for the tests that start a command through the shell.
inline std::string ShellWord(const std::string &text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Runs `args` (the program first) with exactly `env` (NAME=VALUE texts), the test's own
// sanitizer options (so a sanitizer build's child keeps the suppressions and settings of the
// run) and its updater test mode (so a launcher it opens asks no remote host), its standard
// output in `out_file` and its standard error in `err_file`. The exit code, or 128 + the signal.
// With `limit` a run still going that long after its start is killed and -1 returned.
inline int RunProgram(std::vector<std::string> args, std::vector<std::string> env, const std::string &out_file,
                      const std::string &err_file, std::chrono::seconds limit = std::chrono::seconds(0)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "DVH_UPDATE_TEST",
                             "DVH_UPDATE_TEST_RELEASE_JSON"})
      if (const char *value = ::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::vector<char *> argv, envp;
    for (auto &a : args) argv.push_back(a.data());
    for (auto &e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  if (limit.count() > 0) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } else {
    ::waitpid(pid, &status, 0);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace dvh_test
