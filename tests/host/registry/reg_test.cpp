#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_other_user.h"
#include "dvh_reg.h"
#include "dvh_temp_folder.h"
#include "dvh_child_limits.h"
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
  // A link to nothing reads as a missing file, but is never replaced by a save.
  fs::create_symlink("nowhere", path_);
  EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), 0);
  ASSERT_EQ(dvh_reg_set_dword(store_, "Installed", 1), 1);
  EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0);
  EXPECT_EQ(fs::read_symlink(path_), "nowhere");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A registry file the player linked to a copy elsewhere is saved through the link (the link
// stays, the copy holds the new values); a link to nothing or to a folder is refused with what it
// points to, and nothing there changes.
TEST_F(RegTest, ASaveFollowsALinkToAFileAndRefusesAnyOtherLink) {
  const fs::path synced = dir_ / "synced";
  fs::create_directories(synced / "folder");
  std::ofstream(synced / "vozeva-registry.txt") << "InvertMouse=dword:00000001\n";
  const struct {
    const char *what;
    const char *to;
    std::string why;
  } cases[] = {
      {"a link to a file", "synced/vozeva-registry.txt", ""},
      {"a link to nothing", "synced/gone.txt", "is a symbolic link to synced/gone.txt, which does not exist"},
      {"a link to a folder", "synced/folder", "is a symbolic link to " + fs::canonical(synced / "folder").string() + ", a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    fs::create_symlink(c.to, path_);
    dvh_reg_free(store_);
    store_ = dvh_reg_new();
    dvh_reg_load(store_, path_.c_str(), nullptr);  // a link to a folder cannot be read
    ASSERT_EQ(dvh_reg_set_dword(store_, "Gamma", 7), 1);
    char why[512] = "unset";
    EXPECT_EQ(dvh_reg_save_why(store_, path_.c_str(), why, sizeof why), c.why.empty() ? 1 : 0);
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fs::read_symlink(path_), c.to) << "the link stays";
    EXPECT_FALSE(fs::exists(synced / "gone.txt"));
    EXPECT_TRUE(fs::is_empty(synced / "folder"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"synced"});
  }
  std::ifstream in(synced / "vozeva-registry.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "InvertMouse=dword:00000001\nGamma=dword:00000007\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(synced), fs::directory_iterator()), 2) << "no temporary left";
}

// A save keeps the permission bits of the file it replaces (a private mode-600 file stays
// private), of the linked copy when the file is a link; bits the umask would take are kept too.
// A new file is 0644 less the umask.
TEST_F(RegTest, ASaveKeepsTheModeOfTheFileItReplaces) {
  const mode_t umask_before = ::umask(022);
  fs::create_directories(dir_ / "synced");
  const struct {
    bool linked;
    mode_t mode;  // 0: no file yet
    mode_t after;
  } cases[] = {
      {false, 0600, 0600}, {false, 0664, 0664}, {true, 0600, 0600}, {true, 0620, 0620}, {false, 0, 0644}};
  int gamma = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.linked ? "linked " : "plain ") + std::to_string(c.mode));
    fs::remove(path_);
    const std::string file = c.linked ? (dir_ / "synced" / "vozeva-registry.txt").string() : path_;
    fs::remove(file);
    if (c.mode) {
      std::ofstream(file) << "InvertMouse=dword:00000001\n";
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    }
    if (c.linked) fs::create_symlink("synced/vozeva-registry.txt", path_);
    ASSERT_EQ(dvh_reg_set_dword(store_, "Gamma", uint32_t(++gamma)), 1);
    ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(fs::is_symlink(path_), c.linked);
  }
  ::umask(umask_before);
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

  // The values in their own forms, then the lines not taken as they stood: no save loses a line.
  ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
  EXPECT_EQ(read(),
            "Gamma=dword:0000000A\n"
            "X=dword:00000012\n"
            "Path=sz:\n"
            "Dir=sz:C:\\Game\\dir=x\n"
            "Blob=hex(3):0a0b0c\n"
            "Empty=hex(3):\n"
            "Bad1=dword:\n"
            "Bad2=dword:zz\n"
            "Odd=hex(3):0a0b0\n"
            "NoEquals\n"
            "Other=text:1\n");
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

