#include "expected_miss_rules.h"

#include <gtest/gtest.h>

#include "input_rules.h"

namespace {

struct MissCase {
  const char *call;
  const char *path;
  uint32_t error;
  int32_t want;
};

TEST(RulesExpectedMiss, SwapFileSearch) {
  const MissCase cases[] = {
      {"FindFirstFileA", "*.swp", 2, 1},
      {"FindFirstFileA", "C:\\Data\\Levels\\*.SWP", 2, 1},
      {"FindFirstFileA", "C:\\Data\\*.Swp", 2, 1},
      {"FindFirstFileA", "C:\\Data\\*.SWP", 3, 0},  // path not found is a real failure
      {"FindFirstFileW", "C:\\Data\\*.SWP", 2, 0},  // another call
      {"CreateFileA", "*.swp", 2, 0},
      {"FindFirstFileA", "C:\\Data\\x.swp", 2, 0},    // a real file, not the pattern
      {"FindFirstFileA", "C:\\Data\\*.swp\\", 2, 0},  // file part empty
      {"FindFirstFileA", "C:/Data/*.swp", 2, 0},      // only backslashes separate
      {"FindFirstFileA", "*.swpx", 2, 0},
      {nullptr, "*.swp", 2, 0},
      {"FindFirstFileA", nullptr, 2, 0},
  };
  for (const MissCase &c : cases) {
    EXPECT_EQ(host_expected_miss(c.call, c.path, c.error), c.want)
        << "call " << (c.call ? c.call : "(null)") << " path " << (c.path ? c.path : "(null)") << " error "
        << c.error;
  }
}

TEST(RulesExpectedMiss, UnavailableLibrary) {
  const struct {
    const char *path;
    int32_t want;
  } cases[] = {
      {"A3d.dll", 1},
      {"a3d.DLL", 1},
      {"C:\\WINDOWS\\SYSTEM\\A3D.DLL", 1},
      {"C:\\WINDOWS\\SYSTEM\\A3d.dll.bak", 0},  // only begins with the name
      {"A3d.dll2", 0},
      {"XA3d.dll", 0},
      {"dsound.dll", 0},
      {"", 0},
      {nullptr, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(host_unavailable_library(c.path), c.want) << "path " << (c.path ? c.path : "(null)");
}

}  // namespace

extern "C" int rules_c_check_keys(void);
extern "C" int rules_c_check_plan(void);

namespace {

// The headers compile as C and the C caller reaches the same rules.
TEST(RulesHeaders, UsableFromC) {
  EXPECT_EQ(rules_c_check_keys(), KEY_CONTROLS_CARD);
  EXPECT_EQ(rules_c_check_plan(), 1);
}

}  // namespace
