#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "dvh_alloc.h"
#include "dvh_save.h"
#include "dvh_temp_folder.h"
#include "leveldata_fixtures.h"

namespace {

// Typed by hand, with blocks of zeros between: a version-22 save of four sections whose entries
// name their sections at +0 and carry a wrong id at +28, where a world names them.
Bytes hand_save() {
  Bytes b = from_hex(R"(
    BE BA CE 0A  00 00 00 00  04 00 00 00  04 00 00 00   # magic, -, 4 sections, 4 names
    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00      # not read
    0A 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00      # container version 10
    # section table: +0 name id, +12 size, +28 a wrong id
    01 00 00 00  00 00 00 00 00 00 00 00  04 05 00 00  00 00 00 00 00 00 00 00 00 00 00 00  04 00 00 00
    02 00 00 00  00 00 00 00 00 00 00 00  04 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  03 00 00 00
    03 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  02 00 00 00
    04 00 00 00  00 00 00 00 00 00 00 00  00 00 00 00  00 00 00 00 00 00 00 00 00 00 00 00  01 00 00 00
    # Header, 1284 bytes: version 22 and "w.grf" in the first world slot
    16 00 00 00  77 2E 67 72 66 00
  )");
  b.resize(b.size() + 1284 - 10, 0);
  Bytes rest = from_hex(R"(
    6C 31 00 00                                          # SaveSCNName "l1"
    # names: id, length with the zero, 4 unread, text
    01 00 00 00  07 00 00 00  00 00 00 00  48 65 61 64 65 72 00                     # Header
    02 00 00 00  0C 00 00 00  00 00 00 00  53 61 76 65 53 43 4E 4E 61 6D 65 00      # SaveSCNName
    03 00 00 00  0B 00 00 00  00 00 00 00  50 61 72 74 69 74 69 6F 6E 73 00         # Partitions
    04 00 00 00  0A 00 00 00  00 00 00 00  48 69 65 72 61 72 63 68 79 00            # Hierarchy
  )");
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(Saves, HandFixture) {
  Bytes b = hand_save();
  dvh_save_info_t info;
  ASSERT_TRUE(dvh_save_inspect(b.data(), b.size(), &info)) << info.reason;
  EXPECT_EQ(info.version, 22);
  EXPECT_STREQ(info.worlds[0], "w.grf");
  EXPECT_STREQ(info.level, "l1");
  EXPECT_EQ(info.container_end, b.size());
  EXPECT_EQ(info.has_trailer, 0);
}

// The last name of the hand save ends at the file's end. A name that ends one byte short of the
// end or at it is read; one that runs a byte past it is damaged, however the bytes past the end
// read (here a zero, as the name's own terminator would be).
TEST(Saves, ANameThatRunsPastTheEndIsDamaged) {
  const Bytes save = hand_save();
  const size_t end = save.size(), last = end - 12 - 10;  // "Hierarchy" and its zero: 10 bytes
  const struct {
    const char *what;
    uint32_t length;
    size_t size;
    const char *reason;
  } cases[] = {
      {"ends one byte short of the end", 10, end + 1, ""},
      {"ends at the end", 10, end, ""},
      {"runs one byte past the end", 11, end, "a name in it is damaged"},
      {"the end one byte before the name's", 10, end - 1, "a name in it is damaged"},
  };
  for (const auto &c : cases) {
    Bytes b = save;
    b.push_back(0);  // past the size given: read only by a check that lets the name out
    memcpy(&b[last + 4], &c.length, 4);
    char message[64] = "unset";
    EXPECT_EQ(dvh_save_container(b.data(), c.size, message, sizeof message), c.reason[0] == 0) << c.what;
    EXPECT_STREQ(message, c.reason) << c.what;
  }
}

TEST(Saves, Names) {
  struct {
    const char *path;
    int save;
  } cases[] = {{"SAVEGAME.12", 0},        {"SAVEGAME.123456", 0},  {"SAVEGAME.123", 1},
               {"savegame.qck", 1},       {"SAVEGAME.00001", 1},   {"c:\\game\\SAVEGAME.007", 1},
               {"saves/SaveGame.QcK", 1}, {"SAVEGAME.12a", 0},     {"SAVEGAME.QCKX", 0},
               {"XSAVEGAME.123", 0},      {"a\\b/SAVEGAME.999", 1}};
  for (const auto &c : cases) EXPECT_EQ(dvh_save_is_name(c.path), c.save) << c.path;
  EXPECT_TRUE(dvh_save_is_temporary("C:\\game\\TEMP.SCX"));
  EXPECT_FALSE(dvh_save_is_temporary("temp.scx2"));
  char out[32];
  ASSERT_TRUE(dvh_save_begin("c:\\game/saves\\SAVEGAME.001", out, sizeof out));
  EXPECT_STREQ(out, "c:\\game/saves\\~save.tmp");
  ASSERT_TRUE(dvh_save_begin("SAVEGAME.001", out, sizeof out));
  EXPECT_STREQ(out, "~save.tmp");
  EXPECT_FALSE(dvh_save_begin("a_long_folder_name_here/SAVEGAME.001", out, sizeof out));
}

TEST(Saves, OneCasePerInspectionReason) {
  auto lines = fixture_lines("save_reason");
  ASSERT_EQ(lines.size(), 13u);
  for (const FixtureLine &f : lines) {
    Bytes b = read_file(fixture_path(f.file));
    dvh_save_info_t info;
    EXPECT_FALSE(dvh_save_inspect(b.data(), b.size(), &info)) << f.file;
    EXPECT_EQ(std::string(info.reason), f["reason"]) << f.file;
  }
}

TEST(Saves, TrailersAndBelonging) {
  dvh_save_info_t campaign, level, bad;
  ASSERT_TRUE(dvh_save_inspect_file(fixture_path("save_campaign.scx").c_str(), &campaign)) << campaign.reason;
  ASSERT_TRUE(dvh_save_inspect_file(fixture_path("save_level.scx").c_str(), &level)) << level.reason;
  ASSERT_TRUE(dvh_save_inspect_file(fixture_path("save_bad_trailer.scx").c_str(), &bad)) << bad.reason;
  EXPECT_EQ(campaign.has_trailer, 0);
  EXPECT_STREQ(campaign.worlds[1], "terrain.grf");
  EXPECT_STREQ(campaign.level, "level1.scn");
  EXPECT_EQ(level.has_trailer, 1);
  EXPECT_STREQ(level.trailer_package, "pkg.level");
  EXPECT_EQ(level.trailer_state, 0x1234u);
  EXPECT_EQ(bad.has_trailer, 0) << "no NUL at byte 71";
  char message[160];
  EXPECT_TRUE(dvh_save_belongs(&campaign, "pkg.level", 5, message, sizeof message));
  EXPECT_FALSE(dvh_save_belongs(&level, "", 0, message, sizeof message));
  EXPECT_STREQ(message, "save incompatible with current custom level: it belongs to pkg.level");
  EXPECT_FALSE(dvh_save_belongs(&level, "pkg.level", 0x1235, message, sizeof message));
  EXPECT_STREQ(message, "save incompatible with current custom level: the files of pkg.level changed since");
  EXPECT_TRUE(dvh_save_belongs(&level, "pkg.level", 0x1234, message, sizeof message));

  uint8_t state[16];
  EXPECT_EQ(dvh_save_read_state(fixture_path("save_level.scx").c_str(), state, sizeof state), 9u);
  EXPECT_EQ(memcmp(state, "LCT2state", 9), 0);
  EXPECT_EQ(dvh_save_read_state(fixture_path("save_level.scx").c_str(), state, 8), 0u) << "does not fit";
  EXPECT_EQ(dvh_save_read_state(fixture_path("save_campaign.scx").c_str(), state, sizeof state), 0u);
  struct {
    const char *file, *bytes, *reason;
  } scripts[] = {{"save_level.scx", "script state", ""},
                 {"save_level_no_state.scx", "scripts", ""},
                 {"save_script_zero.scx", nullptr, "its script block has a size of 0 bytes"},
                 {"save_script_cut.scx", nullptr, "its script block is truncated"},
                 {"save_campaign.scx", nullptr, ""}};
  for (const auto &c : scripts) {
    uint32_t length = 99;
    uint8_t *got = dvh_save_read_scripts(fixture_path(c.file).c_str(), &length, message, sizeof message);
    EXPECT_STREQ(message, c.reason) << c.file;
    if (c.bytes) {
      ASSERT_NE(got, nullptr) << c.file;
      EXPECT_EQ(std::string(reinterpret_cast<char *>(got), length), c.bytes);
    } else {
      EXPECT_EQ(got, nullptr) << c.file;
      EXPECT_EQ(length, 0u);
    }
    free(got);
  }
}

TEST(Saves, SectionBufferAndCountChecks) {
  Bytes big = read_file(fixture_path("save_big_section.scx"));
  dvh_save_info_t info;
  dvh_save_set_buffer(1 << 20);
  EXPECT_FALSE(dvh_save_inspect(big.data(), big.size(), &info));
  EXPECT_STREQ(info.reason, "a section is larger than the game's buffer");
  dvh_save_set_buffer(4 << 20);
  EXPECT_TRUE(dvh_save_inspect(big.data(), big.size(), &info)) << info.reason;
  char message[128];
  Bytes joints = read_file(fixture_path("save_reason_joints.scx"));
  EXPECT_TRUE(dvh_save_container(joints.data(), joints.size(), message, sizeof message));
  EXPECT_FALSE(dvh_save_state(joints.data(), joints.size(), message, sizeof message));
  EXPECT_STREQ(message, "the player's joints do not fit their section");
}

uint32_t state_provider(uint8_t *buffer, uint32_t capacity) {
  EXPECT_EQ(capacity, 8192u);
  memcpy(buffer, "LCT2", 4);
  return 4;
}
uint32_t no_state(uint8_t *, uint32_t) {
  return 0;
}
uint8_t *scripts_provider(uint32_t *length) {
  uint8_t *b = static_cast<uint8_t *>(malloc(3));
  memcpy(b, "abc", 3);
  *length = 3;
  return b;
}
uint32_t package_state(const dvh_save_info_t *info) {
  return info->version == 22 ? 0x2222 : 0;
}

TEST(Saves, FinishAppendsTheBlocksAndReplacesTheSave) {
  TempFolder dir("dvh-save");
  Bytes save = read_file(fixture_path("save_campaign.scx"));
  std::string final_path = dir / "SAVEGAME.001", temp = dir / "~save.tmp";
  write_file(final_path, {'o', 'l', 'd'});
  char message[128];
  for (auto state : {&state_provider, &no_state}) {
    write_file(temp, save);
    dvh_save_set_state(state);
    dvh_save_set_scripts(&scripts_provider);
    ASSERT_TRUE(
        dvh_save_finish(final_path.c_str(), temp.c_str(), "pkg.x", &package_state, message, sizeof message))
        << message;
    dvh_save_set_state(nullptr);
    dvh_save_set_scripts(nullptr);
    EXPECT_FALSE(std::filesystem::exists(temp));
    dvh_save_info_t info;
    ASSERT_TRUE(dvh_save_inspect_file(final_path.c_str(), &info));
    EXPECT_STREQ(info.trailer_package, "pkg.x");
    EXPECT_EQ(info.trailer_state, 0x2222u);
    uint8_t buffer[16];
    EXPECT_EQ(dvh_save_read_state(final_path.c_str(), buffer, sizeof buffer),
              state == &state_provider ? 4u : 0u);
    uint32_t length = 0;
    uint8_t *scripts = dvh_save_read_scripts(final_path.c_str(), &length, message, sizeof message);
    ASSERT_NE(scripts, nullptr) << "found after the trailer whether or not a state block sits between";
    EXPECT_EQ(std::string(reinterpret_cast<char *>(scripts), length), "abc");
    free(scripts);
  }
  // A damaged temporary save: refused, removed, the previous save stays.
  Bytes before = read_file(final_path);
  write_file(temp, Bytes(100, 0));
  EXPECT_FALSE(dvh_save_finish(final_path.c_str(), temp.c_str(), "", nullptr, message, sizeof message));
  EXPECT_STREQ(message, "it is not a scene file");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(read_file(final_path), before);
}

TEST(Saves, FailedAppendOrRenameKeepsThePreviousSave) {
  TempFolder dir("dvh-save-fail");
  Bytes save = read_file(fixture_path("save_campaign.scx"));
  std::string final_path = dir / "SAVEGAME.002", temp = dir / "~save.tmp";
  write_file(final_path, {'o', 'l', 'd'});
  char message[128];
  // The append fails: the file may not grow past its size.
  write_file(temp, save);
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit old_limit, limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  limit = old_limit;
  limit.rlim_cur = save.size();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  int ok = dvh_save_finish(final_path.c_str(), temp.c_str(), "pkg.y", nullptr, message, sizeof message);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(ok);
  EXPECT_STREQ(message, "it could not be written whole");
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(read_file(final_path), (Bytes{'o', 'l', 'd'}));
  // A folder, empty or not, or a named pipe in the slot's place: the save is not made, and the
  // message says what stands there.
  const std::string folder = dir / "SAVEGAME.003", empty = dir / "SAVEGAME.004", pipe = dir / "SAVEGAME.005";
  std::filesystem::create_directories(folder + "/inside");
  std::filesystem::create_directories(empty);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const auto &[slot, said] : {std::pair{folder, "a folder stands in its place, not a save"},
                                   std::pair{empty, "a folder stands in its place, not a save"},
                                   std::pair{pipe, "a named pipe stands in its place, not a save"}}) {
    write_file(temp, save);
    EXPECT_FALSE(dvh_save_finish(slot.c_str(), temp.c_str(), "", nullptr, message, sizeof message)) << slot;
    EXPECT_STREQ(message, said);
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_TRUE(std::filesystem::is_empty(empty));
  // The rename itself fails: the slot's folder is a link that loops.
  std::filesystem::create_directory_symlink("loop", dir / "loop");
  const std::string looped = dir / "loop/SAVEGAME.006";
  write_file(temp, save);
  EXPECT_FALSE(dvh_save_finish(looped.c_str(), temp.c_str(), "", nullptr, message, sizeof message));
  EXPECT_STREQ(message, "it could not be put in place of the previous one");
  EXPECT_FALSE(std::filesystem::exists(temp));
}

// A save keeps the permission bits of the save it replaces, of the file a linked slot leads to;
// bits the umask would take are kept too. A new save keeps those the game's temporary was made
// with.
TEST(Saves, ASaveKeepsTheModeOfTheSaveItReplaces) {
  const mode_t umask_before = umask(022);
  TempFolder dir("dvh-save-mode");
  const Bytes save = read_file(fixture_path("save_campaign.scx"));
  std::filesystem::create_directories(dir / "synced");
  const std::string temp = dir / "~save.tmp";
  const struct {
    const char *slot;
    const char *linked_to;  // null: a plain slot
    mode_t mode;            // 0: no save yet
    mode_t after;
  } cases[] = {{"SAVEGAME.001", nullptr, 0600, 0600},
               {"SAVEGAME.002", nullptr, 0664, 0664},
               {"SAVEGAME.003", "synced/SAVEGAME.003", 0600, 0600},
               {"SAVEGAME.004", "synced/SAVEGAME.004", 0666, 0666},
               {"SAVEGAME.005", nullptr, 0, 0644}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.slot);
    const std::string file = c.linked_to ? dir / c.linked_to : dir / c.slot;
    if (c.mode) {
      write_file(file, {'o', 'l', 'd'});
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    }
    if (c.linked_to) std::filesystem::create_symlink(c.linked_to, dir / c.slot);
    write_file(temp, save);  // made 0644, as the game's temporary under this umask
    char message[256] = "";
    ASSERT_EQ(dvh_save_finish((dir / c.slot).c_str(), temp.c_str(), "", nullptr, message, sizeof message), 1)
        << message;
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(read_file(file), save);
  }
  umask(umask_before);
}

// The spare temporary of a save that found something else at "~save.tmp": beside it, named after
// this process and the count, as the sweep knows it.
TEST(Saves, TheSpareTemporaryIsNamedForTheSweep) {
  char out[64];
  ASSERT_EQ(dvh_save_spare_temporary("/s/~save.tmp", 3, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), "/s/~save.tmp." + std::to_string(getpid()) + ".3");
  const size_t fits = std::strlen(out) + 1;
  EXPECT_EQ(dvh_save_spare_temporary("/s/~save.tmp", 3, out, fits), 1);
  EXPECT_EQ(dvh_save_spare_temporary("/s/~save.tmp", 3, out, fits - 1), 0) << "one byte short";
  EXPECT_EQ(dvh_save_spare_temporary(nullptr, 3, out, sizeof out), 0);
  EXPECT_EQ(dvh_save_spare_temporary("/s/~save.tmp", 3, nullptr, sizeof out), 0);
  EXPECT_EQ(dvh_save_spare_temporary("/s/~save.tmp", 3, out, 0), 0);
}

// A slot the player linked to a save elsewhere is saved through the link: the link stays and the
// file it leads to holds the new save. A link to nothing or to a folder is refused with what it
// points to; nothing there changes and the game's temporary goes.
TEST(Saves, ALinkedSlotIsSavedThroughItsLinkAndAnyOtherLinkRefused) {
  TempFolder dir("dvh-save-link");
  Bytes save = read_file(fixture_path("save_campaign.scx"));
  std::filesystem::create_directories(dir / "synced/folder");
  write_file(dir / "synced/SAVEGAME.002", {'o', 'l', 'd'});
  const std::string temp = dir / "~save.tmp", folder = std::filesystem::canonical(dir / "synced/folder").string();
  const struct {
    const char *slot;
    const char *to;
    std::string said;
  } cases[] = {
      {"SAVEGAME.002", "synced/SAVEGAME.002", ""},
      {"SAVEGAME.003", "synced/SAVEGAME.003", "it is a symbolic link to synced/SAVEGAME.003, which does not exist"},
      {"SAVEGAME.004", "synced/folder", "it is a symbolic link to " + folder + ", a folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.slot);
    std::filesystem::create_symlink(c.to, dir / c.slot);
    write_file(temp, save);
    char message[512] = "unset";
    EXPECT_EQ(dvh_save_finish((dir / c.slot).c_str(), temp.c_str(), "", nullptr, message, sizeof message),
              c.said.empty() ? 1 : 0);
    EXPECT_EQ(message, c.said);
    EXPECT_EQ(std::filesystem::read_symlink(dir / c.slot), c.to) << "the link stays";
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
  EXPECT_EQ(read_file(dir / "synced/SAVEGAME.002"), save);
  EXPECT_FALSE(std::filesystem::exists(dir / "synced/SAVEGAME.003"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "synced/folder"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "synced"), std::filesystem::directory_iterator()),
            2)
      << "no temporary left beside the linked save";
}

// The boot's sweep of a saves folder takes the game's day-old temporary, the spare ones of saves
// that found something else at its name, what saves through a slot's link left beside the file it
// leads to, and the pictures' temporaries in "previews"; a young one stays, as does one of a
// process that runs and whatever only looks like them.
size_t open_descriptors() {
  size_t n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink();
  return n;
}

TEST(Saves, TheSweepTakesWhatKilledSavesLeft) {
  const std::string gone = "2147483000", mine = std::to_string(getpid());  // no such process; this one
  for (const int hours : {25, 23}) {
    SCOPED_TRACE(hours);
    TempFolder dir("dvh-save-sweep");
    std::filesystem::create_directories(dir / "synced");
    std::filesystem::create_directories(dir / "previews");
    write_file(dir / "synced/SAVEGAME.002", {'s'});
    std::filesystem::create_symlink("synced/SAVEGAME.002", dir / "SAVEGAME.002");
    const std::string left[] = {dir / "~save.tmp",
                                dir / ("~save.tmp." + gone + ".0"),
                                dir / "synced/SAVEGAME.002.tmp.2147483000.0",
                                dir / "SAVEGAME.001.tmp.2147483000.3",
                                dir / ("previews/SAVEGAME.001.png.tmp." + gone + ".0"),
                                dir / ("previews/savegame.qck.png.tmp." + gone + ".12"),
                                dir / ("previews/PARTIDA.00049.png.tmp." + gone + ".1"),
                                dir / ("previews/A.999.png.tmp." + gone + ".0")};
    const std::string kept[] = {dir / ("~save.tmp." + mine + ".0"),
                                dir / "~save.tmp.1.0",
                                dir / ("~save.tmp." + gone),
                                dir / ("~saved.tmp." + gone + ".0"),
                                dir / ("previews/SAVEGAME.001.png.tmp." + mine + ".0"),
                                dir / ("previews/SAVEGAME.001.png.tmp.1.0"),
                                dir / ("previews/SAVEGAME.12.png.tmp." + gone + ".0"),
                                dir / ("previews/SAVEGAME.123456.png.tmp." + gone + ".0"),
                                dir / ("previews/.001.png.tmp." + gone + ".0"),
                                dir / ("previews/SAVEGAME.001.PNG.tmp." + gone + ".0"),
                                dir / ("previews/SAVEGAME.0x1.png.tmp." + gone + ".0"),
                                dir / ("previews/notes.txt.tmp." + gone + ".0"),
                                dir / ("previews/SAVEGAME.001.jpg.tmp." + gone + ".0"),
                                dir / "previews/SAVEGAME.001.png"};
    const auto plant = [hours](const std::string &file) {
      write_file(file, {'x'});
      std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(hours));
    };
    for (const std::string &file : left) plant(file);
    for (const std::string &file : kept) plant(file);
    // A folder of such a name is no temporary of a save.
    const std::string folder = dir / ("previews/SAVEGAME.003.png.tmp." + gone + ".0");
    std::filesystem::create_directory(folder);
    std::filesystem::last_write_time(folder,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    write_file(dir / "SAVEGAME.001", {'s'});
    const size_t held = open_descriptors();
    dvh_save_sweep(dir.path().c_str());
    EXPECT_EQ(open_descriptors(), held) << "every folder the sweep opened is closed";
    for (const std::string &file : left) EXPECT_EQ(std::filesystem::exists(file), hours < 24) << file;
    for (const std::string &file : kept) EXPECT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::exists(dir / "synced/SAVEGAME.002"));
    EXPECT_TRUE(std::filesystem::exists(dir / "SAVEGAME.001"));
  }
  // No folder (a boot with no saves folder known): nothing is swept.
  dvh_save_sweep(nullptr);
  dvh_save_sweep("");
}

// Makes the folder base/... whose path is exactly `length` characters long, from components of
// at most 200; "" when it cannot.
std::string long_folder(const std::string &base, size_t length) {
  std::string path = base;
  if (::mkdir(path.c_str(), 0700) != 0) return "";
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;  // after the slash
    const size_t take = room > 200 ? (room - 200 < 2 ? 150 : 200) : room;
    path += "/" + std::string(take, 'f');
    if (::mkdir(path.c_str(), 0700) != 0) return "";
  }
  return path;
}

