// A cancel reaches every stretch of a 7z import as the import task runs it: each form whose
// blocks cost far more than what is taken from them, and its honest twin, answer a cancel within
// a second of it, wherever in the import it comes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
