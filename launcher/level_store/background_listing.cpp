/*
 * Keeps a level list up to date from a worker, one Advance call at a time. Each change of request
 * and each Invalidate raises `generation`; a result counts only if its job started in the present
 * one. The listed and failed generations then decide which state is reported.
 */
#include "background_listing.h"

#include <algorithm>

namespace dvh {

LevelListing::~LevelListing() { job.Stop(); }

void LevelListing::StartJob() {
  started_generation = generation;
  // The worker gets copies: nothing the interface thread changes later reaches it.
  running_serial = job.Start([work = scan, wanted = request](const std::atomic<bool> &cancel) {
    return work(wanted, cancel);
  });
}

ListingStatus LevelListing::Advance(const ListingRequest &wanted) {
  ListingStatus status;
  if (has_request && !(wanted == request)) {
    ++generation;
    restart = true;
    job.Cancel();
  }
  request = wanted;
  has_request = true;

  if (job.Finished()) {
    auto done = job.Collect();
    // A job begun before the last change is collected but its outcome dropped; a new one starts
    // below.
    if (done.serial == running_serial && generation == started_generation) {
      if (!done.result) {
        failed_generation = generation;
        error = std::move(done.message);
        status.failed = true;
      } else if (!done.result->stats.cancelled) {
        current = std::move(*done.result);
        restart = false;
        error.clear();
        listed_generation = generation;
        status.updated = true;
      }
    }
  }

  // A failure stays reported, with no new try, until the generation moves on.
  if (generation == failed_generation) {
    busy_shown = false;
    status.state = 2;
  } else if (listed_generation == generation) {
    busy_shown = false;
    status.state = 1;
  } else if (listed_generation == 0 || restart) {
    // The job waits for a call after the busy state has been shown once.
    if (!job.Running()) {
      if (busy_shown) StartJob();
      else busy_shown = true;
    } else {
      busy_shown = true;
    }
    status.state = 0;
  } else {
    // A refresh: after Invalidate(false) moves generation 1 to 2, the old list stays shown while
    // the job runs.
    if (!job.Running()) StartJob();
    busy_shown = false;
    status.state = 1;
  }
  return status;
}

void LevelListing::Invalidate(bool restart_list) {
  ++generation;
  if (restart_list) restart = true;
  job.Cancel();
}

void LevelListing::Forget(const std::string &id) {
  auto &packages = current.packages;
  packages.erase(std::remove_if(packages.begin(), packages.end(),
                                [&](const LevelPackage &package) { return package.id == id; }),
                 packages.end());
}

}  // namespace dvh
