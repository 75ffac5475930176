// kernel32 files: the handle table, CreateFileA's routes and dispositions, reads, writes,
// seeks, sizes, times, attributes, deletion, the current folder and free space.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>

#include "dvh_other_user.h"
#include "k32_fixture.h"
#include "stream_vfile.h"

namespace k32test {
namespace {

// Runs the kernel32 file exports against drives C: and D:, which the fixture mounts on temporary
// host folders, and compares results, last errors and the files on disk. Calls mostly go through
// k() and the translated caller; the tests that need another user's rights fork a child and call
// the k_ functions there directly. The path layer caches folder listings, so a test that changes a
// folder from the host side after a lookup must invalidate it. Hooks installed by a test are
// removed in the fixture's TearDown.
constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u;
// The valid dispositions are 1 to 5; the table of cases below tries 0 and 6 as the values just
// outside.
constexpr uint32_t kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4,
                   kTruncateExisting = 5;
constexpr uint32_t kInvalid = 0xFFFFFFFFu;

// Runs fn in a child process without root's rights (root ignores file permissions); the
// child's exit status, or -1 when it could not be run.
template <typename Fn>
int as_unprivileged(Fn fn) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The group is changed first, because after setuid() the process no longer has the right to
    // change it. The status 99 tells a failed switch apart from the results of fn.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // _exit() ends the child without running exit handlers or destructors, so it does not clean up
    // the parent's temporary folder. Only the low 8 bits of the result reach the parent.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and also counts as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps open, read and write with guest buffers taken from the fixture's area. Their memory is not
// given back within a test.
class Kernel32File : public Kernel32Test {
 protected:
  uint32_t open(const std::string &name, uint32_t access, uint32_t disposition) {
    return k("CreateFileA", {str(name), access, 0, 0, disposition, 0x80, 0});
  }
  // Reads up to count bytes into guest memory; the text read (empty on failure).
  std::string read(uint32_t h, uint32_t count, uint32_t *ok = nullptr) {
    const uint32_t buffer = alloc(count + 1), got = alloc(4);
    const uint32_t result = k("ReadFile", {h, buffer, count, got, 0});
    if (ok) *ok = result;
    // Built with the reported length, so zero bytes in the data are kept and a short read gives a
    // short string.
    return result ? std::string(static_cast<const char *>(gm_ptr(buffer, count)), rd32(got)) : std::string();
  }
  uint32_t write(uint32_t h, const std::string &data, uint32_t *written = nullptr) {
    const uint32_t out = alloc(4);
    // str() adds a terminating zero in guest memory, but the count passed leaves it out of the
    // file.
    const uint32_t result = k("WriteFile", {h, str(data), uint32_t(data.size()), out, 0});
    if (written) *written = rd32(out);
    return result;
  }
};

// Handles start at 0x100 and go up by 4, so slot n has the handle 0x100 + 4 * n. The lowest free
// slot is given out first, which the reopening after CloseHandle shows.
TEST_F(Kernel32File, HandlesAreSlotsFromTheLowestFreeOne) {
  hle_set_last_error(0);
  EXPECT_EQ(k("CloseHandle", {0x104}), 0u);
  EXPECT_EQ(hle_last_error(), 6u) << "a free slot";
  EXPECT_EQ(k("CloseHandle", {0x101}), 0u);
  EXPECT_EQ(hle_last_error(), 6u) << "not a multiple of 4";
  EXPECT_EQ(k("CloseHandle", {0x4100}), 0u);
  write_file("d/a.txt", "a");
  const uint32_t first = open("D:\\a.txt", kRead, kOpenExisting);
  const uint32_t second = open("D:\\A.TXT", kRead, kOpenExisting);
  EXPECT_EQ(first, 0x100u);
  EXPECT_EQ(second, 0x104u);
  EXPECT_EQ(k("CloseHandle", {first}), 1u);
  EXPECT_EQ(open("d:\\a.txt", kRead, kOpenExisting), 0x100u) << "the closed slot is given out again";
  EXPECT_EQ(hle_file_fd(0x104) >= 0, true);
  EXPECT_EQ(hle_file_fd(0x108), -1);
  char name[64];
  EXPECT_EQ(hle_file_name(0x104, name, sizeof name), 1);
  EXPECT_STREQ(name, "D:\\A.TXT");
  // The path has 8 characters and needs 9 bytes with its zero, so a buffer of 8 is one short.
  EXPECT_EQ(hle_file_name(0x104, name, 8), 0) << "a path that does not fit";
  int32_t stats[5];
  hle_handle_stats(stats);
  // Two handles are open here: 0x104 and the reused 0x100. The last number counts memory views, of
  // which there are none yet.
  EXPECT_EQ(stats[0], 2);
  EXPECT_EQ(stats[4], 0);
}

TEST_F(Kernel32File, DispositionsOnTheSavesDrive) {
  // Each case checks the file afterwards as well as the result, so a refused open that still
  // truncated "old" or left a new file behind would fail.
  struct Case {
    const char *what;
    bool exists;
    uint32_t access, disposition;
    uint32_t error;       // 0: opens
    const char *content;  // the file's content afterwards (null: no file)
  } cases[] = {
      {"create new", false, kWrite, kCreateNew, 0, ""},
      {"create new over a file", true, kWrite, kCreateNew, 183, "old"},
      {"create always truncates", true, kWrite, kCreateAlways, 0, ""},
      {"create always makes", false, kWrite, kCreateAlways, 0, ""},
      {"open always keeps", true, kRead | kWrite, kOpenAlways, 0, "old"},
      {"open always makes", false, kWrite, kOpenAlways, 0, ""},
      {"truncate existing", true, kWrite, kTruncateExisting, 0, ""},
      {"truncate a missing file", false, kWrite, kTruncateExisting, 2, nullptr},
      {"open a missing file", false, kRead, kOpenExisting, 2, nullptr},
      {"disposition 0", false, kWrite, 0, 87, nullptr},
      {"disposition 6", true, kWrite, 6, 87, "old"},
  };
  for (const Case &c : cases) {
    // Every case starts from the same state, with either no file or one holding "old".
    std::filesystem::remove(host("d/f.dat"));
    if (c.exists) write_file("d/f.dat", "old");
    dvh_vpath_invalidate(vpath_, host("d").c_str());  // changed behind the path layer's back
    hle_set_last_error(0);
    const uint32_t h = open("D:\\f.dat", c.access, c.disposition);
    if (c.error) {
      EXPECT_EQ(h, kInvalid) << c.what;
      EXPECT_EQ(hle_last_error(), c.error) << c.what;
    } else {
      EXPECT_NE(h, kInvalid) << c.what << ": error " << hle_last_error();
      k("CloseHandle", {h});
    }
    if (c.content)
      EXPECT_EQ(read_file("d/f.dat"), c.content) << c.what;
    else
      EXPECT_FALSE(std::filesystem::exists(host("d/f.dat"))) << c.what;
  }
  hle_set_last_error(0);
  EXPECT_EQ(open("D:\\NOFOLDER\\F.DAT", kWrite, kCreateAlways), kInvalid);
  EXPECT_EQ(hle_last_error(), 2u) << "a missing folder is reported by the path layer as missing";
  EXPECT_EQ(open("Q:\\F.DAT", kRead, kOpenExisting), kInvalid);
  EXPECT_EQ(hle_last_error(), 3u) << "a drive that is not mounted";
  EXPECT_EQ(k("CreateFileA", {0, kRead, 0, 0, kOpenExisting, 0, 0}), kInvalid);
  EXPECT_EQ(hle_last_error(), 87u);
}

// A named pipe in a file's place would hold the game's open until something wrote into it, and a
// folder is no file: every route refuses both at once with "access denied" and leaves them be.
TEST_F(Kernel32File, WhatIsNotARegularFileIsRefusedAtOnce) {
  // Opening a pipe for reading normally blocks until a writer comes, so a route that opened it
  // before looking at its type would hang this test.
  ASSERT_EQ(mkfifo(host("d/f.dat").c_str(), 0600), 0);
  std::filesystem::create_directory(host("d/folder"));
  const struct {
    const char *name;
    uint32_t access, disposition;
  } cases[] = {
      {"D:\\f.dat", kRead, kOpenExisting},        {"D:\\f.dat", kRead | kWrite, kOpenExisting},
      {"D:\\f.dat", kWrite, kOpenExisting},       {"D:\\f.dat", kWrite, kCreateAlways},
      {"D:\\f.dat", kRead | kWrite, kOpenAlways}, {"D:\\f.dat", kWrite, kTruncateExisting},
      {"D:\\folder", kRead, kOpenExisting},       {"D:\\folder", kWrite, kOpenAlways},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.access) + " " + std::to_string(c.disposition));
    hle_set_last_error(0);
    EXPECT_EQ(open(c.name, c.access, c.disposition), kInvalid);
    EXPECT_EQ(hle_last_error(), 5u);
  }
  struct stat st;
  ASSERT_EQ(stat(host("d/f.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is left as it was";
  int32_t stats[5];
  hle_handle_stats(stats);
  EXPECT_EQ(stats[0], 0) << "no handle was made";
}

TEST_F(Kernel32File, CreatingAFileIsSeenByTheNextLookup) {
  // The folder listing is cached: a file made through CreateFileA must be found afterwards.
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\NEW.TXT")}), kInvalid);
  const uint32_t h = open("D:\\new.txt", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalid);
  k("CloseHandle", {h});
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\NEW.TXT")}), 0x80u);
}

TEST_F(Kernel32File, SavesAreWrittenBesideAndRenamedOverAtClose) {
  write_file("d/SAVEGAME.001", "old save");
  // An unusual mode, so that the check after the close can tell whether the replacement took over
  // the old file's permissions or got default ones.
  ASSERT_EQ(chmod(host("d/SAVEGAME.001").c_str(), 0640), 0);
  dvh_vpath_invalidate(vpath_, host("d").c_str());
  const uint32_t h = open("D:\\SAVEGAME.001", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalid);
  EXPECT_EQ(write(h, "new save"), 1u);
  // Read from the host while the handle is still open: the new bytes must be in another file at
  // this point.
  EXPECT_EQ(read_file("d/SAVEGAME.001"), "old save") << "the old save stays whole until the new one is done";
  // Room for a WIN32_FIND_DATAA, 320 bytes, with the file name at offset 44.
  const uint32_t data = alloc(320);
  const uint32_t listing = k("FindFirstFileA", {str("D:\\SAVEGAME.*"), data});
  ASSERT_NE(listing, kInvalid);
  EXPECT_EQ(text(data + 44), "SAVEGAME.001");
  EXPECT_EQ(k("FindNextFileA", {listing, data}), 0u) << "the file being written is not a save";
  EXPECT_EQ(k("CloseHandle", {h}), 1u);
  EXPECT_EQ(read_file("d/SAVEGAME.001"), "new save");
  EXPECT_EQ(std::filesystem::status(host("d/SAVEGAME.001")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  int entries = 0;
  // Counts what is really in the host folder, which would also reveal a leftover that the guest's
  // listing hides.
  for (const auto &e : std::filesystem::directory_iterator(host("d"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1) << "no temporary file is left";
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\SAVEGAME.001")}), 0x80u);

  // A new save appears under its name at close; a truncation needs an existing save.
  const uint32_t fresh = open("D:\\temp.scx", kWrite, kCreateAlways);
  ASSERT_NE(fresh, kInvalid);
  write(fresh, "t");
  k("CloseHandle", {fresh});
  EXPECT_EQ(read_file("d/temp.scx"), "t");
  // Truncation must look for the save itself; going straight to a temporary file would let this
  // open succeed.
  EXPECT_EQ(open("D:\\SAVEGAME.009", kWrite, kTruncateExisting), kInvalid);
  EXPECT_EQ(hle_last_error(), 2u);
}

TEST_F(Kernel32File, ReadWriteSeekAndSize) {
  const uint32_t h = open("D:\\data.bin", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalid);
  uint32_t written = 0;
  EXPECT_EQ(write(h, "hello world", &written), 1u);
  EXPECT_EQ(written, 11u);
  // Five bytes back from the end of 11 gives 6, the start of "world".
  EXPECT_EQ(k("SetFilePointer", {h, uint32_t(-5), 0, 2}), 6u);
  EXPECT_EQ(read(h, 100), "world") << "a read may return fewer bytes than asked";
  EXPECT_EQ(k("SetFilePointer", {h, 0, 0, 0}), 0u);
  EXPECT_EQ(read(h, 5), "hello");
  EXPECT_EQ(k("SetFilePointer", {h, 1, 0, 1}), 6u) << "from the current position";
  const uint32_t high = alloc(4);
  wr32(high, 0);
  // With a pointer to the high half the distance is 64 bits wide, and the high half of the new
  // position is written back there.
  EXPECT_EQ(k("SetFilePointer", {h, 2, high, 0}), 2u);
  EXPECT_EQ(rd32(high), 0u);
  hle_set_last_error(0);
  // High 0xFFFFFFFF and low 0xFFFFFFF0 together are -16, counted from the start of the file.
  wr32(high, 0xFFFFFFFFu);
  EXPECT_EQ(k("SetFilePointer", {h, 0xFFFFFFF0u, high, 0}), kInvalid) << "a negative position";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("GetFileSize", {h, high}), 11u);
  EXPECT_EQ(rd32(high), 0u);
  EXPECT_EQ(k("GetFileSize", {0x4000, 0}), kInvalid);

  // A count of 0 with a null buffer succeeds and reports 0.
  const uint32_t got = alloc(4);
  // Preset to 77 so that the 0 checked next must have been written by the call.
  wr32(got, 77);
  EXPECT_EQ(k("ReadFile", {h, 0, 0, got, 0}), 1u);
  EXPECT_EQ(rd32(got), 0u);
  hle_set_last_error(0);
  EXPECT_EQ(k("ReadFile", {h, 0x1000, 4, got, 0}), 0u) << "an unmapped buffer";
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("WriteFile", {h, 0x1000, 4, got, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 87u);
  EXPECT_EQ(k("ReadFile", {0x4000, alloc(4), 4, got, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 6u);
  EXPECT_EQ(k("CloseHandle", {h}), 1u);
  // The refused write above must have left the content as it was.
  EXPECT_EQ(read_file("d/data.bin"), "hello world");
}

TEST_F(Kernel32File, ReadOnlyFilesOpenReadOnly) {
  if (geteuid() == 0 && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  write_file("d/ro.txt", "locked");
  ASSERT_EQ(chmod(host("d/ro.txt").c_str(), 0444), 0);
  // The child runs as another user and must be able to pass through the temporary root to reach
  // the file.
  std::filesystem::permissions(root_, std::filesystem::perms(0755));
  // Put into guest memory before the fork, so the child finds it in its own copy.
  const uint32_t name = str("D:\\RO.TXT");
  const int result = as_unprivileged([&] {
    uint32_t both[7] = {name, kRead | kWrite, 0, 0, kOpenExisting, 0, 0};
    // Asking for reading and writing on a read-only file still gives a handle, while asking for
    // writing alone is refused with error 5.
    const uint32_t h = uint32_t(k_CreateFileA(both, nullptr));
    if (h == kInvalid) return 1;
    uint32_t only_write[7] = {name, kWrite, 0, 0, kOpenExisting, 0, 0};
    if (uint32_t(k_CreateFileA(only_write, nullptr)) != kInvalid) return 2;
    if (hle_last_error() != 5) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0) << "1: read-write open refused, 2: write-only open allowed, 3: wrong error";
}

TEST_F(Kernel32File, MemoryFilesOfACustomLevelAndTheirCap) {
  // Static because the hooks are lambdas without captures; the test changes it later to alter the
  // size the hook reports.
  static size_t s_claimed;
  hle_kernel32_hooks_t hooks{};
  hooks.custom_level_active = [] { return 1; };
  hooks.world_take_set = [](const char *name, void **bytes, size_t *size) {
    if (strcmp(name, "C:\\WORLD.GRF") != 0) return 0;
    *bytes = strdup("prepared");
    *size = s_claimed;
    return 1;
  };
  hle_kernel32_set_hooks(&hooks);
  s_claimed = 8;
  // The name matches the hook's, so the open is served from its 8 bytes and no file is needed in
  // the folder for C:.
  const uint32_t h = open("C:\\WORLD.GRF", kRead, kOpenExisting);
  ASSERT_NE(h, kInvalid) << "the file need not exist on disk";
  EXPECT_EQ(k("GetFileSize", {h, 0}), 8u);
  EXPECT_EQ(k("SetFilePointer", {h, 2, 0, 0}), 2u);
  EXPECT_EQ(read(h, 100), "epared");
  hle_set_last_error(9);
  // The read stopped at the end, position 8, so three back is 5. The next seek, 30 back from
  // there, would be negative and gives 131, where a file on disk gives 87.
  EXPECT_EQ(k("SetFilePointer", {h, uint32_t(-3), 0, 1}), 5u);
  EXPECT_EQ(hle_last_error(), 0u) << "a view's seek clears the last error";
  EXPECT_EQ(k("SetFilePointer", {h, uint32_t(-30), 0, 1}), kInvalid);
  EXPECT_EQ(hle_last_error(), 131u);
  EXPECT_EQ(write(h, "x"), 0u);
  EXPECT_EQ(hle_last_error(), 5u) << "a view cannot be written";
  int32_t stats[5];
  hle_handle_stats(stats);
  EXPECT_EQ(stats[4], 1);
  k("CloseHandle", {h});

  // A texture the level lacks: the substitute serves it; another missing name still fails.
  hooks.missing_texture = [](const char *name, const void **texture, uint32_t *size) {
    if (!strstr(name, ".BMP")) return 0;
    static const char grey[] = "BMgrey";
    *texture = strstr(name, "NONE") ? nullptr : grey;
    *size = 6;
    return 1;
  };
  hle_kernel32_set_hooks(&hooks);
  const uint32_t texture = open("C:\\TEXTURES\\ROCK.BMP", kRead, kOpenExisting);
  ASSERT_NE(texture, kInvalid);
  EXPECT_EQ(read(texture, 64), "BMgrey");
  EXPECT_EQ(open("C:\\TEXTURES\\NONE.BMP", kRead, kOpenExisting), kInvalid);
  EXPECT_EQ(hle_last_error(), 2u) << "no substitute: the path layer's error stands";
  EXPECT_EQ(open("C:\\missing.txt", kRead, kOpenExisting), kInvalid);
  EXPECT_EQ(hle_last_error(), 2u);

  // Only the reported size grows; the buffer is still the short string. The refusal with error 8
  // therefore has to come from the size alone.
  s_claimed = size_t(HLE_WHOLE_FILE_CAP) + 1;
  EXPECT_EQ(open("C:\\WORLD.GRF", kRead, kOpenExisting), kInvalid) << "past the byte cap";
  EXPECT_EQ(hle_last_error(), 8u);
}

TEST_F(Kernel32File, SoundPackViewsAndMenuCopies) {
  write_file("c/sound.kva", "raw pack");
  write_file("c/menu.txt", "english");
  write_file("c/menu_xx.txt", "translated");
  static std::string s_menu;
  s_menu = host("c/menu_xx.txt").string();
  hle_kernel32_hooks_t hooks{};
  hooks.sound_pack_kind = [](const char *name, uint32_t, uint32_t, int) {
    return strstr(name, ".KVA") ? 1 : -1;
  };
  hooks.sound_pack_open = [](int kind, int, int fd, int64_t size, hle_file_view_t *view) {
    // The hook receives the open player's file. The size of 8 is that of "raw pack", which proves
    // that the real file was found first.
    if (kind != 1 || fd < 0 || size != 8) return 0;
    return hle_memory_view(strdup("corrected"), 9, view);
  };
  // This hook redirects instead of serving bytes: it fills in a host path, and the open continues
  // with that file.
  hooks.menu_file = [](const char *name, char *out, size_t capacity) {
    if (strcmp(name, "C:\\MENU.TXT") != 0) return 0;
    snprintf(out, capacity, "%s", s_menu.c_str());
    return 1;
  };
  hle_kernel32_set_hooks(&hooks);
  const uint32_t pack = open("C:\\SOUND.KVA", kRead | kWrite, kOpenExisting);
  ASSERT_NE(pack, kInvalid);
  EXPECT_EQ(read(pack, 64), "corrected");
  // The pack was opened for writing as well, but what came back is a memory view, which refuses
  // it.
  EXPECT_EQ(write(pack, "x"), 0u);
  EXPECT_EQ(hle_last_error(), 5u);
  const uint32_t menu = open("C:\\MENU.TXT", kRead, kOpenExisting);
  EXPECT_EQ(read(menu, 64), "translated");
}

TEST_F(Kernel32File, TheBootsSoundPackHooksServeTheCorrectedStreamPack) {
  // Stored under mixed case and opened as STREAM.KVA below, so the lookup has to ignore case.
  std::filesystem::copy_file(DVH_SOUND_PACKS_DIR "/stream.kva", host("c/Stream.kva"));
  const uint32_t player_size = uint32_t(std::filesystem::file_size(host("c/Stream.kva")));
  hle_kernel32_hooks_t hooks{};
  hooks.sound_pack_kind = hle_sound_pack_kind;
  hooks.sound_pack_open = hle_sound_pack_open;
  hle_kernel32_set_hooks(&hooks);
  // The linked fixture tables restore one sample: the view is larger than the player's file.
  const uint32_t view = open("C:\\STREAM.KVA", kRead, kOpenExisting);
  ASSERT_NE(view, kInvalid);
  EXPECT_GT(k("GetFileSize", {view, 0}), player_size);
  // The length is given because the expected bytes contain zeros, which would end a plain C
  // string.
  EXPECT_EQ(read(view, 4), std::string("\x50\x01\0\0", 4));
  EXPECT_EQ(stream_vfile_live(), 1u);
  k("CloseHandle", {view});
  EXPECT_EQ(stream_vfile_live(), 0u);
  // With every virtual file in use, the next open reads the player's file as it is.
  std::vector<stream_vfile *> held;
  // Takes up all the places for live virtual files, so the hook cannot make another and the open
  // has to fall back.
  for (uint32_t i = 0; i < STREAM_VFILE_MAX_LIVE; ++i) held.push_back(stream_vfile_open_memory(malloc(1), 1));
  const uint32_t real = open("C:\\STREAM.KVA", kRead, kOpenExisting);
  ASSERT_NE(real, kInvalid);
  EXPECT_EQ(k("GetFileSize", {real, 0}), player_size);
  k("CloseHandle", {real});
  for (stream_vfile *f : held) stream_vfile_close(f);
  // Opened for writing only it is the real file too.
  const uint32_t written = open("C:\\STREAM.KVA", kWrite, kOpenExisting);
  ASSERT_NE(written, kInvalid);
  EXPECT_EQ(k("GetFileSize", {written, 0}), player_size);
  k("CloseHandle", {written});
  hle_kernel32_set_hooks(nullptr);
}

TEST_F(Kernel32File, AttributesAndTheirChange) {
  write_file("d/file.txt", "x");
  std::filesystem::create_directories(host("d/folder"));
  struct Case {
    const char *path;
    uint32_t result, error;
  } cases[] = {
      {"D:\\FILE.TXT", 0x80, 0},
      {"D:\\folder", 0x10, 0},
      {"D:\\", 0x10, 0},
      {"D:\\missing", kInvalid, 2},
  };
  for (const Case &c : cases) {
    hle_set_last_error(0);
    EXPECT_EQ(k("GetFileAttributesA", {str(c.path)}), c.result) << c.path;
    EXPECT_EQ(hle_last_error(), c.error) << c.path;
  }
  EXPECT_EQ(k("GetFileAttributesA", {0}), kInvalid);
  EXPECT_EQ(hle_last_error(), 87u);

  // Attribute 1, read-only, maps to the host's write permissions: setting it turns them off and
  // leaves 0444.
  EXPECT_EQ(k("SetFileAttributesA", {str("D:\\FILE.TXT"), 1}), 1u);
  EXPECT_EQ(std::filesystem::status(host("d/file.txt")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0444));
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\FILE.TXT")}), 0x01u);
  EXPECT_EQ(k("SetFileAttributesA", {str("D:\\FILE.TXT"), 0x80}), 1u);
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\FILE.TXT")}), 0x80u);
  EXPECT_EQ(k("SetFileAttributesA", {str("D:\\folder"), 1}), 1u);
  // 0x11 is the folder bit 0x10 together with the read-only bit 0x01.
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\folder")}), 0x11u);
  k("SetFileAttributesA", {str("D:\\folder"), 0});
  hle_set_last_error(0);
  EXPECT_EQ(k("SetFileAttributesA", {str("D:\\none"), 1}), 0u);
  EXPECT_EQ(hle_last_error(), 2u);
  hle_set_last_error(0);
  EXPECT_EQ(k("SetFileAttributesA", {0, 1}), 0u);
  EXPECT_EQ(hle_last_error(), 0u) << "no path: no error";
}

TEST_F(Kernel32File, SetFileAttributesReportsARefusedChange) {
  if (geteuid() == 0 && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  // A file the caller does not own: chmod fails, and the game must see the failure. Setting
  // the owner's write bit of /etc/passwd changes nothing even where it succeeds.
  ASSERT_TRUE(dvh_vpath_mount(vpath_, 'E', "/etc"));
  const uint32_t path = str("E:\\passwd");
  const int result = as_unprivileged([&] {
    // Attributes of 0 clear the read-only bit, so the export has to change the file's mode, and
    // that needs the owner's rights.
    uint32_t args[2] = {path, 0};
    if (uint32_t(k_SetFileAttributesA(args, nullptr)) != 0) return 1;
    return hle_last_error() == 5 ? 0 : 2;
  });
  EXPECT_EQ(result, 0) << "1: answered success, 2: wrong error";
}

TEST_F(Kernel32File, DeleteTellsTheMenusAndDropsTheListing) {
  static std::string s_deleted;
  s_deleted.clear();
  hle_kernel32_hooks_t hooks{};
  hooks.file_deleted = [](const char *path) { s_deleted = path; };
  hle_kernel32_set_hooks(&hooks);
  write_file("d/SAVEGAME.001", "save");
  // Looks the file up first so that the listing is cached; otherwise the lookup after the deletion
  // would prove nothing.
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\savegame.001")}), 0x80u);
  EXPECT_EQ(k("DeleteFileA", {str("D:\\savegame.001")}), 1u);
  // The hook gets the path as the game spelled it, not the name on disk, SAVEGAME.001.
  EXPECT_EQ(s_deleted, "D:\\savegame.001");
  EXPECT_FALSE(std::filesystem::exists(host("d/SAVEGAME.001")));
  EXPECT_EQ(k("GetFileAttributesA", {str("D:\\savegame.001")}), kInvalid) << "the cached listing was dropped";
  hle_set_last_error(0);
  EXPECT_EQ(k("DeleteFileA", {str("D:\\savegame.001")}), 0u);
  EXPECT_EQ(hle_last_error(), 2u);
  EXPECT_EQ(k("DeleteFileA", {str("Q:\\x")}), 0u);
  EXPECT_EQ(hle_last_error(), 3u);
  hle_set_last_error(0);
  EXPECT_EQ(k("DeleteFileA", {0}), 0u);
  EXPECT_EQ(hle_last_error(), 0u);
}

TEST_F(Kernel32File, FileTimes) {
  const uint32_t h = open("D:\\t.txt", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalid);
  const uint32_t times = alloc(24);
  // 2001-09-09 01:46:40 UTC, as FILETIME.
  const uint64_t when = 1000000000ull * 10000000ull + 116444736000000000ull;
  memcpy(gm_ptr(times + 8, 8), &when, 8);
  // Only the last of the three times, the write time, is given; null pointers leave the other two
  // out.
  EXPECT_EQ(k("SetFileTime", {h, 0, 0, times + 8}), 1u);
  EXPECT_EQ(k("GetFileTime", {h, times, 0, times + 16}), 1u);
  EXPECT_EQ(rd64(times + 16), when);
  struct stat st;
  ASSERT_EQ(stat(host("d/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(k("GetFileTime", {0x4000, times, 0, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 6u);

  struct Case {
    uint64_t a, b;
    uint32_t result;
  } cases[] = {{1, 2, 0xFFFFFFFFu}, {2, 1, 1}, {5, 5, 0}, {0x8000000000000000ull, 1, 1}};
  for (const Case &c : cases) {
    const uint32_t pa = alloc(8), pb = alloc(8);
    memcpy(gm_ptr(pa, 8), &c.a, 8);
    memcpy(gm_ptr(pb, 8), &c.b, 8);
    EXPECT_EQ(k("CompareFileTime", {pa, pb}), c.result) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(k("CompareFileTime", {0, alloc(8)}), 0u);
}

TEST_F(Kernel32File, CurrentFolderAndFreeSpace) {
  std::filesystem::create_directories(host("d/sub"));
  EXPECT_EQ(k("SetCurrentDirectoryA", {str("D:\\SUB")}), 1u);
  const uint32_t h = open("rel.txt", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalid);
  k("CloseHandle", {h});
  EXPECT_TRUE(std::filesystem::exists(host("d/sub/rel.txt")));
  EXPECT_EQ(k("SetCurrentDirectoryA", {str("D:\\NONE")}), 0u);
  EXPECT_EQ(hle_last_error(), 3u);

  const uint32_t out = alloc(16);
  EXPECT_EQ(k("GetDiskFreeSpaceA", {str("D:\\"), out, out + 4, out + 8, out + 12}), 1u);
  struct statvfs vfs;
  ASSERT_EQ(statvfs(host("d").c_str(), &vfs), 0);
  // Sizes are given in clusters of 8 sectors of 512 bytes, 4096 in all, and stop below 2 GiB: 1
  // GiB gives 262144, while anything from 0x80000000 bytes gives 0x7FFFF.
  const auto clusters = [](uint64_t bytes) {
    return bytes >= 0x80000000ull ? 0x7FFFFu : uint32_t(bytes / 4096);
  };
  EXPECT_EQ(rd32(out), 8u);
  EXPECT_EQ(rd32(out + 4), 512u);
  EXPECT_EQ(rd32(out + 12), clusters(uint64_t(vfs.f_frsize) * vfs.f_blocks));
  // Free space may change between two queries, so it is only held against the total.
  EXPECT_LE(rd32(out + 8), rd32(out + 12));
  EXPECT_EQ(k("GetDiskFreeSpaceA", {0, 0, 0, out + 8, 0}), 1u) << "null root is C:";
  EXPECT_EQ(k("GetDiskFreeSpaceA", {str("Q:\\"), 0, 0, 0, 0}), 0u);
  EXPECT_EQ(hle_last_error(), 3u);
}

}  // namespace
}  // namespace k32test
