/*
 * Runs jobs on a background Task and checks the one outcome each hands back. A job's returned text
 * decides the result: empty means success and anything else is the error, unless cancel was set,
 * which gives Cancelled with the text kept. Start launches the job, the worker and the test share
 * the atomic state, cancel flag and counters, and Finish is polled until it gives something other
 * than Idle. Where a test needs a job to be still running, a Gate or a loop on cancel holds it
 * there.
 */
#include "task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include "gate.h"

using zel::Task;
using State = Task::State;
using zel_test::Gate;

namespace {

// Polls Finish the way a page does, once per "frame", until an outcome arrives.
State FinishWhenEnded(Task &task, std::string *error) {
  while (true) {
    State s = task.Finish(error);
    // Idle covers both a job still running and an outcome already collected, so calling this with
    // nothing pending would loop forever.
    if (s != State::Idle) return s;
    std::this_thread::yield();
  }
}

}  // namespace

TEST(ZelTask, OutcomesOfJobs) {
  struct Case {
    const char *name;
    Task::Job job;
    bool cancel_first;
    State expected;
    std::string text;
  };
  // The array is not const because the loop moves each job out of it. An exception ends as Failed
  // with its what() text, so the empty job expects the wording libstdc++ gives
  // std::bad_function_call; a thrown int has no text and gets a fixed one.
  Case cases[] = {
      {"empty text", [](Task &) { return std::string(); }, false, State::Succeeded, ""},
      {"error text", [](Task &) { return std::string("disk on fire"); }, false, State::Failed,
       "disk on fire"},
      {"runtime_error", [](Task &) -> std::string { throw std::runtime_error("boom"); }, false, State::Failed,
       "boom"},
      {"integer thrown", [](Task &) -> std::string { throw 42; }, false, State::Failed, "Unexpected error"},
      {"empty job", Task::Job(), false, State::Failed, "bad_function_call"},
      {"cancelled, empty text",
       [](Task &t) {
         while (!t.cancel.load()) std::this_thread::yield();
         return std::string();
       },
       true, State::Cancelled, ""},
      {"cancelled, error text",
       [](Task &t) {
         while (!t.cancel.load()) std::this_thread::yield();
         return std::string("stopped half way");
       },
       true, State::Cancelled, "stopped half way"},
  };
  for (Case &c : cases) {
    Task task;
    ASSERT_TRUE(task.Start(c.name, std::move(c.job))) << c.name;
    // Set after Start, since Start clears the flag. The cancelled jobs spin until they see it, so
    // they cannot end before this line.
    if (c.cancel_first) task.cancel = true;
    // A marker that no case expects: where the expected text is empty, it shows that Finish really
    // overwrote the string.
    std::string error = "untouched";
    State s = FinishWhenEnded(task, &error);
    EXPECT_EQ(s, c.expected) << c.name << ": got " << zel::TaskStateName(s);
    EXPECT_EQ(error, c.text) << c.name;
    EXPECT_EQ(task.Finish(&error), State::Idle) << c.name << ": the outcome is handed out once";
    EXPECT_EQ(task.state.load(), State::Idle);
  }
}

TEST(ZelTask, StartWhileRunningIsRefused) {
  Task task;
  Gate gate;
  ASSERT_TRUE(task.Start("first", [&](Task &t) {
    // done first: the fraction is known from the moment total is.
    t.done = 5;
    t.total = 10;
    // Holds the job in Running while the checks below are made; without it the second Start could
    // come after the end and be accepted.
    gate.Wait();
    return std::string();
  }));
  while (task.fraction() < 0) std::this_thread::yield();
  bool second_ran = false;
  EXPECT_FALSE(task.Start("second", [&](Task &) {
    second_ran = true;
    return std::string();
  }));
  EXPECT_EQ(task.label(), "first");
  EXPECT_FLOAT_EQ(task.fraction(), 0.5f);
  EXPECT_EQ(task.Finish(nullptr), State::Idle) << "Finish must not wait for a running job";
  EXPECT_EQ(task.state.load(), State::Running);
  gate.Open();
  EXPECT_EQ(FinishWhenEnded(task, nullptr), State::Succeeded);
  // Read only after the first job's outcome, so a refused job that was queued instead of dropped
  // would have had time to show.
  EXPECT_FALSE(second_ran);
}

