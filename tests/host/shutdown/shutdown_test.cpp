/*
 * Checks the host's shutdown logic in two ways. The fixture tests call it directly in the test
 * process, where its state is shared by all callers and so is reset around each test. The signal
 * tests need a process that may die, so run_child forks one, which runs guest_loop inside lx_run
 * while the parent sends it signals. One pipe tells the parent that the loop is running, another
 * brings back a line of text, and a shared atomic carries the child's count of signals so that the
 * parent can space them out.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gm_memory.h"
#include "lx_shutdown.h"
#include "lx_thread.h"

namespace {

// The hooks are cleared in SetUp because the reset is not relied on to remove a fake_post
// installed by an earlier test.
class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lx_shutdown_reset();
    lx_shutdown_set_window_hooks(nullptr, nullptr);
  }
  void TearDown() override { lx_shutdown_reset(); }
};

TEST_F(ShutdownTest, OnlyTheFirstRequestCounts) {
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_NONE);
  EXPECT_EQ(lx_shutdown_request(LX_SHUTDOWN_CLOSE_BUTTON), 1);
  EXPECT_EQ(lx_shutdown_request(LX_SHUTDOWN_CLOSE_BUTTON), 0);
  EXPECT_EQ(lx_shutdown_request(LX_SHUTDOWN_ALT_F4), 0);
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_REQUESTED);
  EXPECT_EQ(lx_shutdown_reason(), LX_SHUTDOWN_CLOSE_BUTTON);
  EXPECT_EQ(lx_shutdown_repeats(), 2);
  // Repeated close-button presses never force the end before the grace period.
  const int64_t now = lx_shutdown_now_ms();
  EXPECT_EQ(lx_shutdown_force_due_at(now), 0);
}

TEST_F(ShutdownTest, GracePeriodBoundary) {
  ASSERT_EQ(lx_shutdown_request(LX_SHUTDOWN_ALT_F4), 1);
  // The request time is a reading of the same clock just taken; find it from below.
  const int64_t after = lx_shutdown_now_ms();
  // The due check turns true from the request time plus 5001, so the loop steps down past the
  // request time and the increment steps back onto it. With a request at 100 and a reading of 103,
  // the values 103 to 100 are due, 99 is not, and the result is 100.
  int64_t request_ms = after;
  while (lx_shutdown_force_due_at(request_ms + 5001)) --request_ms;
  ++request_ms;
  EXPECT_LE(after - request_ms, 1000) << "request time far from now";
  EXPECT_EQ(lx_shutdown_force_due_at(request_ms + 5000), 0) << "exactly 5000 ms is not yet due";
  EXPECT_EQ(lx_shutdown_force_due_at(request_ms + 5001), 1);
  lx_shutdown_begin();
  EXPECT_EQ(lx_shutdown_force_due_at(request_ms + 99999), 0) << "only while requested";
}

TEST_F(ShutdownTest, StateMachine) {
  EXPECT_EQ(lx_shutdown_begin(), 1);
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_STOPPING);
  EXPECT_EQ(lx_shutdown_begin(), 0);
  // This is the first request of the run, so it returns 1 even though stopping has begun.
  EXPECT_EQ(lx_shutdown_request(LX_SHUTDOWN_SIGTERM), 1);
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_STOPPING) << "a late request leaves the state";
  // The call returns the state it replaces, not the new one.
  EXPECT_EQ(lx_shutdown_stopped(), LX_SHUTDOWN_STOPPING);
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_STOPPED);
  lx_shutdown_new_run();
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_NONE);
  EXPECT_EQ(lx_shutdown_request(LX_SHUTDOWN_GAME), 1) << "first request of the new run";
  // Unlike the call above, which cleared a stopped state, this one finds a request that has not
  // been acted on. Dropping it would lose a close made between two runs.
  lx_shutdown_new_run();
  EXPECT_EQ(lx_shutdown_state(), LX_SHUTDOWN_REQUESTED) << "a pending request is kept";
  EXPECT_EQ(lx_shutdown_exit_code(), 0);
}

TEST_F(ShutdownTest, ReasonNames) {
  const char *names[] = {"nothing", "the window's close button", "Alt+F4", "SIGINT", "SIGTERM", "the game",
                         "nothing"};
  // Index 6 lies just past the last reason and -1 below the first; both fall back to the name of
  // reason 0.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(lx_shutdown_reason_name(i), names[i]) << i;
  EXPECT_STREQ(lx_shutdown_reason_name(-1), "nothing");
}

std::vector<uint32_t> g_posted;
uint32_t fake_main_window() {
  return 0x1234;
}
// Each call appends four values to one flat list, so a single post leaves exactly four and a
// second would leave eight.
int fake_post(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam) {
  g_posted.insert(g_posted.end(), {hwnd, message, wparam, lparam});
  return 1;
}

TEST_F(ShutdownTest, PollPostsCloseOnceOnTheMainGuestThreadOnly) {
  g_posted.clear();
  lx_shutdown_set_window_hooks(fake_main_window, fake_post);
  lx_shutdown_poll();
  EXPECT_TRUE(g_posted.empty()) << "nothing requested";
  lx_shutdown_request(LX_SHUTDOWN_CLOSE_BUTTON);
  lx_shutdown_poll();
  EXPECT_TRUE(g_posted.empty()) << "not the main guest thread";
  lx_shutdown_mark_guest_main();
  EXPECT_EQ(lx_shutdown_is_guest_main(), 1);
  lx_shutdown_poll();
  // The second poll finds the same request still pending and must not post again.
  lx_shutdown_poll();
  EXPECT_EQ(g_posted, (std::vector<uint32_t>{0x1234, 0x10, 0, 0}));
  EXPECT_EQ(lx_shutdown_forced_ends(), 0);
}

TEST_F(ShutdownTest, SignalHandlersInstallAndRestore) {
  ASSERT_EQ(lx_shutdown_install_signals(), 1);
  // Installing twice succeeds but does not nest: the first restore below already brings back the
  // default handler, and the second has nothing to undo.
  EXPECT_EQ(lx_shutdown_install_signals(), 1);
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_DFL);
  EXPECT_TRUE(now.sa_flags & SA_RESTART);
  EXPECT_EQ(lx_shutdown_restore_signals(), 1);
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  EXPECT_EQ(lx_shutdown_restore_signals(), 0);
}

// A child process running a stand-in guest loop: it polls at every "import call" until the
// host ends its run, then reports what it saw through a pipe and exits.
struct ChildResult {
  // Keeping -1 for a child ended by a signal stops it from matching an expected exit code.
  int exit_code = -1;  // -1 when it did not exit normally
  int signal = 0;
  std::string report;
};

struct Loop {
  int ready_fd;
  bool poll;
  // Lies in memory mapped before the fork; an ordinary variable would be copied and the parent
  // would not see the child's stores.
  std::atomic<int> *counted;  // shared with the parent: the signals the child has counted
};

// The ready byte is sent from inside the run, after the handlers are installed, so no signal can
// arrive before them. The loop has no exit of its own: either the poll leaves the run or a signal
// ends the process.
void guest_loop(void *data) {
  Loop *loop = static_cast<Loop *>(data);
  const char ready = 'r';
  if (write(loop->ready_fd, &ready, 1) != 1) _exit(90);
  for (;;) {
    loop->counted->store(lx_shutdown_signals());
    if (loop->poll) lx_shutdown_poll();
    usleep(1000);
  }
}

// Forks a child, sends it the signals in order and collects its end. Exit codes 90 to 94 mark a
// failed setup or write in the child, apart from the codes the tests expect.
ChildResult run_child(const std::vector<int> &signals, bool poll) {
  int ready[2], report[2];
  if (pipe(ready) != 0 || pipe(report) != 0) return {};
  void *shared =
      mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return {};
  std::atomic<int> *counted = new (shared) std::atomic<int>(0);
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    close(report[0]);
    if (!gm_init(nullptr, 0)) _exit(91);
    lx_thread_t *thread = lx_thread_new(0x10000);
    if (!thread) _exit(92);
    lx_thread_attach(thread);
    // The fork copied the parent's shutdown state, so the child starts from a clean one.
    lx_shutdown_reset();
    lx_shutdown_mark_guest_main();
    if (!lx_shutdown_install_signals()) _exit(93);
    Loop loop{ready[1], poll, counted};
    const int kind = lx_run(guest_loop, &loop);
    char text[256];
    const int n = snprintf(text, sizeof text, "stop %d reason %s signals %d forced %d message %s", kind,
                           lx_shutdown_reason_name(lx_shutdown_reason()), lx_shutdown_signals(),
                           lx_shutdown_forced_ends(), lx_diag()->message);
    if (write(report[1], text, static_cast<size_t>(n)) != n) _exit(94);
    _exit(kind);
  }
  // The parent must drop its write ends, or its reads would wait for ever when the child dies
  // without writing.
  close(ready[1]);
  close(report[1]);
  char byte = 0;
  ChildResult result;
  if (read(ready[0], &byte, 1) == 1) {
    // One signal at a time, each once the last is counted: two sent together can be taken by
    // two threads in either order, and one sent while its like still waits is lost.
    int sent = 0;
    for (int sig : signals) {
      // With two signals, the first goes out at once and the second waits until the count reaches
      // 1. The cap of 10000 waits of 1 ms keeps a child that has stopped counting from blocking
      // the parent.
      for (int tries = 0; counted->load() < sent && tries < 10000; ++tries) usleep(1000);
      kill(child, sig);
      ++sent;
    }
  }
  // A child that missed its end is killed rather than left to hang the test.
  int status = 0;
  // The limit is 30000 waits of 1 ms, so at least 30 seconds.
  for (int tries = 0; waitpid(child, &status, WNOHANG) == 0; ++tries) {
    if (tries == 30000) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    usleep(1000);
  }
  munmap(shared, sizeof(std::atomic<int>));
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  char text[256];
  // The child has ended by now, so this read returns the stored text or, if there was none, end of
  // file with 0 bytes.
  const ssize_t n = read(report[0], text, sizeof text);
  if (n > 0) result.report.assign(text, static_cast<size_t>(n));
  close(ready[0]);
  close(report[0]);
  return result;
}

TEST(ShutdownSignals, SecondSignalEndsTheGuestRunFromTheHost) {
  // The first signal only makes a request; the second lets the next poll end the run, so lx_run
  // returns 1 and the child can still write its report.
  const ChildResult r = run_child({SIGINT, SIGTERM}, true);
  EXPECT_EQ(r.exit_code, 1) << r.report << " signal " << r.signal;
  EXPECT_EQ(r.report, "stop 1 reason SIGINT signals 2 forced 1 message quit requested");
}

TEST(ShutdownSignals, ThirdSignalEndsTheProcessAtOnce) {
  struct Case {
    std::vector<int> signals;
    // 128 plus the number of the last signal: 130 for SIGINT (2), 143 for SIGTERM (15). The mixed
    // rows show that the first signal does not decide it.
    int exit_code;
  } cases[] = {
      {{SIGINT, SIGINT, SIGINT}, 130},
      {{SIGTERM, SIGTERM, SIGTERM}, 143},
      {{SIGINT, SIGTERM, SIGTERM}, 143},
      {{SIGTERM, SIGINT, SIGINT}, 130},
  };
  for (const Case &c : cases) {
    // The loop does not poll, as a game busy outside import calls would not.
    const ChildResult r = run_child(c.signals, false);
    EXPECT_EQ(r.exit_code, c.exit_code) << "signal " << r.signal << " report " << r.report;
    // An empty report shows that lx_run did not return and the process ended directly.
    EXPECT_TRUE(r.report.empty()) << r.report;
  }
}

}  // namespace
