#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_other_user.h"
#include "dvh_reg.h"
#include "dvh_temp_folder.h"
#include "dvh_unreadable_file.h"

namespace fs = std::filesystem;

namespace {

class RegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_folder("dvh-reg");
    ASSERT_FALSE(dir_.empty());
    path_ = (dir_ / "vozeva-registry.txt").string();
    store_ = dvh_reg_new();
    ASSERT_NE(store_, nullptr);
  }
  void TearDown() override {
    dvh_reg_free(store_);
    fs::remove_all(dir_);
  }
  void write(const std::string &text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_))
      if (e.path().filename() != "vozeva-registry.txt") names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
  std::string path_;
  dvh_reg *store_ = nullptr;
};

TEST_F(RegTest, MissingAndUnreadableFiles) {
  int bad = -1;
  char why[160] = "x";
  EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), 0);
  EXPECT_EQ(bad, 0);
  EXPECT_STREQ(why, "") << "a missing file is no fault";
  fs::create_directory(path_);  // exists but is no readable file
  EXPECT_EQ(dvh_reg_load(store_, path_.c_str(), &bad), -1);
  fs::remove(path_);
  // A link to nothing is a missing file: what the save puts there replaces only the link.
  fs::create_symlink("nowhere", path_);
  EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), 0);
  ASSERT_EQ(dvh_reg_set_dword(store_, "Installed", 1), 1);
  EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(), "Installed=dword:00000001\n");
}

// What stands where the file should be and cannot be read is refused at once, with the cause,
// and never replaced by a save: it may hold the player's values.
TEST_F(RegTest, AFileThatCannotBeReadIsNeverReplaced) {
  const std::string player = "InvertMouse=dword:00000001\nGamma=dword:00000005\nPlayerName=sz:Edda\n";
  for (const DvhUnreadable &kind : kDvhUnreadable) {
    if (kind.other_owner) continue;  // the next test
    SCOPED_TRACE(kind.what);
    ASSERT_TRUE(dvh_make_unreadable(kind, path_, player));
    const std::string before = dvh_file_snapshot(path_);
    int bad = -1;
    char why[160] = "";
    EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), -1);
    EXPECT_EQ(why, dvh_unreadable_why(kind));
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(dvh_reg_set_dword(store_, "Installed", 1), 1);
    EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0);
    EXPECT_EQ(dvh_file_snapshot(path_), before);
    dvh_remove_unreadable(path_);
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "no temporary file stays";
  }
}

