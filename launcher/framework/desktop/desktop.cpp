#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "files.h"
#include "translate.h"

extern char **environ;

namespace zel {
namespace {

// argv for posix_spawnp; the strings stay owned by `args`.
std::vector<char *> ArgvOf(std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Starts `args` with standard input and standard error on /dev/null and standard output on
// `stdout_fd` (or /dev/null when it is -1). Returns the child's pid, or -1.
pid_t Spawn(std::vector<std::string> args, int stdout_fd, bool new_session) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attributes, &defaults);

  std::vector<char *> argv = ArgvOf(args);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Runs a dialog program and reads its whole standard output. `ok` is true when the program
// ran to an exit code of 0 or 1 (the user chose or cancelled). The answer is the output
// without its one line end, and only for exit code 0, a single line and at most
// kMaxPickerAnswer bytes; anything else is refused (empty), never cut.
std::string RunDialog(std::vector<std::string> args, bool &ok) {
  ok = false;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = Spawn(std::move(args), pipe_fds[1], false);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return {};
  }
  std::string output;
  bool too_long = false;
  char chunk[4096];
  while (true) {
    ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Keep reading to the end so the program never blocks on a full pipe.
    if (!too_long) output.append(chunk, static_cast<std::size_t>(n));
    if (output.size() > kMaxPickerAnswer + 2) {
      too_long = true;
      output.clear();
    }
  }
  ::close(pipe_fds[0]);
  int status = WaitFor(pid);
  if (status < 0 || !WIFEXITED(status)) return {};
  int code = WEXITSTATUS(status);
  ok = code == 0 || code == 1;
  if (code != 0 || too_long) return {};
  if (!output.empty() && output.back() == '\n') {
    output.pop_back();
    if (!output.empty() && output.back() == '\r') output.pop_back();
  }
  if (output.size() > kMaxPickerAnswer) return {};
  if (output.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return {};
  return output;
}

std::string JoinedPatterns(const std::string &patterns) {
  std::string out = patterns;
  for (char &c : out) {
    if (c == ';') c = ' ';
  }
  return out;
}

// Starts an opener in its own session and reaps it from a detached thread, so neither a
// zombie nor a wait is left behind.
void SpawnDetached(std::vector<std::string> args) {
  pid_t pid = Spawn(std::move(args), -1, true);
  if (pid < 0) return;
  try {
    std::thread([pid] { WaitFor(pid); }).detach();
  } catch (const std::system_error &) {
    // No thread for the reaper: the child stays a zombie until the launcher exits.
  }
}

}  // namespace

std::string BrowseForFile(const std::string &title, const std::vector<FileFilter> &filters) {
  std::vector<std::string> zenity = {"zenity", "--file-selection", "--title=" + title};
  for (const FileFilter &f : filters)
    zenity.push_back("--file-filter=" + f.name + " | " + JoinedPatterns(f.patterns));
  zenity.push_back(std::string("--file-filter=") + Translate("All files") + " | *");
  bool ok = false;
  std::string chosen = RunDialog(std::move(zenity), ok);
  if (ok) return chosen;

  std::string all;
  for (const FileFilter &f : filters) {
    if (!all.empty()) all.push_back(' ');
    all += JoinedPatterns(f.patterns);
  }
  if (filters.empty()) all = "*";
  return RunDialog({"kdialog", "--title", title, "--getopenfilename", ".", all}, ok);
}

std::string BrowseForFolder(const std::string &title) {
  bool ok = false;
  std::string chosen = RunDialog({"zenity", "--file-selection", "--directory", "--title=" + title}, ok);
  if (ok) return chosen;
  return RunDialog({"kdialog", "--title", title, "--getexistingdirectory", "."}, ok);
}

void OpenUrl(const std::string &url) {
  if (url.empty() || url.front() == '-') return;
  SpawnDetached({"xdg-open", url});
}

void OpenInFileManager(const std::string &path) {
  std::string target = path;
  std::error_code ec;
  std::filesystem::path p(path);
  if (std::filesystem::is_regular_file(p, ec))
    target = std::filesystem::path(AbsolutePath(path)).parent_path().string();
  // An absolute form cannot begin with "-" and be taken for an option.
  if (!target.empty() && target.front() == '-') target = AbsolutePath(target);
  if (target.empty()) return;
  SpawnDetached({"xdg-open", target});
}

bool ShiftHeld() {
  return false;
}

}  // namespace zel
