// One long job (a copy, an install, a download, an import) on its own thread while the
// launcher keeps drawing: the UI thread starts it, polls its progress and label every frame,
// may ask it to stop, and collects its outcome once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zel {

class Task {
 public:
  enum class State : std::int32_t {
    Idle = 0,       // no job, or the last outcome was collected by Finish
    Running = 1,    // started and not returned yet
    Succeeded = 2,  // the job returned an empty text
    Failed = 3,     // the job returned a text or threw, or its thread could not start
    Cancelled = 4,  // the job returned while the cancel flag was set
  };

  // A job: reads `cancel`, writes `done` and `total`, may call SetLabel; returns its error
  // text, empty on success. It must not call Start or Finish on its own task.
  using Job = std::function<std::string(Task &)>;
  // Starts a thread running the body; throws std::system_error when it cannot (as
  // std::thread does). Tests replace it to see a thread that cannot be created.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  Task();
  explicit Task(ThreadStarter starter);
  Task(const Task &) = delete;
  Task &operator=(const Task &) = delete;
  // Asks the job to stop and waits for it.
  ~Task();

  // Starts `job` on a new thread; false while a job runs (nothing changes then). When no
  // thread can be made the task is already Failed with the reason when this returns (true),
  // so the caller's ordinary Finish polling reports it and the task stays reusable.
  bool Start(std::string label, Job job);
  // Replaces the label; callable from the job's thread.
  void SetLabel(std::string label);
  // A copy of the label.
  std::string label() const;
  // done / total, or -1 while total is below 1 (unknown progress).
  float fraction() const;
  // Collects the outcome of an ended job (Succeeded, Failed or Cancelled, once), copying its
  // error text into `*error` when given; Idle while nothing has ended. Never blocks on a job
  // that is still running.
  State Finish(std::string *error);

  std::atomic<State> state{State::Idle};
  std::atomic<bool> cancel{false};
  // Set once the program begins to exit (a SIGTERM, a closed window, Quit), before the job is
  // asked to stop. Removing a large temporary can take seconds on a busy disk, so the job's
  // clean-up then only releases the temporary's lock and leaves the folder to the next start's
  // sweep. The job hands it, as a handle, to whatever owns such a temporary.
  std::atomic<bool> closing{false};
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};

 private:
  void Run(Job &job);

  std::thread thread;
  ThreadStarter starter_;
  mutable std::mutex mutex;
  std::string label_text;
  std::string error_text;
};

// "Idle", "Running", "Succeeded", "Failed", "Cancelled"; "Unknown" for other values.
const char *TaskStateName(Task::State state);

}  // namespace zel