TEST_F(RegTest, AnotherOwnersPrivateFileIsNeverReplaced) {
  if (const char *why = dvh_why_no_other_owner()) GTEST_SKIP() << why;
  const DvhUnreadable &kind = dvh_other_owner_kind();
  ASSERT_TRUE(dvh_make_unreadable(kind, path_, "InvertMouse=dword:00000001\nPlayerName=sz:Edda\n"));
  const std::string before = dvh_file_snapshot(path_);
  const int result = dvh_run_as_nobody([&] {
    int bad = -1;
    char why[160] = "";
    if (dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why) != -1) return 1;
    if (dvh_unreadable_why(kind) != why) return 2;
    dvh_reg_set_dword(store_, "Installed", 1);
    return dvh_reg_save(store_, path_.c_str()) == 0 ? 0 : 3;
  });
  EXPECT_EQ(result, 0) << "1: the load did not fail, 2: another cause, 3: the save replaced the file";
  EXPECT_EQ(dvh_file_snapshot(path_), before);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RegTest, ReadsEveryFormAndCountsBadLines) {
  write(
      "Gamma=dword:0000000A\r\n"
      "\n"
      "gamma=dword:a\n"
      "X=dword:12zz\n"
      "Bad1=dword:\n"
      "Bad2=dword:zz\n"
      "Path=sz:\n"
      "Dir=sz:C:\\Game\\dir=x\n"
      "Blob=hex(3):0a0b0c\n"
      "Odd=hex(3):0a0b0\n"
      "Empty=hex(3):\n"
      "NoEquals\n"
      "Other=text:1\n");
  int bad = 0;
  EXPECT_EQ(dvh_reg_load(store_, path_.c_str(), &bad), 7);
  EXPECT_EQ(bad, 5);
  EXPECT_EQ(dvh_reg_count(store_), 6) << "Gamma and gamma are one value";
  uint32_t value = 0;
  ASSERT_EQ(dvh_reg_get_dword(store_, "GAMMA", &value), 1);
  EXPECT_EQ(value, 10u);
  ASSERT_EQ(dvh_reg_get_dword(store_, "x", &value), 1);
  EXPECT_EQ(value, 0x12u);
  EXPECT_EQ(dvh_reg_get(store_, "Bad1", nullptr, nullptr), nullptr);
  uint32_t type = 0, size = 0;
  const uint8_t *data = dvh_reg_get(store_, "Path", &type, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(size, 1u);
  data = dvh_reg_get(store_, "Dir", &type, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(data), "C:\\Game\\dir=x");
  data = dvh_reg_get(store_, "Blob", &type, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(type, 3u);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(data[2], 0x0c);
  data = dvh_reg_get(store_, "Empty", &type, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(dvh_reg_get(store_, "Odd", nullptr, nullptr), nullptr);

  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(),
            "Gamma=dword:0000000A\n"
            "X=dword:00000012\n"
            "Path=sz:\n"
            "Dir=sz:C:\\Game\\dir=x\n"
            "Blob=hex(3):0a0b0c\n"
            "Empty=hex(3):\n");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(RegTest, BadLinesLeaveEarlierValues) {
  write("X=dword:5\nX=dword:\nX=dword:zz\n");
  EXPECT_EQ(dvh_reg_load(store_, path_.c_str(), nullptr), 1);
  uint32_t value = 0;
  ASSERT_EQ(dvh_reg_get_dword(store_, "X", &value), 1);
  EXPECT_EQ(value, 5u);
}

TEST_F(RegTest, EveryValueFormRoundTrips) {
  const uint8_t lf_text[] = {'a', '\n', 'b', 0};
  const uint8_t unterminated[] = {'a', 'b'};
  const uint8_t two[] = {1, 2};
  const uint8_t inner_zero[] = {'a', 0, 'b', 0};
  const uint8_t binary[16] = {0xe0, 0x3d, 0xe6, 0x84, 0xaa, 0x46, 0xcf, 0x11,
                              0x81, 0x6f, 0x00, 0x00, 0xc0, 0x20, 0x15, 0x6e};
  struct Case {
    const char *name;
    uint32_t type;
    const uint8_t *data;
    uint32_t size;
    const char *line;
  } cases[] = {
      {"LineFeed", 1, lf_text, 4, "LineFeed=hex(1):610a6200"},
      {"NoZero", 1, unterminated, 2, "NoZero=hex(1):6162"},
      {"InnerZero", 1, inner_zero, 4, "InnerZero=hex(1):61006200"},
      {"ShortDword", 4, two, 2, "ShortDword=hex(4):0102"},
      {"Guid", 3, binary, 16, "Guid=hex(3):e03de684aa46cf11816f0000c020156e"},
      {"Odd type", 4000000000u, two, 2, "Odd type=hex(4000000000):0102"},
      {"Text", 1, reinterpret_cast<const uint8_t *>("hi there"), 9, "Text=sz:hi there"},
      {"Dword", 4, reinterpret_cast<const uint8_t *>("\x78\x56\x34\x12"), 4, "Dword=dword:12345678"},
  };
  std::string expected;
  for (const Case &c : cases) {
    ASSERT_EQ(dvh_reg_set(store_, c.name, c.type, c.data, c.size), 1) << c.name;
    expected += std::string(c.line) + "\n";
  }
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(), expected);
  dvh_reg *again = dvh_reg_new();
  int bad = -1;
  ASSERT_EQ(dvh_reg_load(again, path_.c_str(), &bad), 8);
  EXPECT_EQ(bad, 0);
  for (const Case &c : cases) {
    uint32_t type = 0, size = 0;
    const uint8_t *data = dvh_reg_get(again, c.name, &type, &size);
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    ASSERT_EQ(size, c.size) << c.name;
    EXPECT_EQ(std::memcmp(data, c.data, c.size), 0) << c.name;
  }
  dvh_reg_free(again);
}

TEST_F(RegTest, DeletedValuesKeepTheirPlace) {
  dvh_reg_set_dword(store_, "A", 1);
  dvh_reg_set_dword(store_, "B", 2);
  dvh_reg_set_dword(store_, "C", 3);
  EXPECT_EQ(dvh_reg_delete(store_, "b"), 1);
  EXPECT_EQ(dvh_reg_delete(store_, "b"), 0);
  EXPECT_EQ(dvh_reg_delete(store_, "nothing"), 0);
  EXPECT_EQ(dvh_reg_count(store_), 2);
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(), "A=dword:00000001\nC=dword:00000003\n");
  dvh_reg_set_string(store_, "b", "back");
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(), "A=dword:00000001\nB=sz:back\nC=dword:00000003\n")
      << "the entry keeps its first spelling and place";
}

