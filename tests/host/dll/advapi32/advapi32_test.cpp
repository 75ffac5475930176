/*
 * Checks a registry of one game key kept in a text file, by calling its functions as the game
 * would and then reading both the result codes and the file. The fixture gives a test its own
 * temporary folder, guest memory for strings and buffers, and two host facts it can change while
 * it runs. A test usually boots the store with init(), calls through query() or set_dword(), and
 * compares the file, the captured stderr or the number of stored values. Shutdown has to come
 * before the next boot in the same test. The later tests cover files that cannot be read or saved,
 * and the last ones check the table of entries and call some of them through host thunks.
 */
#include "advapi32.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "dvh_mounted_folder.h"
#include "dvh_other_user.h"
#include "dvh_temp_folder.h"
#include "dvh_unreadable_file.h"
#include "gm_memory.h"
#include "hle_entry.h"
#include "ht_thunk.h"
#include "lx_thread.h"
#include "stale_files.h"

extern "C" const hle_entry_t *hle_advapi32_table(uint32_t *count);

namespace {

namespace fs = std::filesystem;

// A committed guest region to put strings and buffers in.
class GuestArea {
 public:
  // Guest memory is set up once per process and then shared, so this takes a new 64 KiB region
  // from it and leaves any earlier setup alone.
  GuestArea() {
    if (!gm_ready()) gm_init(nullptr, 0);
    base_ = gm_alloc_pages(0, 0x10000, "advapi32 test");
    next_ = base_;
  }
  uint32_t base() const { return base_; }
  // Hands out addresses by moving next_ forward and never takes one back, so an address stays
  // valid for the whole test. The step is rounded up to 16: a 4-byte value uses 16 bytes and a
  // 300-byte name uses 304. The sum of these steps must stay within the 0x10000 bytes of the
  // region.
  uint32_t put(const void *data, uint32_t size) {
    const uint32_t at = next_;
    std::memcpy(gm_ptr(at, size), data, size);
    next_ += (size + 15) & ~15u;
    return at;
  }
  // The + 1 copies the terminator too. A test that wants a name without one uses put() instead.
  uint32_t str(const char *text) { return put(text, static_cast<uint32_t>(std::strlen(text) + 1)); }
  uint32_t u32(uint32_t value) { return put(&value, 4); }
  uint32_t zeros(uint32_t size) {
    std::string z(size, '\0');
    return put(z.data(), size);
  }
  static uint32_t read32(uint32_t va) {
    uint32_t v = 0;
    std::memcpy(&v, gm_ptr(va, 4), 4);
    return v;
  }