// Plants a day-old picture temporary in the folder (by descriptor: its whole path may pass the
// longest path a call takes); false when it cannot.
bool plant_beside(const std::string &folder, const std::string &name) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const timespec times[2] = {{time(nullptr) - 48 * 3600, 0}, {time(nullptr) - 48 * 3600, 0}};
  const bool ok = fd >= 0 && ::futimens(fd, times) == 0;
  if (fd >= 0) ::close(fd);
  ::close(dir);
  return ok;
}

bool there(const std::string &folder, const std::string &name) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  const bool found = dir >= 0 && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (dir >= 0) ::close(dir);
  return found;
}

// The pictures' folder of a saves folder whose "previews" path takes the longest path a call
// takes, one character under it, is swept; at it, nothing of a cut path is touched (here the
// "preview" beside it).
TEST(Saves, TheSweepOfThePicturesTakesAPathToItsLongestAndNoCutOne) {
  TempFolder dir("dvh-save-long");
  const std::string name = "SAVEGAME.001.png.tmp.2147483000.0";
  const std::string under = long_folder(dir.path() + "/u", PATH_MAX - 1 - std::strlen("/previews"));
  ASSERT_FALSE(under.empty());
  ASSERT_EQ(::mkdir((under + "/previews").c_str(), 0700), 0);
  ASSERT_TRUE(plant_beside(under + "/previews", name));
  dvh_save_sweep(under.c_str());
  EXPECT_FALSE(there(under + "/previews", name)) << "a path of " << PATH_MAX - 1 << " characters";
  const std::string at = long_folder(dir.path() + "/a", PATH_MAX - std::strlen("/previews"));
  ASSERT_FALSE(at.empty());
  ASSERT_EQ(::mkdir((at + "/preview").c_str(), 0700), 0);
  ASSERT_TRUE(plant_beside(at + "/preview", name));
  dvh_save_sweep(at.c_str());
  EXPECT_TRUE(there(at + "/preview", name)) << "the cut path names another folder";
}