TEST_F(RegTest, RefusesWhatTheFileCannotHold) {
  const std::string name63(63, 'n');
  const std::string name64(64, 'n');
  EXPECT_EQ(dvh_reg_set_dword(store_, name63.c_str(), 1), 1);
  EXPECT_EQ(dvh_reg_set_dword(store_, name64.c_str(), 1), 0);
  EXPECT_EQ(dvh_reg_set_dword(store_, "a=b", 1), 0);
  EXPECT_EQ(dvh_reg_set_dword(store_, "line\nInjected", 1), 0);
  EXPECT_EQ(dvh_reg_set_dword(store_, "cr\r", 1), 0);
  std::vector<uint8_t> huge(5000, 0xab);
  EXPECT_EQ(dvh_reg_set(store_, "Huge", 3, huge.data(), static_cast<uint32_t>(huge.size())), 0);
  std::vector<uint8_t> big(4000, 0xab);
  ASSERT_EQ(dvh_reg_set(store_, "Big", 3, big.data(), static_cast<uint32_t>(big.size())), 1);
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  dvh_reg *again = dvh_reg_new();
  int bad = -1;
  EXPECT_EQ(dvh_reg_load(again, path_.c_str(), &bad), 2);
  EXPECT_EQ(bad, 0);
  uint32_t size = 0;
  EXPECT_NE(dvh_reg_get(again, "Big", nullptr, &size), nullptr);
  EXPECT_EQ(size, 4000u);
  dvh_reg_free(again);
}

TEST_F(RegTest, HoldsAtMost160Entries) {
  for (int i = 0; i < 160; ++i)
    ASSERT_EQ(dvh_reg_set_dword(store_, ("v" + std::to_string(i)).c_str(), i), 1) << i;
  EXPECT_EQ(dvh_reg_set_dword(store_, "one more", 1), 0);
  EXPECT_EQ(dvh_reg_set_dword(store_, "V7", 70), 1) << "an existing name still changes";
  dvh_reg_delete(store_, "v0");
  EXPECT_EQ(dvh_reg_set_dword(store_, "one more", 1), 0) << "a deleted entry keeps its place";
  EXPECT_EQ(dvh_reg_set_dword(store_, "V0", 1), 1);
}

TEST_F(RegTest, SaveLeavesTheFileAloneOnFailureAndWhenUnchanged) {
  dvh_reg_set_dword(store_, "A", 1);
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged store is not rewritten";

  // A folder that cannot be written: the save fails, the old file stays, nothing is left over.
  dvh_reg_set_dword(store_, "A", 2);
  if (geteuid() != 0) {
    chmod(dir_.c_str(), 0500);
    EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0);
    chmod(dir_.c_str(), 0700);
    EXPECT_EQ(read(), "A=dword:00000001\n");
  }
  // A target path that is a folder: the rename fails and the temporary file is removed.
  const std::string folder = (dir_ / "sub").string();
  fs::create_directories(folder + "/x");
  EXPECT_EQ(dvh_reg_save(store_, folder.c_str()), 0);
  std::vector<std::string> names = leftovers();
  EXPECT_EQ(names, std::vector<std::string>{"sub"});
}

}  // namespace
