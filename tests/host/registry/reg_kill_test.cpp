// A writer killed at any point while it saves the registry file leaves either the old or the
// new complete file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dvh_kill_rounds.h"
#include "dvh_reg.h"
#include "dvh_temp_folder.h"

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
  const TempFolder folder("dvh-regkill");
  ASSERT_FALSE(folder.path().empty());
  const std::string path = folder / "vozeva-registry.txt";
  dvh_reg *a = dvh_reg_new(), *b = dvh_reg_new();
  fill(a, 'a');
  fill(b, 'b');
  ASSERT_EQ(dvh_reg_save(b, path.c_str()), 1);
  const std::string content_b = read_file(path);
  ASSERT_EQ(dvh_reg_save(a, path.c_str()), 1);
  const std::string content_a = read_file(path);
  // Kill points spread across the writer's own measured cycle (the new version, then the old
  // again): the rounds must see both versions, each child must die by the signal, and what is
  // left loads whole.
  int loads_bad = 0;
  const KillRounds r = kill_during_rewrites(
      40,
      [&] {
        dvh_reg_save(b, path.c_str());
        dvh_reg_save(a, path.c_str());
      },
      [&] {
        dvh_reg *check = dvh_reg_new();
        int bad = -1;
        loads_bad += dvh_reg_load(check, path.c_str(), &bad) != 150 || bad != 0;
        dvh_reg_free(check);
        return read_file(path);
      },
      content_a, content_b);
  EXPECT_EQ(r.failed, 0);
  EXPECT_EQ(r.not_killed, 0) << "a child that was not killed by SIGKILL proves nothing";
  EXPECT_EQ(r.other, 0) << "a file of " << r.first_other.size() << " bytes is neither version";
  EXPECT_EQ(loads_bad, 0);
  EXPECT_GT(r.old_seen, 0) << "cycle of " << r.cycle_us << " us";
  EXPECT_GT(r.new_seen, 0) << "cycle of " << r.cycle_us << " us";
  dvh_reg_set_dword(a, "changed", 1);
  ASSERT_EQ(dvh_reg_save(a, path.c_str()), 1);
  int files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder.path()))
    files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1) << "the killed writers' temporary files are swept by the next save";
  dvh_reg_free(a);
  dvh_reg_free(b);
}

}  // namespace
