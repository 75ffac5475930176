// What the installation tests ask of a whole run: its result in one line, and Cancel at every
// question a run asks before its copy, and at the first question of the copy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "edition_fixture.h"
#include "install_outcome.h"

namespace dvh::test {

inline std::string Describe(const InstallResult &r) {
  std::string s =
      std::to_string(static_cast<int>(r.status)) + " " + InstallStatusTitle(r.status) + ": " + r.message;
  for (const std::string &l : r.lines) s += "\n  " + l;
  return s;
}

using InstallRun = std::function<InstallResult(const InstallHooks &)>;

// The questions a run asks before its copy: its progress reports of no total.
inline int AsksBeforeTheCopy(const InstallRun &install) {
  int asks = 0;
  InstallHooks counting;
  counting.progress = [&](uint64_t, uint64_t total) {
    asks += total == 0;
    return true;
  };
  EXPECT_EQ(install(counting).status, InstallStatus::Installed);
  return asks;
}

// Stops a run at each of the first `asks` questions before its copy: each ends "cancelled" there,
// asks nothing after the stop, copies nothing and leaves nothing below `root`.
inline void ExpectEveryStopCancels(int asks, const std::filesystem::path &root, const std::string &what,
                                   const InstallRun &install) {
  for (int stop_at = 1; stop_at <= asks; ++stop_at) {
    int asked = 0;
    bool copying = false;
    InstallHooks hooks;
    hooks.stage = [&](const char *s) { copying |= std::string(s) == "Copying the game files..."; };
    hooks.progress = [&](uint64_t, uint64_t total) { return total != 0 || ++asked < stop_at; };
    const InstallResult r = install(hooks);
    EXPECT_EQ(r.status, InstallStatus::Cancelled) << what << " at " << stop_at << ": " << Describe(r);
    EXPECT_EQ(r.message, "cancelled") << what << " at " << stop_at;
    EXPECT_EQ(asked, stop_at) << what << ": nothing is asked after the stop";
    EXPECT_FALSE(copying) << what << " at " << stop_at;
    EXPECT_TRUE(ListTree(root).empty()) << what << " at " << stop_at;
  }
}

// The copy begins with the strings files, read whole and asking at 0 of the copy's total: a stop
// at that first question fails their read, and the run still ends cancelled, never as a failed
// copy, asks nothing more and leaves nothing below `root`.
inline void ExpectAStopAtTheCopysFirstQuestionCancels(const std::filesystem::path &root, const std::string &what,
                                                      const InstallRun &install) {
  int asked = 0;
  InstallHooks hooks;
  hooks.progress = [&](uint64_t done, uint64_t total) {
    if (total == 0) return true;
    ++asked;
    EXPECT_EQ(done, 0u) << what << ": the first question of the copy comes within a whole read";
    return false;
  };
  const InstallResult r = install(hooks);
  EXPECT_EQ(r.status, InstallStatus::Cancelled) << what << ": " << Describe(r);
  EXPECT_EQ(r.message, "cancelled") << what;
  EXPECT_EQ(asked, 1) << what << ": nothing is asked after the stop";
  EXPECT_TRUE(ListTree(root).empty()) << what;
}

}  // namespace dvh::test