// The lines of n values "v0" ... as the save writes them.
std::vector<std::string> value_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "v%d=dword:%08X", i, static_cast<unsigned>(i));
    lines.push_back(line);
  }
  return lines;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines) text += line + "\n";
  return text;
}

// Every line the format allows is read, at each bound; what the store cannot take (a value past
// its 160, a line past 8191 characters) stays in the file through a save that changes another
// value, in its place after the values.
TEST_F(RegTest, NoSaveLosesALine) {
  const std::string sz_prefix = "PlayerName=sz:";
  const std::string sz_8191 = sz_prefix + std::string(DVH_REG_LINE_MAX - sz_prefix.size(), 'e');
  // "Blob=hex(33):" and 8178 digits; one more digit of the type passes the limit by one.
  const std::string digits(DVH_REG_LINE_MAX - 13, 'a');
  const std::string hex_8191 = "Blob=hex(33):" + digits, hex_8192 = "Blob=hex(333):" + digits;
  ASSERT_EQ(sz_8191.size(), size_t(DVH_REG_LINE_MAX));
  ASSERT_EQ(hex_8191.size(), size_t(DVH_REG_LINE_MAX));
  struct Case {
    const char *what;
    std::vector<std::string> lines;
    int stored, bad;
  };
  auto with = [](std::vector<std::string> lines, const std::vector<std::string> &more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  const Case cases[] = {
      {"160 values", value_lines(160), 160, 0},
      {"161 values", value_lines(161), 160, 1},
      {"203 values", value_lines(203), 160, 43},
      {"a text line of 8191 characters", with(value_lines(2), {sz_8191}), 3, 0},
      {"a text line one past", with(value_lines(2), {sz_8191 + "e"}), 2, 1},
      {"a binary line of 8191 characters", with(value_lines(2), {hex_8191}), 3, 0},
      {"a binary line one past", with(value_lines(2), {hex_8192}), 2, 1},
      {"a line past the limit before a value", with(value_lines(1), {sz_8191 + "e", "v1=dword:00000001"}), 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    dvh_reg_free(store_);
    store_ = dvh_reg_new();
    write(joined(c.lines));
    int bad = -1;
    EXPECT_EQ(dvh_reg_load(store_, path_.c_str(), &bad), c.stored);
    EXPECT_EQ(bad, c.bad);
    // The store's values first, then the lines it kept, each as it stood.
    std::vector<std::string> taken, kept;
    for (const std::string &line : c.lines) {
      const std::string name = line.substr(0, line.find('='));
      (dvh_reg_get(store_, name.c_str(), nullptr, nullptr) && taken.size() < size_t(c.stored) ? taken : kept)
          .push_back(line);
    }
    ASSERT_EQ(taken.size(), size_t(c.stored));
    ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
    EXPECT_TRUE(read() == joined(taken) + joined(kept)) << "an unchanged store writes the file as it was read";
    ASSERT_EQ(dvh_reg_set_dword(store_, "v0", 0x77), 1);
    ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
    taken[0] = "v0=dword:00000077";
    EXPECT_TRUE(read() == joined(taken) + joined(kept)) << read().size() << " bytes";
    dvh_reg *again = dvh_reg_new();
    EXPECT_EQ(dvh_reg_load(again, path_.c_str(), &bad), c.stored) << "and reads back the same";
    EXPECT_EQ(bad, c.bad);
    dvh_reg_free(again);
  }
  EXPECT_TRUE(leftovers().empty());
}

// Each form's line is measured as the save writes it: a text of n characters takes n, a binary
// value two a byte, a DWORD eight; one character past the line limit is refused.
TEST_F(RegTest, TheLineLimitCountsEachFormAsItIsWritten) {
  const std::string name = "PlayerName";  // "PlayerName=sz:" 14, "PlayerName=hex(3):" 18
  const uint32_t text_fits = DVH_REG_LINE_MAX - 14, binary_fits = (DVH_REG_LINE_MAX - 18) / 2;
  struct Case {
    uint32_t type;
    uint32_t size;  // a text's size holds its zero byte
    bool fits;
  } cases[] = {
      {DVH_REG_SZ, text_fits + 1, true},      {DVH_REG_SZ, text_fits + 2, false},
      {DVH_REG_BINARY, binary_fits, true},    {DVH_REG_BINARY, binary_fits + 1, false},
      {DVH_REG_SZ, binary_fits + 1, true},    {DVH_REG_DWORD, 4, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.size) + " bytes");
    std::vector<uint8_t> data(c.size, 'e');
    if (c.type == DVH_REG_SZ) data.back() = 0;
    EXPECT_EQ(dvh_reg_set(store_, name.c_str(), c.type, data.data(), c.size), c.fits ? 1 : 0);
    if (!c.fits) continue;
    ASSERT_EQ(dvh_reg_save(store_, path_.c_str()), 1);
    dvh_reg *again = dvh_reg_new();
    int bad = -1;
    EXPECT_EQ(dvh_reg_load(again, path_.c_str(), &bad), 1);
    EXPECT_EQ(bad, 0);
    uint32_t size = 0;
    EXPECT_NE(dvh_reg_get(again, name.c_str(), nullptr, &size), nullptr);
    EXPECT_EQ(size, c.size);
    dvh_reg_free(again);
  }
  // A text holding a line feed is written two digits a byte, and is measured so.
  std::vector<uint8_t> broken(binary_fits + 1, 'e');
  broken[0] = '\n';
  broken.back() = 0;
  EXPECT_EQ(dvh_reg_set(store_, "PlayerName", DVH_REG_SZ, broken.data(), static_cast<uint32_t>(broken.size())), 0);
}

// What stands at path, to tell it was kept: the snapshot, or for a file past 8 MiB its inode,
// size and time and its first 64 KiB (reading it whole would cost gigabytes).
std::string file_mark(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_size <= (off_t(8) << 20)) return dvh_file_snapshot(path);
  std::ifstream in(path, std::ios::binary);
  std::string head(65536, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
         "." + std::to_string(st.st_mtim.tv_nsec) + "\n" + head;
}

// Makes path a file of head and then zeros (a sparse file) up to size, ending with a line feed.
void sparse_file(const std::string &path, const std::string &head, off_t size) {
  std::ofstream(path, std::ios::binary) << head;
  ASSERT_EQ(::truncate(path.c_str(), size - 1), 0);
  std::ofstream(path, std::ios::binary | std::ios::app) << "\n";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, size);
}

