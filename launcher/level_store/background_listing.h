// The listing the Custom Levels page keeps, made on a worker thread while the launcher draws.
// Advance, called once per drawn frame, starts, restarts or collects the job and says whether
// to show the busy state, the current list or a failure; a generation counter tells fresh
// results from stale ones. Everything but the worker runs on the interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "background_job.h"
#include "level_listing.h"

namespace dvh {

// What Advance answers.
struct ListingStatus {
  int state = 0;         // 0 busy (nothing to show yet), 1 listed, 2 failed
  bool updated = false;  // a new list was taken in this call
  bool failed = false;   // a failure was taken in this call
};

class LevelListing {
 public:
  using Scan = std::function<Listing(const ListingRequest &, const std::atomic<bool> &)>;

  LevelListing() = default;
  explicit LevelListing(Scan work) : scan(std::move(work)) {}
  LevelListing(const LevelListing &) = delete;
  LevelListing &operator=(const LevelListing &) = delete;
  // Stops and waits for a running job.
  ~LevelListing();

  // Starts, restarts or collects the job for `wanted`. A list that must be replaced (the first
  // one, a changed request, a restart) starts only on the second call that wants it, after the
  // busy state was shown once; a refresh of a shown list starts at once.
  ListingStatus Advance(const ListingRequest &wanted);
  // Marks the shown list stale (to be replaced rather than refreshed when `restart`) and asks
  // a running job to stop.
  void Invalidate(bool restart);
  // Drops every row of that package from the shown list at once.
  void Forget(const std::string &id);
  // A worker thread exists (running, or finished and not collected).
  bool JobRunning() const { return job.Running(); }

  Scan scan;  // the work of one job; the page sets ScanLevels
  BackgroundJob<Listing> job;
  ListingRequest request;
  bool has_request = false;
  Listing current;
  std::string error;  // of the last failed listing; cleared when a list is taken
  std::uint64_t generation = 1;
  std::uint64_t listed_generation = 0;  // 0 while no list was ever taken
  std::uint64_t failed_generation = 0;
  std::uint64_t started_generation = 0;
  std::uint64_t running_serial = 0;
  bool restart = true;      // the next list replaces the shown one; busy until it arrives
  bool busy_shown = false;  // the busy state was reported since the page came into view

 private:
  void StartJob();
};

}  // namespace dvh
