// The background listing as the Custom Levels page drives it, frame by frame, over a scan that
// the test holds and releases: when a job starts, which results are taken and which dropped,
// failures, and a destructor that waits for the worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "background_listing.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// A scan that waits until the test opens its gate (or its job is cancelled), then lists one
// package named after the request's root and the call's number.
struct HeldScan {
  std::atomic<bool> open{false};
  std::atomic<int> calls{0};
  std::atomic<int> returned{0};
  std::atomic<bool> throw_standard{false};
  std::atomic<bool> throw_other{false};

  LevelListing::Scan Fn() {
    return [this](const ListingRequest &request, const std::atomic<bool> &cancel) {
      const int call = ++calls;
      while (!open.load() && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++returned;
      if (throw_standard.load()) throw std::runtime_error("the folder went away");
      if (throw_other.load()) throw 7;
      Listing listing;
      LevelPackage package;
      package.id = request.root.filename().string() + "#" + std::to_string(call);
      listing.packages.push_back(package);
      listing.stats.cancelled = cancel.load();
      return listing;
    };
  }
};

ListingRequest Request(const char *root, const char *game = "") { return {fs::path(root), fs::path(game)}; }

void WaitFinished(const LevelListing &listing) {
  for (int i = 0; i < 5000 && !listing.job.Finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(listing.job.Finished());
}

// The worker has entered the scan `calls` times.
void WaitCalls(const HeldScan &scan, int calls) {
  for (int i = 0; i < 5000 && scan.calls.load() < calls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Drives a new listing through its first busy frames until its list is taken.
ListingStatus FirstList(LevelListing &listing, const ListingRequest &request) {
  listing.Advance(request);
  listing.Advance(request);
  WaitFinished(listing);
  return listing.Advance(request);
}

std::string Shown(const LevelListing &listing) {
  return listing.current.packages.empty() ? "" : listing.current.packages[0].id;
}

TEST(LevelListing, FirstListingStartsOnTheSecondCallAndIsTakenOnce) {
  HeldScan scan;
  scan.open = true;
  LevelListing listing(scan.Fn());
  ListingStatus s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 0);
  EXPECT_TRUE(listing.busy_shown);
  EXPECT_FALSE(listing.JobRunning()) << "the busy state is drawn once before the job starts";
  s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 0);
  EXPECT_TRUE(listing.JobRunning());
  WaitFinished(listing);
  s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_TRUE(s.updated);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(Shown(listing), "u#1");
  EXPECT_FALSE(listing.busy_shown);
  s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_FALSE(s.updated);
  EXPECT_FALSE(listing.JobRunning());
  EXPECT_EQ(scan.calls.load(), 1);
}

TEST(LevelListing, RefreshKeepsTheOldListWhileItRuns) {
  HeldScan scan;
  scan.open = true;
  LevelListing listing(scan.Fn());
  ASSERT_TRUE(FirstList(listing, Request("/u")).updated);

  // The page comes back into view: a refresh starts at once, the old list stays.
  scan.open = false;
  listing.busy_shown = false;
  listing.Invalidate(false);
  ListingStatus s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_FALSE(s.updated);
  EXPECT_TRUE(listing.JobRunning());
  EXPECT_EQ(Shown(listing), "u#1");
  WaitCalls(scan, 2);
  s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(scan.calls.load(), 2) << "one job at a time";
  scan.open = true;
  WaitFinished(listing);
  s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_TRUE(s.updated);
  EXPECT_EQ(Shown(listing), "u#2");
}

TEST(LevelListing, ChangedRequestIsBusyAndDropsTheOldJobsResult) {
  HeldScan scan;
  scan.open = true;
  LevelListing listing(scan.Fn());
  ASSERT_TRUE(FirstList(listing, Request("/u", "/g1")).updated);

  // A refresh runs for the old game data when another edition is chosen.
  scan.open = false;
  listing.Invalidate(false);
  listing.Advance(Request("/u", "/g1"));
  ASSERT_TRUE(listing.JobRunning());
  const auto cancel = listing.job.cancel;
  ListingStatus s = listing.Advance(Request("/u", "/g2"));
  EXPECT_EQ(s.state, 0);
  EXPECT_TRUE(cancel->load()) << "the old job is asked to stop";
  WaitFinished(listing);  // it stops on its cancel flag
  s = listing.Advance(Request("/u", "/g2"));
  EXPECT_EQ(s.state, 0);
  EXPECT_FALSE(s.updated) << "a cancelled result of the old request is never shown";
  // Busy was shown, the old job is collected: this call starts the job of the new request.
  EXPECT_TRUE(listing.JobRunning());
  scan.open = true;
  WaitFinished(listing);
  s = listing.Advance(Request("/u", "/g2"));
  EXPECT_EQ(s.state, 1);
  EXPECT_TRUE(s.updated);
  EXPECT_EQ(Shown(listing), "u#3");
}

TEST(LevelListing, StaleAndCancelledResultsAreDroppedAndTheNextJobStarts) {
  HeldScan scan;
  scan.open = true;
  LevelListing listing(scan.Fn());
  ASSERT_TRUE(FirstList(listing, Request("/u")).updated);

  // A refresh that finishes normally but belongs to an older generation.
  scan.open = false;
  listing.Invalidate(false);
  listing.Advance(Request("/u"));
  const auto first = listing.job.cancel;
  listing.Invalidate(false);
  EXPECT_TRUE(first->load());
  WaitFinished(listing);
  ListingStatus s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_FALSE(s.updated);
  EXPECT_EQ(Shown(listing), "u#1") << "the old list stays";
  EXPECT_TRUE(listing.JobRunning()) << "a new job starts on the first call after the old one ended";
  scan.open = true;
  WaitFinished(listing);
  s = listing.Advance(Request("/u"));
  EXPECT_TRUE(s.updated);
  EXPECT_EQ(Shown(listing), "u#3");
}

TEST(LevelListing, FailureStandsUntilInvalidate) {
  for (const bool standard : {true, false}) {
    HeldScan scan;
    scan.open = true;
    (standard ? scan.throw_standard : scan.throw_other) = true;
    LevelListing listing(scan.Fn());
    ListingStatus s = FirstList(listing, Request("/u"));
    EXPECT_EQ(s.state, 2);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(listing.error, standard ? "the folder went away" : "unexpected error");
    for (int i = 0; i < 3; ++i) {
      s = listing.Advance(Request("/u"));
      EXPECT_EQ(s.state, 2);
      EXPECT_FALSE(s.failed);
    }
    EXPECT_FALSE(listing.JobRunning()) << "a failure is not retried by itself";
    EXPECT_EQ(scan.calls.load(), 1);

    scan.throw_standard = scan.throw_other = false;
    listing.Invalidate(false);
    s = FirstList(listing, Request("/u"));  // never listed: busy, then the job
    EXPECT_EQ(s.state, 1);
    EXPECT_TRUE(s.updated);
    EXPECT_TRUE(listing.error.empty());
  }
}

TEST(LevelListing, RestartShowsBusyUntilTheNewListArrives) {
  HeldScan scan;
  scan.open = true;
  LevelListing listing(scan.Fn());
  ASSERT_TRUE(FirstList(listing, Request("/u")).updated);
  listing.Invalidate(true);
  EXPECT_EQ(listing.Advance(Request("/u")).state, 0);
  EXPECT_FALSE(listing.JobRunning());
  EXPECT_EQ(listing.Advance(Request("/u")).state, 0);
  EXPECT_TRUE(listing.JobRunning());
  WaitFinished(listing);
  const ListingStatus s = listing.Advance(Request("/u"));
  EXPECT_EQ(s.state, 1);
  EXPECT_TRUE(s.updated);
}

TEST(LevelListing, ForgetRemovesOnlyThatPackage) {
  LevelListing listing;
  for (const char *id : {"a", "b", "a", "c"}) {
    LevelPackage package;
    package.id = id;
    listing.current.packages.push_back(package);
  }
  const std::uint64_t generation = listing.generation;
  listing.Forget("zz");
  EXPECT_EQ(listing.current.packages.size(), 4u);
  listing.Forget("a");
  ASSERT_EQ(listing.current.packages.size(), 2u);
  EXPECT_EQ(listing.current.packages[0].id, "b");
  EXPECT_EQ(listing.current.packages[1].id, "c");
  EXPECT_EQ(listing.generation, generation);
}

TEST(LevelListing, DestructorWaitsForTheRunningJob) {
  HeldScan scan;
  {
    LevelListing listing(scan.Fn());
    listing.Advance(Request("/u"));
    listing.Advance(Request("/u"));
    ASSERT_TRUE(listing.JobRunning());
    WaitCalls(scan, 1);
  }
  EXPECT_EQ(scan.returned.load(), 1) << "the worker had returned when the listing was gone";
}

}  // namespace