// A file larger than the bound cannot be read, whatever its lines: the load says so, nothing of
// it counts, and no save replaces it; one of exactly the bound is read, and a save that would
// pass the bound writes nothing.
TEST_F(RegTest, AFileLargerThanTheBoundCannotBeReadAndIsKept) {
  const std::string head = "InvertMouse=dword:00000001\nGamma=dword:00000005\n";
  const struct {
    off_t size;
    bool read;
  } cases[] = {
      {DVH_REG_FILE_MAX, true},
      {DVH_REG_FILE_MAX + 1, false},
      {off_t(3) << 30, false},  // 3 GiB: refused without reading it whole
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    dvh_reg_free(store_);
    store_ = dvh_reg_new();
    sparse_file(path_, head, c.size);
    const std::string before = file_mark(path_);
    int bad = -1;
    char why[160] = "unset";
    EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), c.read ? 2 : -1);
    EXPECT_STREQ(why, c.read ? "" : "is larger than 4 MiB");
    if (c.read) {
      EXPECT_EQ(bad, 1) << "the zeros are one line, kept";
      EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 1) << "the file as it was read";
      EXPECT_TRUE(file_mark(path_) == before) << "and not rewritten";
      ASSERT_EQ(dvh_reg_set_dword(store_, "Gamma", 6), 1);
      EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 1) << "a file of exactly the bound is written";
      EXPECT_EQ(::truncate(path_.c_str(), c.size), 0);
      ASSERT_EQ(dvh_reg_set_string(store_, "Longer", "x"), 1);
      errno = 0;
      EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0) << "one that would pass it is not";
      EXPECT_EQ(errno, EFBIG);
      dvh_reg *again = dvh_reg_new();
      EXPECT_EQ(dvh_reg_load(again, path_.c_str(), &bad), 2);
      uint32_t value = 0;
      EXPECT_EQ(dvh_reg_get_dword(again, "Gamma", &value), 1);
      EXPECT_EQ(value, 6u);
      dvh_reg_free(again);
    } else {
      ASSERT_EQ(dvh_reg_set_dword(store_, "Gamma", 6), 1);
      EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0) << "a file that cannot be read is never replaced";
      EXPECT_TRUE(file_mark(path_) == before) << "kept byte for byte";
    }
    EXPECT_TRUE(leftovers().empty());
    fs::remove(path_);
  }
}

