// A writer killed at any point while it rewrites the settings file leaves either the old or
// the new complete file, never a mixture or a cut one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dvh_kill_rounds.h"
#include "settings_test_util.h"

namespace {

class SettingsKillTest : public SettingsDir {};

TEST_F(SettingsKillTest, KilledWriterLeavesOldOrNewFile) {
  // Enough keys that one rewrite is a sizeable file.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("key_" + std::to_string(i));
  std::vector<const char *> keys, first, second;
  const std::string a(40, 'a'), b(40, 'b');
  for (const std::string &n : names) {
    keys.push_back(n.c_str());
    first.push_back(a.c_str());
    second.push_back(b.c_str());
  }
  const int count = static_cast<int>(keys.size());
  ASSERT_EQ(dvh_ini_set(path().c_str(), keys.data(), second.data(), count), 1);
  const std::string content_b = read();
  ASSERT_EQ(dvh_ini_set(path().c_str(), keys.data(), first.data(), count), 1);
  const std::string content_a = read();
  ASSERT_NE(content_a, content_b);

  // Kill points spread across the writer's own measured cycle (the new version, then the old
  // again): the rounds must see both versions, each child must die by the signal.
  const KillRounds r = kill_during_rewrites(
      40,
      [&] {
        dvh_ini_set(path().c_str(), keys.data(), second.data(), count);
        dvh_ini_set(path().c_str(), keys.data(), first.data(), count);
      },
      [&] { return read(); }, content_a, content_b);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.not_killed, 0) << "a child that was not killed by SIGKILL proves nothing";
  EXPECT_EQ(r.other, 0) << "a file of " << r.first_other.size() << " bytes is neither version";
  EXPECT_GT(r.old_seen, 0) << "cycle of " << r.cycle_us << " us";
  EXPECT_GT(r.new_seen, 0) << "cycle of " << r.cycle_us << " us";
  // The killed writers' temporary files are swept by the next rewrite (an unchanged file is not
  // rewritten, so write the version the file does not hold now, then the other).
  const bool held_b = read() == content_b;
  ASSERT_EQ(dvh_ini_set(path().c_str(), keys.data(), held_b ? first.data() : second.data(), count),
            DVH_INI_WRITTEN);
  ASSERT_EQ(dvh_ini_set(path().c_str(), keys.data(), second.data(), count),
            held_b ? DVH_INI_WRITTEN : DVH_INI_UNCHANGED);
  EXPECT_EQ(read(), content_b);
  EXPECT_TRUE(leftovers().empty()) << leftovers().size() << " files left, first " << leftovers().front();
  RecordProperty("seen_old", r.old_seen);
  RecordProperty("seen_new", r.new_seen);
}

}  // namespace
