// Kills a writer that rewrites one file over and over, at points spread evenly across its
// rewrite cycles as measured beforehand, and sorts what each kill left behind.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

struct KillRounds {
  int old_seen = 0, new_seen = 0, other = 0;
  int not_killed = 0;  // children that ended by anything but SIGKILL
  int failed = 0;      // forks or waits that failed
  long cycle_us = 0;   // the measured time of one cycle
  std::string first_other;
};

// `cycle` writes the new content and then the old content again (the file holds the old one
// before and after); `read` gives the file's content. Each round forks a child that runs
// cycles until it is killed; the kills of a pass land at evenly spread points of two measured
// cycles after the child is ready, so they cover the old file, the first rewrite, the new file
// and the second rewrite alike. A child slowed down by a loaded machine may leave one version
// unseen: then another pass spreads its kills over twice the time (three passes at most).
template <class Cycle, class Read>
KillRounds kill_during_rewrites(int rounds, Cycle cycle, Read read, const std::string &old_content,
                                const std::string &new_content) {
  KillRounds r;
  std::vector<long> times;
  for (int i = 0; i < 7; ++i) {
    const auto start = std::chrono::steady_clock::now();
    cycle();
    times.push_back(static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count()));
  }
  std::sort(times.begin(), times.end());
  r.cycle_us = std::max(times[times.size() / 2], 1L);

  long span = 2 * r.cycle_us;
  for (int pass = 0; pass < 3 && (pass == 0 || r.old_seen == 0 || r.new_seen == 0); ++pass, span *= 2) {
    for (int round = 0; round < rounds; ++round) {
      int ready[2];
      if (pipe(ready) != 0) {
        ++r.failed;
        continue;
      }
      const pid_t child = fork();
      if (child < 0) {
        ++r.failed;
        close(ready[0]);
        close(ready[1]);
        continue;
      }
      if (child == 0) {
        close(ready[0]);
        const char go = 1;
        if (write(ready[1], &go, 1) != 1) _exit(2);
        for (;;) cycle();
      }
      close(ready[1]);
      char go = 0;
      const bool started = ::read(ready[0], &go, 1) == 1;
      close(ready[0]);
      if (started) usleep(static_cast<useconds_t>(span * (2 * round + 1) / (2 * rounds)));
      kill(child, SIGKILL);
      int status = 0;
      if (waitpid(child, &status, 0) != child) {
        ++r.failed;
        continue;
      }
      if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) ++r.not_killed;
      const std::string now = read();
      if (now == old_content) {
        ++r.old_seen;
      } else if (now == new_content) {
        ++r.new_seen;
      } else {
        if (r.other++ == 0) r.first_other = now;
        // Later rounds start from the old file again.
        cycle();
      }
    }
  }
  return r;
}