// A file whose reads fail (the file of this process's memory, whose first page is never mapped)
// is one that cannot be read, with the cause: a read error is never taken for the end of the file.
TEST_F(RegTest, AReadErrorIsNeverTakenForTheEnd) {
  ASSERT_EQ(::symlink("/proc/self/mem", path_.c_str()), 0);
  int bad = -1;
  char why[160] = "unset";
  EXPECT_EQ(dvh_reg_load_why(store_, path_.c_str(), &bad, why, sizeof why), -1);
  EXPECT_STREQ(why, std::strerror(EIO));
  ASSERT_EQ(dvh_reg_set_dword(store_, "Gamma", 6), 1);
  EXPECT_EQ(dvh_reg_save(store_, path_.c_str()), 0) << "a file that cannot be read is never replaced";
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(leftovers().empty());
}

// A read that fails part-way, after some values were stored, is no load: the result says the
// file cannot be read, with the cause (the callers then save nothing over it). The reads end past
// the bound, or run short of memory on a long line (in a child under an address-space limit).
TEST_F(RegTest, AReadThatFailsAfterSomeValuesIsNoLoad) {
  const std::string head = "InvertMouse=dword:00000001\nGamma=dword:00000005\nPlayerName=sz:Edda\n";
  const std::string after = "Later=dword:00000002\n";
  const struct Case {
    const char *what;
    bool memory;  // short of memory, else past the bound
    const char *why;
  } cases[] = {
      {"past the bound", false, "is larger than 4 MiB"},
      {"short of memory", true, std::strerror(ENOMEM)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.memory) continue;  // a sanitizer's shadow memory makes an address-space limit meaningless
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    if (c.memory) continue;
#endif
#endif
    if (c.memory)
      write(head + "Long=sz:" + std::string(3 << 20, 'x') + "\n" + after);
    else
      sparse_file(path_, head, DVH_REG_FILE_MAX + 1);
    const std::string before = file_mark(path_);
    const auto attempt = [&] {
      int result = 0;
      dvh_reg *store = dvh_reg_new();
      int bad = -1;
      char why[160] = "unset";
      if (dvh_reg_load_why(store, path_.c_str(), &bad, why, sizeof why) != -1) result |= 1;
      if (std::strcmp(why, c.why) != 0) result |= 2;
      if (dvh_reg_count(store) != 3) result |= 4;  // the values before the failure stay, as said
      dvh_reg_free(store);
      return result;
    };
    int result = 0;
    if (!c.memory) {
      result = attempt();
    } else {
      result = DvhRunShortOfMemory(attempt);
    }
    EXPECT_EQ(result, 0) << "1: counted as a load, 2: another cause, 4: not the values before it, 99: an "
                            "exception left the reader";
    EXPECT_TRUE(file_mark(path_) == before) << "the file is kept byte for byte";
    EXPECT_TRUE(leftovers().empty());
    fs::remove(path_);
  }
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
