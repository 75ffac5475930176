// A writer killed at any point while it rewrites the settings file leaves either the old or
// the new complete file, never a mixture or a cut one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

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

  std::mt19937 random(12345);
  int seen_a = 0, seen_b = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        dvh_ini_set(path().c_str(), keys.data(), second.data(), count);
        dvh_ini_set(path().c_str(), keys.data(), first.data(), count);
      }
    }
    usleep(std::uniform_int_distribution<int>(0, 3000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = read();
    ASSERT_TRUE(now == content_a || now == content_b)
        << "round " << round << ": file of " << now.size() << " bytes is neither version";
    (now == content_a ? seen_a : seen_b)++;
  }
  EXPECT_GT(seen_a + seen_b, 0);
  // The killed writers' temporary files are swept by the next rewrite (an unchanged file is not
  // rewritten, so write the version the file does not hold now, then the other).
  ASSERT_EQ(
      dvh_ini_set(path().c_str(), keys.data(), read() == content_b ? first.data() : second.data(), count), 1);
  ASSERT_EQ(dvh_ini_set(path().c_str(), keys.data(), second.data(), count), 1);
  EXPECT_EQ(read(), content_b);
  EXPECT_TRUE(leftovers().empty()) << leftovers().size() << " files left, first " << leftovers().front();
  RecordProperty("seen_old", seen_a);
  RecordProperty("seen_new", seen_b);
}

}  // namespace
