// A writer killed at any point while it saves the registry file leaves either the old or the
// new complete file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "dvh_reg.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void fill(dvh_reg *store, char letter) {
  for (int i = 0; i < 150; ++i)
    dvh_reg_set_string(store, ("value" + std::to_string(i)).c_str(), std::string(60, letter).c_str());
}

TEST(RegKill, KilledWriterLeavesOldOrNewFile) {
  char pattern[] = "/tmp/dvh_regkill_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/vozeva-registry.txt";
  dvh_reg *a = dvh_reg_new(), *b = dvh_reg_new();
  fill(a, 'a');
  fill(b, 'b');
  ASSERT_EQ(dvh_reg_save(b, path.c_str()), 1);
  const std::string content_b = read_file(path);
  ASSERT_EQ(dvh_reg_save(a, path.c_str()), 1);
  const std::string content_a = read_file(path);
  std::mt19937 random(777);
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        dvh_reg_save(b, path.c_str());
        dvh_reg_save(a, path.c_str());
      }
    }
    usleep(std::uniform_int_distribution<int>(0, 3000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string now = read_file(path);
    ASSERT_TRUE(now == content_a || now == content_b)
        << "round " << round << ": file of " << now.size() << " bytes is neither version";
    dvh_reg *check = dvh_reg_new();
    int bad = -1;
    EXPECT_EQ(dvh_reg_load(check, path.c_str(), &bad), 150);
    EXPECT_EQ(bad, 0);
    dvh_reg_free(check);
  }
  dvh_reg_set_dword(a, "changed", 1);
  ASSERT_EQ(dvh_reg_save(a, path.c_str()), 1);
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(pattern))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1) << "the killed writers' temporary files are swept by the next save";
  dvh_reg_free(a);
  dvh_reg_free(b);
  std::filesystem::remove_all(pattern);
}

}  // namespace
