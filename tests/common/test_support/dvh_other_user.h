// Tests of what another user meets (a file or folder closed to them) read as nobody (65534) in a
// child process when they run as root, whose rights pass over every mode.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

// Whether a child can become nobody here, asked in a child of its own. Only root can, and not
// root inside a user namespace that maps no other id (`unshare -r`, where every file is root's
// or no one's): a test that needs another user then does not run, saying so (kNoOtherUser).
inline bool dvh_can_become_nobody() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? 0 : 1);
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline constexpr const char *kNoOtherUser =
    "not run: no other user to read as (only root becomes one, and not inside a user namespace that "
    "maps no other id)";

// Runs fn in a child that has become nobody and ends with fn's result (0 to 98); 99 when the
// child could not become nobody, -1 when it did not end by itself.
template <class Fn>
int dvh_run_as_nobody(Fn fn) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(fn());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
