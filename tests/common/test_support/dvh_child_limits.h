// Runs a test's attempt in a child process under a resource limit: an address space that holds
// only what the child maps now and 512 KiB more (a reader meets a failed allocation part-way), or
// a file size past which a write fails with EFBIG, as on a full disk.
#pragma once

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>

// The attempt's result (0 to 98) as the child's exit status; 99 when it threw, 100 or 101 when
// the limit could not be set, and 200 + the signal when the child was killed. fresh_mappings
// makes large blocks come from new mappings, so memory the test program freed before cannot
// serve the long line.
inline int DvhRunShortOfMemory(const std::function<int()> &attempt, bool fresh_mappings = true) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (fresh_mappings) {
      malloc_trim(0);
      mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    }
    long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(100);
    std::fclose(statm);
    const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + 512 * 1024;
    const struct rlimit limit {
      room, room
    };
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(101);
    try {
      _exit(attempt());
    } catch (...) {
      _exit(99);  // never back into the test program's own run
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFSIGNALED(status)) return 200 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// fn's result in a child whose files may not grow past `limit` bytes, or -1 when the child did
// not end by itself.
inline int DvhWithFileSizeLimit(rlim_t limit, const std::function<int()> &fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit bound = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) ::_exit(99);
    ::_exit(fn());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// fn's result (0 to 98) in a child that SIGALRM ends after `seconds`, so a call that would wait
// forever fails the test instead of holding the suite: 200 + the signal when the child was
// killed (200 + SIGALRM for the watchdog), -1 when it could not run.
inline int DvhWithinSeconds(unsigned seconds, const std::function<int()> &fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::signal(SIGALRM, SIG_DFL);
    ::alarm(seconds);
    try {
      ::_exit(fn());
    } catch (...) {
      ::_exit(99);
    }
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 200 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