 private:
  uint32_t base_ = 0, next_ = 0;
};

// These are file statics because the two fact functions take no argument through which a test
// could pass its values. A test changes an answer by assigning to them, with no need to register
// the facts again.
uint32_t s_hardware = 0, s_videos = 0;
int hardware_fact() {
  return static_cast<int>(s_hardware);
}
int videos_fact() {
  return static_cast<int>(s_videos);
}

// Google Test builds a new fixture object for each test, so the folder and the guest area start
// fresh, while the two statics and the store outlive the object and are reset in SetUp and
// TearDown.
class Advapi32Test : public ::testing::Test {
 protected:
  // The facts are registered before any test boots the store. The defaults are no hardware
  // renderer, videos that play and no request to skip them, so a test states just what it changes.
  void SetUp() override {
    dir_ = make_temp_folder("dvh-advapi");
    ASSERT_FALSE(dir_.empty());
    s_hardware = 0;
    s_videos = 1;
    a_host_facts_t facts{hardware_fact, videos_fact};
    hle_advapi32_set_host_facts(&facts);
    guest_skip_video(0);
  }
  // The store is shut down before its folder is deleted. Several tests have already shut it down
  // by then, and one never boots it in this process, so a shutdown without a running store has to
  // be harmless.
  void TearDown() override {
    hle_advapi32_shutdown();
    fs::remove_all(dir_);
  }
  std::string file() const { return (dir_ / "vozeva-registry.txt").string(); }
  std::string read_file() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // With empty content no file is written, so the boot meets a folder without a registry file. A
  // failed ASSERT here ends this helper and not the test that called it.
  void init(const std::string &content = "") {
    if (!content.empty()) std::ofstream(file(), std::ios::binary) << content;
    ASSERT_EQ(hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\"), 1);
  }
  // Queries a value into a 64-byte buffer; the code, with type and size through the outputs.
  uint32_t query(const char *name, uint32_t *type, uint32_t *size, uint32_t capacity = 64,
                 uint32_t *first_word = nullptr) {
    const uint32_t n = name ? g_.str(name) : 0;
    // The type starts at a value no test expects, so a call that leaves it alone does not look
    // like an answer.
    const uint32_t t = g_.u32(0xFFFFFFFF);
    // The buffer starts as zeros, so first_word reads as 0 when the call wrote no data.
    const uint32_t d = g_.zeros(64);
    const uint32_t s = g_.u32(capacity);
    const uint32_t code =
        a_reg_query_value(A_GAME_KEY, a_gptr(n), a_gptr(0), a_gptr(t), a_gptr(d), a_gptr(s));
    *type = GuestArea::read32(t);
    *size = GuestArea::read32(s);
    // Gives the first four bytes whatever the type is: the whole of a dword, but just the start of
    // a longer value.
    if (first_word) *first_word = GuestArea::read32(d);
    return code;
  }
  uint32_t set_dword(const char *name, uint32_t value) {
    return a_reg_set_value(A_GAME_KEY, a_gptr(g_.str(name)), 0, DVH_REG_DWORD, a_gptr(g_.u32(value)), 4);
  }

  fs::path dir_;
  GuestArea g_;
};

// The subkey is compared without regard to case. Anything but this pair of root and subkey gives 2
// on open and 5 on create, a null subkey included, and the result word must then still hold the 0
// it was given.
TEST_F(Advapi32Test, OpenCreateAndCloseTheOneKey) {
  init();
  struct Case {
    uint32_t key;
    const char *subkey;
    uint32_t open, create;
  } cases[] = {
      {A_HKEY_LOCAL_MACHINE, A_GAME_SUBKEY, 0, 0},
      {A_HKEY_LOCAL_MACHINE, "SOFTWARE\\LUMENWICK INTERACTIVE\\DRAVENHOLT", 0, 0},
      {0x80000001u, A_GAME_SUBKEY, 2, 5},
      {A_HKEY_LOCAL_MACHINE, "Software\\Other", 2, 5},
      {A_HKEY_LOCAL_MACHINE, nullptr, 2, 5},
  };
  for (const Case &c : cases) {
    const uint32_t subkey = c.subkey ? g_.str(c.subkey) : 0;
    const uint32_t result = g_.u32(0);
    EXPECT_EQ(a_reg_open_key(c.key, a_gptr(subkey), 0, 0xF003F, a_gptr(result)), c.open) << c.subkey;
    EXPECT_EQ(GuestArea::read32(result), c.open == 0 ? A_GAME_KEY : 0u);
    const uint32_t created = g_.u32(0);
    EXPECT_EQ(a_reg_create_key(c.key, a_gptr(subkey), a_gptr(created)), c.create) << c.subkey;
    EXPECT_EQ(GuestArea::read32(created), c.create == 0 ? A_GAME_KEY : 0u);
  }
  EXPECT_EQ(a_reg_close_key(A_GAME_KEY), 0u);
  // A handle other than A_GAME_KEY is refused rather than ignored.
  EXPECT_EQ(a_reg_close_key(0x1234), 87u);
}

TEST_F(Advapi32Test, InitSetsTheInstallValuesAndSaves) {
  // The file holds Installed as a text, to show that the boot replaces both its type and its data.
  init("Installed=sz:no\nGamma=dword:00000003\n");
  uint32_t type = 0, size = 0, word = 0;
  EXPECT_EQ(query("Installed", &type, &size, 64, &word), 0u);
  EXPECT_EQ(type, 4u);
  EXPECT_EQ(word, 1u);
  // Installed keeps its place as the first line although its type changed, and the values that
  // were absent are added at the end. The order of the arguments shows here too: the second one of
  // the boot, C:\, becomes Data Drive and the third, D:\, becomes Installed Directory.
  EXPECT_EQ(
      read_file(),
      "Installed=dword:00000001\nGamma=dword:00000003\nInstalled Directory=sz:D:\\\nData Drive=sz:C:\\\n");
}

TEST_F(Advapi32Test, HostAnsweredValues) {
  // 0000000C is 12, which is above the limit of 7. The stored 0 for UseSubTitles differs from the
  // 1 that is read when nothing is stored, so the two sources can be told apart.
  init("Gamma=dword:0000000C\nUseSubTitles=dword:00000000\n");
  uint32_t type = 0, size = 0, word = 0;
  EXPECT_EQ(query("Gamma", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 7u) << "a stored gamma above 7 reads as 7";
  EXPECT_EQ(query("AudioEnable3D", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(query("Use D3D", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(query("DDrawCertIgnore", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(query("UseSubTitles", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 0u) << "a stored value wins";
  EXPECT_EQ(query("D3D GUID", &type, &size), 2u) << "software renderer, nothing stored";
  EXPECT_EQ(query("NoVideo", &type, &size), 2u) << "videos play";
  EXPECT_EQ(query("RenderQuality", &type, &size), 2u);
  EXPECT_EQ(query("Hardware Water", &type, &size), 2u);

  // The fact changes without a new boot, so the answers below must be worked out at the time of
  // the query and not kept from the start.
  s_hardware = 1;
  EXPECT_EQ(query("Use D3D", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(query("D3D GUID", &type, &size, 64, &word), 0u);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(size, 16u);
  // The first four of the 16 bytes, E0 3D E6 84, read as a little-endian word.
  EXPECT_EQ(word, 0x84E63DE0u);
  EXPECT_EQ(query("RenderQuality", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 4u);
  EXPECT_EQ(query("Hardware Water", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 1u);

  // 5 is within the limit, so it comes back as stored. The query then spells the name in lower
  // case to show that lookups ignore case.
  ASSERT_EQ(set_dword("Gamma", 5), 0u);
  EXPECT_EQ(query("gamma", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 5u) << "a gamma the rule leaves is read back unchanged";
  // The five are Gamma and UseSubTitles from the file plus the three install values. Use D3D, D3D
  // GUID and the other answered names would raise the count if a query stored them.
  EXPECT_EQ(dvh_reg_count(hle_advapi32_store()), 5) << "answers never change the store";
}

TEST_F(Advapi32Test, NoVideoAndSizeOnlyQueries) {
  init();
  s_videos = 0;
  const uint32_t name = g_.str("NoVideo");
  const uint32_t type = g_.u32(0), size = g_.u32(0);
  // A null data pointer asks for the type and size alone. The size going in is 0, yet the call
  // succeeds and reports 4, because no data has to fit.
  EXPECT_EQ(a_reg_query_value(A_GAME_KEY, a_gptr(name), a_gptr(0), a_gptr(type), a_gptr(0), a_gptr(size)),
            0u);
  EXPECT_EQ(GuestArea::read32(type), 4u);
  EXPECT_EQ(GuestArea::read32(size), 4u);
  // With all outputs null the call still tells by its code whether the value exists.
  EXPECT_EQ(a_reg_query_value(A_GAME_KEY, a_gptr(name), a_gptr(0), a_gptr(0), a_gptr(0), a_gptr(0)), 0u);
  // A data buffer without a size is refused, since the call could not know how much fits.
  EXPECT_EQ(a_reg_query_value(A_GAME_KEY, a_gptr(name), a_gptr(0), a_gptr(0), a_gptr(g_.zeros(4)), a_gptr(0)),
            87u);
  // The videos are available again, so the 1 read below can come from the skip request alone.
  // Either cause is enough to make NoVideo exist.
  s_videos = 1;
  guest_skip_video(1);
  uint32_t t = 0, s = 0, word = 0;
  EXPECT_EQ(query("NoVideo", &t, &s, 64, &word), 0u);
  EXPECT_EQ(word, 1u);
  EXPECT_EQ(a_reg_query_value(0x1234, a_gptr(name), a_gptr(0), a_gptr(0), a_gptr(0), a_gptr(0)), 87u);
}

TEST_F(Advapi32Test, QueryErrors) {
  init();
  const uint8_t blob[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const uint32_t name = g_.str("Blob");
  ASSERT_EQ(a_reg_set_value(A_GAME_KEY, a_gptr(name), 0, 3, a_gptr(g_.put(blob, 16)), 16), 0u);
  uint32_t type = 0, size = 0;
  // 16 bytes do not fit in a capacity of 4, so the code is 234 and the size output reports the 16
  // that are needed, which lets a caller retry with a larger buffer.
  EXPECT_EQ(query("Blob", &type, &size, 4), 234u);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(query("Missing", &type, &size), 2u);
  // An unwritable data buffer answers 87 rather than faulting.
  const uint32_t s = g_.u32(64);
  EXPECT_EQ(a_reg_query_value(A_GAME_KEY, a_gptr(name), a_gptr(0), a_gptr(0), a_gptr(0x00700000), a_gptr(s)),
            87u);
  // A name without its terminator inside 256 bytes is unreadable.
  std::string long_name(300, 'n');
  const uint32_t unterminated = g_.put(long_name.data(), 300);
  EXPECT_EQ(a_reg_query_value(A_GAME_KEY, a_gptr(unterminated), a_gptr(0), a_gptr(0), a_gptr(0), a_gptr(s)),
            87u);
}

TEST_F(Advapi32Test, SetAndDeleteSaveAtOnce) {
  init();
  ASSERT_EQ(set_dword("InvertMouse", 1), 0u);
  // The file is read back with the store still running, so the save must happen in the call itself
  // and not at shutdown.
  EXPECT_NE(read_file().find("InvertMouse=dword:00000001\n"), std::string::npos) << read_file();
  // The call reports success although nothing is kept, so the game sees no error.
  EXPECT_EQ(set_dword("Safemode", 1), 0u);
  EXPECT_EQ(read_file().find("Safemode"), std::string::npos) << "Safemode is never stored";
  // Setting and deleting on a wrong key give 5, while querying and closing one give 87.
  EXPECT_EQ(a_reg_set_value(0x1234, a_gptr(g_.str("X")), 0, 4, a_gptr(g_.u32(1)), 4), 5u);
  // Data that cannot be read is an error, not a silent success.
  EXPECT_EQ(a_reg_set_value(A_GAME_KEY, a_gptr(g_.str("X")), 0, 4, a_gptr(0x00700000), 4), 87u);
  EXPECT_EQ(a_reg_set_value(A_GAME_KEY, a_gptr(g_.str("X")), 0, 4, a_gptr(0), 4), 87u);
  // A name the file could not hold is refused by the store.
  EXPECT_EQ(a_reg_set_value(A_GAME_KEY, a_gptr(g_.str("a\nb=dword:1")), 0, 4, a_gptr(g_.u32(1)), 4), 87u);
  // A null pointer is accepted when the length is 0, as there is nothing to read. The call above
  // with a null pointer and a length of 4 is refused.
  EXPECT_EQ(a_reg_set_value(A_GAME_KEY, a_gptr(g_.str("Empty")), 0, 3, a_gptr(0), 0), 0u);

  // The value was stored as InvertMouse, so deleting ignores case as well. The second delete gives
  // 2 because the first one removed it.
  EXPECT_EQ(a_reg_delete_value(A_GAME_KEY, a_gptr(g_.str("invertmouse"))), 0u);
  EXPECT_EQ(read_file().find("InvertMouse"), std::string::npos);
  EXPECT_EQ(a_reg_delete_value(A_GAME_KEY, a_gptr(g_.str("invertmouse"))), 2u);
  EXPECT_EQ(a_reg_delete_value(0x1234, a_gptr(g_.str("x"))), 5u);
}

TEST_F(Advapi32Test, UseSubTitlesReadsOneUntilStored) {
  // The boot does not store UseSubTitles, so the 1 below is a default and gives way to the 0 set
  // afterwards.
  init();
  uint32_t type = 0, size = 0, word = 9;
  EXPECT_EQ(query("UseSubTitles", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 1u);
  ASSERT_EQ(set_dword("UseSubTitles", 0), 0u);
  EXPECT_EQ(query("UseSubTitles", &type, &size, 64, &word), 0u);
  EXPECT_EQ(word, 0u);
}

// The registry lines of n values "v0" ... as the save writes them.
std::string value_lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "v%d=dword:%08X\n", i, static_cast<unsigned>(i));
    text += line;
  }
  return text;
}

// The lines the store could not take (a value past its 160, a line past the limit, a damaged
// one) are counted in one line and stay in the file through the boot's save and the game's.
TEST_F(Advapi32Test, LinesTheStoreCannotTakeStayInTheFile) {
  const std::string long_name = "PlayerName=sz:" + std::string(6000, 'e') + "\n";
  const std::string too_long = "Motto=sz:" + std::string(DVH_REG_LINE_MAX, 'm') + "\n";
  // 159 numbered values and PlayerName make 160, the number the store takes from the file.
  const std::string values = value_lines(159) + long_name;
  // value_lines(159) is the start of value_lines(160), so cutting off that length leaves just
  // "v159=dword:0000009F". With the overlong line and the damaged one that makes the 3 lines the
  // log must report.
  const std::string beyond = value_lines(160).substr(value_lines(159).size()) + too_long + "Broken=dword:zz\n";
  testing::internal::CaptureStderr();
  init(values + beyond);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[Linux REG] the registry file " + file() +
                     " holds 3 lines the game could not take (no room for more values, a damaged or too long "
                     "line); they stay in the file as they stand\n"),
            std::string::npos)
      << log.substr(0, 2000);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(query("PlayerName", &type, &size, 8192), 0u) << "a text of 6000 letters is read";
  // 6000 letters and the terminator.
  EXPECT_EQ(size, 6001u);
  const std::string boot = read_file();
  EXPECT_EQ(boot.find(values), 0u) << "the file's values first";
  EXPECT_NE(boot.find(beyond), std::string::npos) << "the lines not taken, as they stood";
  // v0 already exists, so this changes a value in place and needs no free room.
  ASSERT_EQ(set_dword("v0", 9), 0u);
  EXPECT_NE(read_file().find("v0=dword:00000009\n"), std::string::npos);
  EXPECT_NE(read_file().find(beyond), std::string::npos) << "and after the game's own save";
}

// The one line a run over a registry file that cannot be read gives.
std::string kept_line(const std::string &path, const std::string &why) {
  return "[Linux REG] cannot read the registry file " + path + ": " + why +
         "; the game runs on an empty registry and nothing of this run is saved over the file\n";
}

// How many of the log's lines name the path.
int lines_naming(const std::string &log, const std::string &path) {
  int n = 0;
  std::istringstream in(log);
  // A line counts once even when it holds the path twice, so a result of 1 means one message and
  // not one mention.
  for (std::string line; std::getline(in, line);) n += line.find(path) != std::string::npos ? 1 : 0;
  return n;
}

const char kPlayerValues[] = "InvertMouse=dword:00000001\nGamma=dword:00000005\nPlayerName=sz:Edda\n";

// A registry file that cannot be read is kept byte for byte: the game runs on an empty store
// (the host's three values only), one line names the file and the cause, and nothing of the
// run is saved, not even once the obstacle is gone.
TEST_F(Advapi32Test, AFileThatCannotBeReadIsKeptAndTheRunSavesNothing) {
  for (const DvhUnreadable &kind : kDvhUnreadable) {
    if (kind.other_owner) continue;  // the next test
    SCOPED_TRACE(kind.what);
    ASSERT_TRUE(dvh_make_unreadable(kind, file(), kPlayerValues));
    // Taken before the boot, so that a change made by the boot or by the set below shows up in the
    // comparison.
    const std::string before = dvh_file_snapshot(file());
    testing::internal::CaptureStderr();
    ASSERT_EQ(hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\"), 1);
    EXPECT_EQ(set_dword("Gamma", 7), 0u) << "the game's own call still succeeds";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(kept_line(file(), dvh_unreadable_why(kind))), std::string::npos) << log;
    EXPECT_EQ(lines_naming(log, file()), 1) << log;
    // Three install values and Gamma: none of the three values in the file reached the store.
    EXPECT_EQ(dvh_reg_count(hle_advapi32_store()), 4) << "Installed, its folder, the drive and Gamma";
    uint32_t type = 0, size = 0;
    EXPECT_EQ(query("PlayerName", &type, &size), 2u);
    EXPECT_EQ(dvh_file_snapshot(file()), before);
    dvh_remove_unreadable(file());
    // The path is free now and a save could succeed. The decision not to save is made at boot and
    // holds for the whole run, so neither this set nor the delete may create a file.
    EXPECT_EQ(set_dword("Gamma", 6), 0u);
    EXPECT_EQ(a_reg_delete_value(A_GAME_KEY, a_gptr(g_.str("Gamma"))), 0u);
    // symlink_status looks at the link itself, so a link to nothing left at the path would also
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(file()))) << "the run saved over the place of the file";
    hle_advapi32_shutdown();
    // The next run, over a readable file, saves again.
    init(kPlayerValues);
    EXPECT_NE(read_file().find("Installed Directory"), std::string::npos);
    hle_advapi32_shutdown();
    fs::remove(file());
  }
}

TEST_F(Advapi32Test, AnotherOwnersPrivateFileIsKeptAndTheRunSavesNothing) {
  if (const char *why = dvh_why_no_other_owner()) GTEST_SKIP() << why;
  const DvhUnreadable &kind = dvh_other_owner_kind();
  ASSERT_TRUE(dvh_make_unreadable(kind, file(), kPlayerValues));
  const std::string before = dvh_file_snapshot(file());
  // The boot runs in a child process, so its stderr comes back through a pipe instead of Google
  // Test's capture.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // Placed in guest memory before the child starts, which then just uses the addresses.
  const uint32_t name = g_.str("Gamma"), value = g_.u32(7);
  // The child reports by numbered results, because an EXPECT that failed there would not reach
  // this process. The message at the check of the result explains the numbers.
  const int result = dvh_run_as_nobody([&] {
    ::dup2(pipe_ends[1], 2);
    ::close(pipe_ends[0]);
    if (hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\") != 1) return 1;
    // Three is the install values alone, so nothing of the other owner's file was read.
    if (dvh_reg_count(hle_advapi32_store()) != 3) return 2;
    return a_reg_set_value(A_GAME_KEY, a_gptr(name), 0, DVH_REG_DWORD, a_gptr(value), 4) == 0 ? 0 : 3;
  });
  ::close(pipe_ends[1]);
  std::string log;
  char chunk[4096];
  // Reading ends when no write end is open any more, which is why this process closes its own
  // first. The child has finished by now, so all it logged had to fit in the pipe's buffer.
  for (ssize_t n; (n = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    log.append(chunk, static_cast<size_t>(n));
  ::close(pipe_ends[0]);
  EXPECT_EQ(result, 0) << "1: init failed, 2: the store is not empty, 3: the game's call failed";
  EXPECT_NE(log.find(kept_line(file(), dvh_unreadable_why(kind))), std::string::npos) << log;
  EXPECT_EQ(lines_naming(log, file()), 1) << log;
  EXPECT_EQ(dvh_file_snapshot(file()), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir_)) ++entries;
  // The one entry is the registry file itself.
  EXPECT_EQ(entries, 1u) << "no temporary file stays";
}

// A file past the bound is one that cannot be read: the game runs on an empty store, one line
// gives the cause, and the file is kept byte for byte, however many values it began with; one of
// exactly the bound is read.
TEST_F(Advapi32Test, AFileLargerThanTheBoundIsKeptAndTheRunSavesNothing) {
  // The sizes stand on both sides of the bound, with a very large one besides. truncate() extends
  // the file without writing data, so the 3 GiB case needs little real disk space where sparse
  // files are supported.
  const struct {
    off_t size;
    bool read;
  } cases[] = {
      {DVH_REG_FILE_MAX, true},
      {DVH_REG_FILE_MAX + 1, false},
      {off_t(3) << 30, false},  // 3 GiB: refused after its first 4 MiB
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes");
    std::ofstream(file(), std::ios::binary) << kPlayerValues;
    ASSERT_EQ(::truncate(file().c_str(), c.size), 0) << "zeros after the player's values";
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The inode number shows a file replaced by renaming another over it, and the modification
    // time shows one written in place.
    const std::string mark = std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec);
    std::string head(4096, '\0');
    std::ifstream(file(), std::ios::binary).read(head.data(), 4096);
    testing::internal::CaptureStderr();
    ASSERT_EQ(hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\"), 1);
    EXPECT_EQ(set_dword("Gamma", 7), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    uint32_t type = 0, size = 0;
    // At exactly the bound the zeros that follow the player's values must not keep PlayerName from
    // being read.
    EXPECT_EQ(query("PlayerName", &type, &size), c.read ? 0u : 2u);
    if (c.read) {
      EXPECT_EQ(log.find("cannot read"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(kept_line(file(), "is larger than 4 MiB")), std::string::npos) << log;
      EXPECT_EQ(lines_naming(log, file()), 1) << log;
      EXPECT_EQ(dvh_reg_count(hle_advapi32_store()), 4) << "Installed, its folder, the drive and Gamma";
      struct stat after {};
      ASSERT_EQ(::stat(file().c_str(), &after), 0);
      EXPECT_EQ(std::to_string(after.st_ino) + " " + std::to_string(after.st_mtim.tv_nsec), mark) << "not written";
      EXPECT_EQ(after.st_size, c.size);
      std::string now(4096, '\0');
      std::ifstream(file(), std::ios::binary).read(now.data(), 4096);
      // Compared inside EXPECT_TRUE so that a failure does not print thousands of bytes.
      EXPECT_TRUE(now == head);
      // The file one byte past the bound is compared whole. For the 3 GiB one the first 4096
      // bytes, the size and the mark have to do, as reading it all would take too much memory.
      if (c.size <= (off_t(8) << 20)) {
        std::ifstream in(file(), std::ios::binary);
        const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(whole == kPlayerValues + std::string(size_t(c.size) - std::strlen(kPlayerValues), '\0'))
            << "byte for byte";
      }
    }
    hle_advapi32_shutdown();
    fs::remove(file());
  }
}

// A boot whose save of the install values is refused says so in one line naming the file and the
// cause, and the run goes on; the game's later saves refused alike add no line, and the file stays.
TEST_F(Advapi32Test, ARefusedSaveOfTheBootIsSaidOnceAndTheRunGoesOn) {
  const struct {
    const char *what;
    std::function<void()> plant;
    std::string why;
  } cases[] = {
      // 4 MiB of lines the store keeps as they stand: the install values would pass the bound.
      {"a file at its bound",
       [&] {
         std::ofstream out(file(), std::ios::binary);
         // 4096 lines of 1023 letters and a newline are 4096 x 1024 = 4194304 bytes, exactly 4
         // MiB. The file can still be read, but there is no room to add a line.
         for (int i = 0; i < 4096; ++i) out << std::string(1023, 'k') << '\n';
       },
       "it would be larger than 4 MiB"},
      {"a link to nothing", [&] { fs::create_symlink("gone.txt", file()); },
       "is a symbolic link to gone.txt, which does not exist"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    // is_regular_file follows a link, so it is false for the link to nothing and the snapshot is
    // empty. The same expression after the run would then reveal a file created through the link.
    const std::string snapshot = fs::is_regular_file(file()) ? read_file() : "";
    testing::internal::CaptureStderr();
    ASSERT_EQ(hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\"), 1);
    EXPECT_EQ(set_dword("Gamma", 7), 0u) << "the game's call still succeeds";
    // Two saves after the boot's own, so a message repeated for each refused save would be seen.
    EXPECT_EQ(set_dword("Gamma", 8), 0u);
    const std::string log = testing::internal::GetCapturedStderr();
    const std::string line = "[Linux REG] cannot save the registry file " + file() + ": " + c.why +
                             "; the game plays on and the file stays as it was\n";
    EXPECT_NE(log.find(line), std::string::npos) << log.substr(0, 2000);
    // The search starts after the first message, so any second one is found, whatever cause it
    // gives.
    EXPECT_EQ(log.find("cannot save", log.find(line) + line.size()), std::string::npos) << "said once";
    EXPECT_EQ(fs::is_regular_file(file()) ? read_file() : "", snapshot) << "the file stays as it was";
    hle_advapi32_shutdown();
    // Removes the link itself in the second case, leaving the folder empty for the check at the
    // end.
    fs::remove(file());
  }
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{}) << "no temporary left";
}

// The same on a full disk and on a read-only file system, each made for real in a child: the
// line names the file and the system's own words for the cause, and the file stays.
TEST_F(Advapi32Test, ARefusedSaveOfTheBootOnAFullOrReadOnlyDiskIsSaidOnce) {
  const struct {
    DvhMount kind;
    const char *why;
  } cases[] = {{DvhMount::kFullDisk, "No space left on device"}, {DvhMount::kReadOnly, "Read-only file system"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.why);
    std::string log;
    // The first function puts the player's file in place and the second does the run, giving a
    // number because it works in a child. The child's log comes back through the last argument.
    const int result = dvh_run_on_mounted_folder(
        dir_.string(), c.kind, [&] { std::ofstream(file(), std::ios::binary) << kPlayerValues; },
        [&] {
          if (hle_advapi32_init(dir_.c_str(), "C:\\", "D:\\") != 1) return 1;
          if (set_dword("Gamma", 7) != 0 || set_dword("Gamma", 8) != 0) return 2;
          // Shut down before the file is compared, so a write made at shutdown would be noticed
          // too.
          hle_advapi32_shutdown();
          if (read_file() != kPlayerValues) return 3;
          for (const auto &e : fs::directory_iterator(dir_))
            if (e.path().filename() != "vozeva-registry.txt" && e.path().filename() != "fill") return 4;
          return 0;
        },
        log);
    // 99 is kept for a system where the mount cannot be made, so the run's own results must stay
    // clear of it.
    if (result == 99) GTEST_SKIP() << kNoMount;
    EXPECT_EQ(result, 0) << "1: the boot failed, 2: the game's call failed, 3: the file changed, 4: a temporary left";
    const std::string line = "[Linux REG] cannot save the registry file " + file() + ": " + c.why +
                             "; the game plays on and the file stays as it was\n";
    EXPECT_NE(log.find(line), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("cannot save", log.find(line) + line.size()), std::string::npos) << "said once";
  }
}

// The boot sweeps the temporary files a save killed a day ago or more left beside the file, by
// the names the launcher's earlier saves gave them, and no others.
TEST_F(Advapi32Test, TheBootSweepsDayOldTemporaryFiles) {
  // Planted before the boot, since the boot does the sweeping. The list remembers what was put
  // there, and the check below gives an empty text when just the right files are gone.
  const std::vector<zel_test::Planted> planted = zel_test::PlantBeside(dir_, DVH_REG_FILE_NAME, ".tmp");
  init(kPlayerValues);
  EXPECT_EQ(zel_test::StaleFilesLeft(dir_, planted), "");
}

TEST(Advapi32Rows, TableIsWellFormed) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_advapi32_table(&count);
  // The thunk test picks rows by position and has room for six, so a change in number or order has
  // to be carried over there.
  ASSERT_EQ(count, 6u);
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(rows[i].dll, "advapi32.dll");
    // insert() reports false for a name that is already in the set.
    EXPECT_TRUE(names.insert(rows[i].name).second) << "duplicate " << rows[i].name;
    EXPECT_NE(rows[i].fn, nullptr) << rows[i].name;
    EXPECT_LE(rows[i].argc, 16u);
    EXPECT_EQ(rows[i].conv, static_cast<uint32_t>(HLE_CALLEE_POPS)) << rows[i].name;
  }
}

// The rows called as the game calls them: through host thunks from a guest thread, so the
// stack discipline (callee pops) and the result in eax are checked too.
void call_through_thunks(void *) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_advapi32_table(&count);
  // Rows are used by position: 0 opens, 2 closes, 3 queries and 4 sets. Rows 1 and 5 are
  // registered but not called.
  uint32_t thunk[6] = {};
  for (uint32_t i = 0; i < count; ++i)
    thunk[i] = ht_register(rows[i].name, rows[i].fn, rows[i].argc, rows[i].conv, nullptr);
  GuestArea g;
  const uint32_t subkey = g.str(A_GAME_SUBKEY), result = g.u32(0);
  const uint32_t open_args[5] = {A_HKEY_LOCAL_MACHINE, subkey, 0, 0xF003F, result};
  uint32_t edx = 0;
  // A failed step stops the run through lx_abort with its own number, which the test prints,
  // instead of using an EXPECT on the guest thread.
  if (lx_call_guest(thunk[0], LX_STDCALL, 5, open_args, 0, &edx) != 0) lx_abort(LX_STOP_ABI, 1, "open");
  if (GuestArea::read32(result) != A_GAME_KEY) lx_abort(LX_STOP_ABI, 2, "handle");
  const uint32_t name = g.str("Mouse"), data = g.u32(42);
  const uint32_t set_args[6] = {A_GAME_KEY, name, 0, 4, data, 4};
  if (lx_call_guest(thunk[4], LX_STDCALL, 6, set_args, 0, &edx) != 0) lx_abort(LX_STOP_ABI, 3, "set");
  const uint32_t out = g.u32(0), size = g.u32(4);
  // The size going in is 4, just enough for the dword 42 stored by the step before.
  const uint32_t query_args[6] = {A_GAME_KEY, name, 0, 0, out, size};
  if (lx_call_guest(thunk[3], LX_STDCALL, 6, query_args, 0, &edx) != 0) lx_abort(LX_STOP_ABI, 4, "query");
  if (GuestArea::read32(out) != 42) lx_abort(LX_STOP_ABI, 5, "value");
  const uint32_t close_args[1] = {0x999};
  // A handle that does not exist must give 87, which shows that a result other than 0 also comes
  // back through the thunk.
  if (lx_call_guest(thunk[2], LX_STDCALL, 1, close_args, 0, &edx) != 87) lx_abort(LX_STOP_ABI, 6, "close");
}

TEST_F(Advapi32Test, RowsThroughHostThunks) {
  init();
  // The thunk system is started before the guest function runs, as that function registers its
  // thunks first.
  ASSERT_EQ(ht_init(), 1);
  lx_thread_t *thread = lx_thread_new(0x10000);
  ASSERT_NE(thread, nullptr);
  lx_thread_attach(thread);
  const int stop = lx_run(call_through_thunks, nullptr);
  // Copied while the thread is still attached, because the check that uses it comes after the
  // thread is freed.
  const lx_diag_t diag = *lx_diag();
  lx_thread_detach();
  lx_thread_free(thread);
  EXPECT_EQ(stop, 0) << "stopped at step " << diag.va << ": " << diag.message;
}

}  // namespace
