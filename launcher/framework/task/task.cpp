/*
 * Runs one job at a time on a background thread and hands over its outcome through an atomic state
 * and a text guarded by a mutex. Start resets the counters and launches Run, which stores the text
 * and then publishes the end state; Finish joins the thread and returns the task to Idle. The
 * thread object itself has no lock, so Start, Finish and destruction must not overlap.
 */
#include "task.h"

#include <exception>
#include <system_error>
#include <utility>

namespace zel {

Task::Task() = default;

Task::Task(ThreadStarter starter) : starter_(std::move(starter)) {}

Task::~Task() {
  cancel.exchange(true);
  // Destroying a joinable std::thread would terminate the program. The wait lasts until the job
  // returns.
  if (thread.joinable()) thread.join();
}

bool Task::Start(std::string label, Job job) {
  if (state.load() == State::Running) return false;
  // An earlier job ended but was never collected: its outcome is dropped.
  if (thread.joinable()) thread.join();
  {
    std::lock_guard<std::mutex> lock(mutex);
    label_text = std::move(label);
    error_text.clear();
  }
  cancel.exchange(false);
  done.exchange(0);
  total.exchange(0);
  // Set before the thread exists: a quick job could otherwise publish its end state and have it
  // overwritten by Running.
  state.exchange(State::Running);

  auto body = [this, job = std::move(job)]() mutable { Run(job); };
  try {
    thread = starter_ ? starter_(std::move(body)) : std::thread(std::move(body));
  } catch (const std::exception &e) {
    // Without a thread nothing would ever leave Running: end the task here instead.
    {
      std::lock_guard<std::mutex> lock(mutex);
      error_text = std::string("Cannot start a background thread: ") + e.what();
    }
    state.exchange(State::Failed);
  }
  return true;
}

void Task::Run(Job &job) {
  std::string outcome;
  try {
    outcome = job(*this);
  } catch (const std::exception &e) {
    outcome = e.what();
  } catch (...) {
    outcome = "Unexpected error";
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    error_text = std::move(outcome);
  }
  // The text is stored before the end state is published, so whoever sees the end state
  // reads the final text.
  State end = State::Succeeded;
  // Cancellation outranks both an error text and success.
  if (cancel.load()) {
    end = State::Cancelled;
  } else {
    std::lock_guard<std::mutex> lock(mutex);
    if (!error_text.empty()) end = State::Failed;
  }
  state.exchange(end);
}

void Task::SetLabel(std::string label) {
  std::lock_guard<std::mutex> lock(mutex);
  label_text = std::move(label);
}

std::string Task::label() const {
  std::lock_guard<std::mutex> lock(mutex);
  return label_text;
}

float Task::fraction() const {
  // Loaded once, so the divisor is the value that was checked.
  std::int64_t t = total.load();
  if (t < 1) return -1.0f;
  return static_cast<float>(static_cast<double>(done.load()) / static_cast<double>(t));
}

Task::State Task::Finish(std::string *error) {
  State seen = state.load();
  if (seen == State::Idle || seen == State::Running) return State::Idle;
  // The end state is already published, so this waits only for the thread to wind up.
  if (thread.joinable()) thread.join();
  if (error) {
    std::lock_guard<std::mutex> lock(mutex);
    *error = error_text;
  }
  state.exchange(State::Idle);
  return seen;
}

const char *TaskStateName(Task::State state) {
  switch (state) {
    case Task::State::Idle:
      return "Idle";
    case Task::State::Running:
      return "Running";
    case Task::State::Succeeded:
      return "Succeeded";
    case Task::State::Failed:
      return "Failed";
    case Task::State::Cancelled:
      return "Cancelled";
  }
  return "Unknown";
}

}  // namespace zel
