// A cancel reaches every stretch of a 7z import as the import task runs it: each form whose
// blocks cost far more than what is taken from them, and its honest twin, answer a cancel within
// a second of it, wherever in the import it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "analyze_level.h"
#include "level_import.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using dvh::test::Fixture;

TEST(SevenZipImport, ACancelIsAnsweredWithinASecondOnEveryForm) {
  const dvh::test::PrivateTmpdir own_temp;
  const char *forms[] = {"h7z_blocks_40.7z",      "honest_h7z_blocks_40.7z",      "h7z_filter_768m.7z",
                         "honest_h7z_filter_768m.7z", "h7z_filter_768m_x5.7z", "honest_h7z_filter_768m_x5.7z",
                         "h7z_dict_4g.7z",        "honest_h7z_dict_4g.7z"};
  for (const char *form : forms) {
    for (const double at : {0.05, 0.3}) {
      const dvh::test::TempFolder user_data;
      const Clock::time_point start = Clock::now();
      Clock::time_point asked{};
      const auto cancelled = [&] {
        if (std::chrono::duration<double>(Clock::now() - start).count() < at) return false;
        if (asked == Clock::time_point{}) asked = Clock::now();
        return true;
      };
      const dvh::ImportResult result = dvh::RunImport({Fixture(form), user_data.path(), {}, false, {}},
                                                      [](const std::string &, std::int64_t, std::int64_t) {}, cancelled);
      const Clock::time_point end = Clock::now();
      if (asked == Clock::time_point{}) {
        // Answered before the cancel came: nothing to wait for.
        EXPECT_LT(std::chrono::duration<double>(end - start).count(), at + 1.0) << form;
        continue;
      }
      EXPECT_LT(std::chrono::duration<double>(end - asked).count(), 1.0)
          << form << " cancelled at " << at << " s, status " << result.status;
    }
  }
}

// The import names what it takes before it reads a byte: a form whose blocks hold far more than
// what is taken is too large at once, by what its header declares, and its honest twin is not.
TEST(SevenZipImport, WhatTheTakenEntriesCostIsJudgedBeforeDecoding) {
  const dvh::test::PrivateTmpdir own_temp;
  struct Row {
    const char *form;
    bool too_large;
  } rows[] = {{"h7z_blocks_40.7z", true},       {"honest_h7z_blocks_40.7z", false},
              {"h7z_filter_768m_x5.7z", true},  {"honest_h7z_filter_768m_x5.7z", false},
              {"h7z_dict_4g.7z", true},         {"honest_h7z_dict_4g.7z", false}};
  for (const Row &row : rows) {
    const dvh::test::TempFolder user_data;
    const Clock::time_point start = Clock::now();
    const dvh::ImportResult result =
        dvh::RunImport({Fixture(row.form), user_data.path(), {}, false, {}},
                       [](const std::string &, std::int64_t, std::int64_t) {}, [] { return false; });
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(result.status == dvh::kImportTooLarge, row.too_large) << row.form << ": status " << result.status;
    if (row.too_large) {
      EXPECT_LT(took, 2.0) << row.form;
    }
    // The analysis that installs nothing judges the same way.
    const Clock::time_point analysed = Clock::now();
    const dvh::AnalysisResult analysis = dvh::AnalyzeLevelSource(Fixture(row.form), {}, dvh::ArchiveLimits{});
    EXPECT_EQ(analysis.result.status == dvh::kImportTooLarge, row.too_large)
        << row.form << ": analysis status " << analysis.result.status;
    if (row.too_large) {
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - analysed).count(), 2.0) << row.form;
    }
  }
}

}  // namespace