// A day is a day to the second: a temporary exactly a day old stays, one a second older goes.
TEST(Saves, TheSweepsDayEndsToTheSecond) {
  TempFolder dir("dvh-save-edge");
  const std::string temp = dir / "~save.tmp";
  for (int attempt = 0; attempt < 20; ++attempt) {
    write_file(temp, {'x'});
    const time_t now = time(nullptr);
    const timespec times[2] = {{now - 24 * 3600, 0}, {now - 24 * 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), times, 0), 0);
    dvh_save_sweep(dir.path().c_str());
    if (time(nullptr) != now) continue;  // the second turned during the sweep: its day moved
    EXPECT_TRUE(std::filesystem::exists(temp)) << "exactly a day old";
    const timespec older[2] = {{now - 24 * 3600 - 1, 0}, {now - 24 * 3600 - 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temp.c_str(), older, 0), 0);
    dvh_save_sweep(dir.path().c_str());
    EXPECT_FALSE(std::filesystem::exists(temp)) << "a second more";
    return;
  }
  FAIL() << "the clock's second turned during every one of 20 sweeps";
}

TEST(Saves, EveryAllocationFailureRefuses) {
  std::string path = fixture_path("save_level.scx");
  int n = 1;
  for (;; ++n) {
    dvh_alloc_fail_at(n);
    dvh_save_info_t info;
    int ok = dvh_save_inspect_file(path.c_str(), &info);
    dvh_alloc_fail_at(0);
    if (ok) break;
    EXPECT_STREQ(info.reason, "it cannot be read") << n;
    ASSERT_LT(n, 10);
  }
  EXPECT_EQ(n, 3) << "the file's block, then the name table";
}

}  // namespace