TEST(ZelTask, FractionAndLabel) {
  Task task;
  // Without a total there is no fraction, and -1 says so; the same value returns when total goes
  // back to 0 below.
  EXPECT_FLOAT_EQ(task.fraction(), -1.0f);
  task.total = 10;
  task.done = 5;
  EXPECT_FLOAT_EQ(task.fraction(), 0.5f);
  task.done = 15;
  EXPECT_FLOAT_EQ(task.fraction(), 1.5f) << "a job may pass its total";
  task.total = 0;
  EXPECT_FLOAT_EQ(task.fraction(), -1.0f);

  Gate gate;
  ASSERT_TRUE(task.Start("copying", [&](Task &t) {
    t.SetLabel("verifying");
    gate.Wait();
    return std::string();
  }));
  EXPECT_FLOAT_EQ(task.fraction(), -1.0f) << "Start resets the counters";
  while (task.label() != "verifying") std::this_thread::yield();
  gate.Open();
  EXPECT_EQ(FinishWhenEnded(task, nullptr), State::Succeeded);
  EXPECT_EQ(task.label(), "verifying") << "the label stays as the job left it";
}

TEST(ZelTask, RestartAfterUncollectedFailure) {
  Task task;
  ASSERT_TRUE(task.Start("a", [](Task &) { return std::string("old failure"); }));
  while (task.state.load() == State::Running) std::this_thread::yield();
  // Watching state, unlike Finish, does not collect the outcome, so the failure is still pending
  // when the next Start comes.
  ASSERT_EQ(task.state.load(), State::Failed);
  ASSERT_TRUE(task.Start("b", [](Task &) { return std::string(); }));
  std::string error = "untouched";
  EXPECT_EQ(FinishWhenEnded(task, &error), State::Succeeded);
  EXPECT_EQ(error, "");
}

TEST(ZelTask, CancelFlagSetAfterTheJobHasNoEffectUntilStart) {
  Task task;
  ASSERT_TRUE(task.Start("a", [](Task &) { return std::string(); }));
  while (task.state.load() == State::Running) std::this_thread::yield();
  // The job has already ended, so its result stands: Finish still gives Succeeded, not Cancelled.
  task.cancel = true;
  EXPECT_EQ(task.Finish(nullptr), State::Succeeded);
  ASSERT_TRUE(task.Start("b", [](Task &t) { return std::string(t.cancel ? "saw cancel" : ""); }));
  EXPECT_EQ(FinishWhenEnded(task, nullptr), State::Succeeded) << "Start clears the flag";
}

TEST(ZelTask, DestructorCancelsAndJoins) {
  std::atomic<bool> returned{false};
  {
    // The inner scope destroys the task while its job loops. Without the cancel the join would
    // never return, and without the join the flag could be read before the job sets it.
    Task task;
    ASSERT_TRUE(task.Start("loop", [&](Task &t) {
      while (!t.cancel.load()) std::this_thread::yield();
      returned = true;
      return std::string();
    }));
  }
  EXPECT_TRUE(returned.load());
}

TEST(ZelTask, ThreadThatCannotBeCreatedLeavesTheTaskFailed) {
  int attempts = 0;
  // The constructor takes the function that makes the thread; this one throws on the first attempt
  // and makes a real thread from the second on.
  Task task([&](std::function<void()> body) -> std::thread {
    if (++attempts == 1)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  });
  bool ran = false;
  // Start answers true even though no thread exists: the failure is reported through Finish, like
  // that of a job.
  EXPECT_TRUE(task.Start("first", [&](Task &) {
    ran = true;
    return std::string();
  }));
  EXPECT_NE(task.state.load(), State::Running);
  std::string error;
  EXPECT_EQ(task.Finish(&error), State::Failed);
  EXPECT_NE(error.find("Cannot start a background thread"), std::string::npos) << error;
  EXPECT_FALSE(ran);
  // The task is reusable.
  ASSERT_TRUE(task.Start("second", [](Task &) { return std::string(); }));
  EXPECT_EQ(FinishWhenEnded(task, nullptr), State::Succeeded);
}

TEST(ZelTask, StateNames) {
  EXPECT_STREQ(zel::TaskStateName(State::Cancelled), "Cancelled");
  // 9 matches no state, so the name falls back to a fixed text.
  EXPECT_STREQ(zel::TaskStateName(static_cast<State>(9)), "Unknown");
}
