// One worker thread producing one result at a time. The worker writes only its slot and then
// the finished flag; the owner reads the slot only after it has seen the flag and joined the
// worker, so no lock is needed. The cancel flag is shared, so it stays valid for a worker
// whatever its owner does meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace dvh {

template <typename Result>
struct BackgroundJob {
  // The outcome of one job: its result when the work returned, else the error text.
  struct Done {
    std::uint64_t serial = 0;
    std::optional<Result> result;
    std::string message;
  };
  using Work = std::function<Result(const std::atomic<bool> &cancel)>;

  BackgroundJob() = default;
  BackgroundJob(const BackgroundJob &) = delete;
  BackgroundJob &operator=(const BackgroundJob &) = delete;
  // Asks a running job to stop and waits for it.
  ~BackgroundJob() { Stop(); }

  // Starts a worker running `work` once; only while no worker thread is joinable. Returns the
  // new job's serial.
  std::uint64_t Start(Work work) {
    finished.store(false, std::memory_order_release);
    cancel = std::make_shared<std::atomic<bool>>(false);
    ++serial;
    thread = std::thread([this, work = std::move(work), flag = cancel]() {
      Done done;
      try {
        done.result.emplace(work(*flag));
      } catch (const std::exception &error) {
        done.result.reset();
        done.message = error.what();
      } catch (...) {
        done.result.reset();
        done.message = "unexpected error";
      }
      slot = std::move(done);
      finished.store(true, std::memory_order_release);
    });
    return serial;
  }

  // True while a worker runs or waits to be collected.
  bool Running() const { return thread.joinable(); }
  // The worker has left its outcome in the slot.
  bool Finished() const { return thread.joinable() && finished.load(std::memory_order_acquire); }
  // Joins a finished worker and takes its outcome, stamped with the job's serial.
  Done Collect() {
    thread.join();
    Done done = std::move(slot);
    slot = Done{};
    done.serial = serial;
    return done;
  }
  // Raises the running job's cancel flag; harmless with none.
  void Cancel() {
    if (cancel) cancel->exchange(true);
  }
  // Raises the cancel flag and waits for the worker.
  void Stop() {
    Cancel();
    if (thread.joinable()) thread.join();
  }

  std::thread thread;
  std::atomic<bool> finished{false};
  std::shared_ptr<std::atomic<bool>> cancel;
  Done slot;
  std::uint64_t serial = 0;
};

}  // namespace dvh
