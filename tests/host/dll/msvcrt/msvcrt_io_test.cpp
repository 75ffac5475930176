// Descriptors on the virtual drives, the save gate's route, a level's missing terrain data, the
// standard streams and the guest-visible stdio records.
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "dvh_mounted_folder.h"
#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// Drives the file exports with guest paths and flags and checks the answers against the host files
// under root_ and the lines of the run log. The flags are the guest runtime's values, which differ
// from the host's O_ constants used for the redirections. The save tests plug in a small gate made
// of free functions that record their calls in namespace-level variables, and MsvcrtSave resets
// those before each test. Tests that take over a host descriptor put the saved one back before
// they look at the results.
enum : uint32_t {
  RDONLY = 0,
  WRONLY = 1,
  RDWR = 2,
  APPEND = 8,
  CREAT = 0x100,
  TRUNC = 0x200,
  EXCL = 0x400,
  BINARY = 0x8000,
};

size_t open_host_descriptors() {
  size_t n = 0;
  // The iterator holds a descriptor of its own while it counts, so the total is one too high each
  // time. Only differences between two calls are meaningful.
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.is_symlink();
  return n;
}

TEST_F(Msvcrt, DescriptorsReadWriteSeekAndClose) {
  const uint32_t name = str("D:\\Notes.txt");
  const uint32_t fd = call32("_open", {name, CREAT | TRUNC | WRONLY | BINARY, 0600});
  EXPECT_EQ(fd, 3u) << "the first descriptor is 3";
  const uint32_t data = str("0123456789");
  EXPECT_EQ(call32("_write", {fd, data, 10}), 10u);
  EXPECT_EQ(call32("_write", {fd, data, 0}), 0u);
  EXPECT_EQ(call32("_write", {fd, unreadable(), 4}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("_close", {fd}), 0u);
  EXPECT_EQ(host_file("d/Notes.txt"), "0123456789");

  // The file was created as Notes.txt; this open and the next use other spellings, so they also
  // check that names are found whatever their case.
  const uint32_t in = call32("_sopen", {str("d:\\NOTES.TXT"), RDONLY, 0x40, 0});
  EXPECT_EQ(in, 3u) << "a closed descriptor is reused";
  const uint32_t second = call32("_open", {str("D:\\notes.txt"), RDONLY, 0});
  EXPECT_EQ(second, 4u);
  const uint32_t buffer = zeros(16);
  EXPECT_EQ(call32("_read", {in, buffer, 4}), 4u);
  EXPECT_EQ(text(buffer), "0123");
  // The origin is 0 for the start, 1 for the current position and 2 for the end. After the 4 bytes
  // read above, +2 gives 6, and -3 from the end of 10 bytes gives 7. The unknown origin 7 counts
  // from the start and gives 5. The last seek would land before the start and fails, leaving the
  // position at 5 for the read below.
  struct Seek {
    int32_t offset;
    uint32_t origin, answer;
  } seeks[] = {{2, 1, 6}, {-3, 2, 7}, {1, 0, 1}, {5, 7, 5}, {-20, 0, 0xFFFFFFFF}};
  for (const Seek &s : seeks)
    EXPECT_EQ(call32("_lseek", {in, static_cast<uint32_t>(s.offset), s.origin}), s.answer)
        << s.offset << "/" << s.origin;
  EXPECT_EQ(call32("_read", {in, buffer, 16}), 5u) << "one host read from position 5";
  EXPECT_EQ(call32("_read", {in, buffer, 0}), 0u);
  EXPECT_EQ(call32("_read", {in, unreadable(), 4}), 0xFFFFFFFFu);
  // The answer is 0x4000 and not the 0x8000 just passed in.
  EXPECT_EQ(call32("_setmode", {in, 0x8000}), 0x4000u);
  EXPECT_EQ(call32("_close", {in}), 0u);
  EXPECT_EQ(call32("_close", {second}), 0u);

  // 64 and 70 lie beyond the highest descriptor, 63. 5 and 9 were not opened here, and 3 has just
  // been closed.
  struct Bad {
    const char *name;
    uint32_t fd;
  } bad[] = {{"_close", 64}, {"_close", 5}, {"_setmode", 9}, {"_read", 70}, {"_lseek", 3}};
  for (const Bad &b : bad) {
    // _read gets a good buffer, so the descriptor is the only thing that can make it fail. The
    // spare zeros do no harm to _close and _setmode, since the caller pops whatever it pushed.
    const uint32_t answer =
        std::string(b.name) == "_read" ? call32(b.name, {b.fd, buffer, 1}) : call32(b.name, {b.fd, 0, 0});
    EXPECT_EQ(answer, 0xFFFFFFFFu) << b.name << " " << b.fd;
  }
  EXPECT_EQ(call32("_open", {str("D:\\missing.txt"), RDONLY, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("_open", {0, RDONLY, 0}), 0xFFFFFFFFu);
  // The file exists by now, and CREAT with EXCL insists on making a new one.
  EXPECT_EQ(call32("_open", {str("D:\\Notes.txt"), CREAT | EXCL | WRONLY, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("_open", {str("Q:\\x.txt"), CREAT | WRONLY, 0}), 0xFFFFFFFFu) << "no such drive";

  const uint32_t more = call32("_open", {str("D:\\Notes.txt"), WRONLY | APPEND, 0});
  EXPECT_EQ(call32("_write", {more, str("ab"), 2}), 2u);
  call32("_close", {more});
  EXPECT_EQ(host_file("d/Notes.txt"), "0123456789ab");
}

// A named pipe or a folder in a file's place fails the open at once, whatever its flags, and the
// log says what was there; the pipe is left as it was.
TEST_F(Msvcrt, WhatIsNotARegularFileIsRefusedAtOnce) {
  // A plain host open of a pipe for reading waits until a writer appears, so a runtime that opened
  // first and looked afterwards would hang this test, not fail it.
  const std::string pipe = (root_ / "d" / "pipe.dat").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(root_ / "d" / "folder");
  // The casts give the braced list a single element type: a bare enumerator has the enum's type,
  // while two of them ORed together are already an integer.
  for (const uint32_t flags :
       {uint32_t(RDONLY), uint32_t(WRONLY), uint32_t(RDWR), WRONLY | APPEND, CREAT | WRONLY})
    EXPECT_EQ(call32("_open", {str("D:\\pipe.dat"), flags, 0}), 0xFFFFFFFFu) << flags;
  EXPECT_EQ(call32("_open", {str("D:\\folder"), RDONLY, 0}), 0xFFFFFFFFu);
  const std::string log = log_text();
  EXPECT_NE(log.find("[msvcrt] _open: " + pipe + " is a named pipe: not opened\n"), std::string::npos) << log;
  EXPECT_NE(log.find("/d/folder is a folder: not opened\n"), std::string::npos) << log;
  struct stat st;
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Msvcrt, FileCallsCanBeTraced) {
  hle_msvcrt_set_trace(1);
  const uint32_t fd = call32("_sopen", {str("D:\\t.txt"), CREAT | WRONLY, 0x40, 0600});
  call32("_close", {fd});
  // The unsupported 0x40 is passed among the flags of _open here, yet the warning expected below
  // carries the name _sopen. In the _sopen call above, 0x40 is the share argument and not a flag.
  call32("_open", {str("D:\\none.txt"), RDONLY | 0x40, 0});
  call32("remove", {str("D:\\t.txt")});
  // The fixture makes no trace call of its own, so the test switches tracing off again itself. The
  // open after this proves that it took effect.
  hle_msvcrt_set_trace(0);
  call32("_open", {str("D:\\quiet.txt"), RDONLY, 0});
  const std::string log = log_text();
  for (const char *line :
       {"[msvcrt] _sopen path D:\\t.txt, oflag 0x101, share 0x40: 3", "[msvcrt] _close fd 3",
        "[msvcrt] _open path D:\\none.txt, oflag 0x40: -1", "[msvcrt] remove path D:\\t.txt: 0",
        "[msvcrt] _sopen: open flags 0x40 are ignored (warned once)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("quiet"), std::string::npos) << "tracing is off again";
}

TEST_F(Msvcrt, StandardDescriptorsStayOpen) {
  // Closing a standard descriptor answers success but must not close it, as the write to the same
  // descriptor further down shows.
  EXPECT_EQ(call32("_close", {1}), 0u);
  EXPECT_EQ(call32("_setmode", {1, 0x4000}), 0x4000u);
  const uint32_t data = str("still here\n");
  uint32_t n = 0;
  // Flushed before the switch so that the test program's own buffered output does not land in
  // fd1.txt.
  std::fflush(nullptr);
  const int saved = ::dup(1);
  const int out = ::open((root_ / "fd1.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::close(out);
  n = call32("_write", {1, data, 11});
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(host_file("fd1.txt"), "still here\n");
}

TEST_F(Msvcrt, SixtyOneDescriptorsAtMost) {
  std::ofstream(root_ / "d" / "f.bin") << "x";
  const uint32_t name = str("D:\\f.bin");
  std::vector<uint32_t> fds;
  // Descriptors 0 to 2 are the standard ones, which leaves 3 to 63 for the game: 61 in all.
  for (int i = 0; i < 61; ++i) fds.push_back(call32("_open", {name, RDONLY, 0}));
  EXPECT_EQ(fds.front(), 3u);
  EXPECT_EQ(fds.back(), 63u);
  // Counted with the 61 files open, so the refused open must leave the number unchanged and the
  // shutdown must lower it by exactly 61.
  const size_t before = open_host_descriptors();
  EXPECT_EQ(call32("_open", {name, RDONLY, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(open_host_descriptors(), before) << "the host file of a refused open is closed";
  hle_shutdown();
  EXPECT_EQ(open_host_descriptors(), before - 61) << "the run's end closes what the game left open";
  // Started again because TearDown shuts the binding down once more.
  hle_init(layer_, 0x00400000, "C:\\dravholt.exe");
}

TEST_F(Msvcrt, CreatingAFileDropsTheCachedListing) {
  // This miss matters: it makes the layer list the folder before the file exists. If the create
  // left that listing in place, the last open, which spells the name in another case, would not
  // find save.dat.
  EXPECT_EQ(call32("_open", {str("D:\\SAVE.DAT"), RDONLY, 0}), 0xFFFFFFFFu) << "D:\\ is listed now";
  const uint32_t fd = call32("_open", {str("D:\\save.dat"), CREAT | WRONLY, 0});
  ASSERT_NE(fd, 0xFFFFFFFFu);
  call32("_close", {fd});
  const uint32_t again = call32("_open", {str("D:\\SAVE.DAT"), RDONLY, 0});
  EXPECT_NE(again, 0xFFFFFFFFu) << "the new file is seen under any case";
  call32("_close", {again});
}

// An overlay that has no file to offer. Setting it is still enough to put the folder under a
// level.
int serve_nothing(const char *, char *, size_t) {
  return 0;
}

// The overlay callback has no context argument, so the test hands over the host path through this
// variable and must fill it before the open.
std::string s_served_file;
// The path arrives relative to the overlaid folder, hence "level.dat" without DATA. Returning 1
// means out holds the host file to use, 0 that the overlay does not have it.
int serve_package(const char *path, char *out, size_t capacity) {
  if (std::string(path) != "level.dat") return 0;
  std::snprintf(out, capacity, "%s", s_served_file.c_str());
  return 1;
}

TEST_F(Msvcrt, ReadsGoThroughALevelsOverlay) {
  s_served_file = (root_ / "package.dat").string();
  std::ofstream(s_served_file) << "from the package";
  // A file of the same name is installed as well, so the bytes read show which of the two was
  // chosen.
  std::ofstream(root_ / "c" / "DATA" / "level.dat") << "installed";
  dvh_vpath_set_overlay(layer_, 'C', "DATA", serve_package);
  const uint32_t fd = call32("_open", {str("C:\\DATA\\level.dat"), RDONLY | BINARY, 0});
  const uint32_t buffer = zeros(32);
  // Asking for 31 of the 32 zeroed bytes leaves a terminator for text(). The package's file has
  // 16.
  EXPECT_EQ(call32("_read", {fd, buffer, 31}), 16u);
  EXPECT_EQ(text(buffer), "from the package");
  call32("_close", {fd});
  dvh_vpath_set_overlay(layer_, 'C', "DATA", nullptr);
}

TEST_F(Msvcrt, WritesUnderALevelOverlayAreRefused) {
  dvh_vpath_set_overlay(layer_, 'C', "DATA", serve_nothing);
  // The overlay serves nothing under this name, so the refusal comes from the folder being
  // overlaid and not from a file already there.
  EXPECT_EQ(call32("_open", {str("C:\\DATA\\new.txt"), CREAT | WRONLY, 0}), 0xFFFFFFFFu);
  EXPECT_FALSE(std::filesystem::exists(root_ / "c" / "DATA" / "new.txt"));
  dvh_vpath_set_overlay(layer_, 'C', "DATA", nullptr);
}

// A save gate of the test: guards SAVEGAME.* files; refuses while s_refuse is set.
bool s_refuse = false;
std::vector<std::string> s_created;
// Decides at open whether a file is guarded. 0 lets it be written directly; 1 sends the writes to
// the temporary, whose name is the target's host path plus "~save.tmp".
int gate_begin(const char *target, char *temporary, size_t capacity) {
  if (!std::strstr(target, "SAVEGAME.")) return 0;
  std::snprintf(temporary, capacity, "%s~save.tmp", target);
  return 1;
}
// Runs when the temporary is complete and answers 1 only if it was moved over the target. Both
// refusals delete the temporary and give a reason for the log line. The rename replaces the old
// save in one step, so the target is not seen half written.
int gate_end(const char *target, const char *temporary, char *reason, size_t capacity) {
  if (s_refuse) {
    std::snprintf(reason, capacity, "its trailer is damaged");
    std::remove(temporary);
    return 0;
  }
  // As the game's gate does, a folder in the slot is named rather than left to the rename.
  if (std::filesystem::is_directory(target)) {
    std::snprintf(reason, capacity, "a folder stands in its place, not a save");
    std::remove(temporary);
    return 0;
  }
  return std::rename(temporary, target) == 0;
}
// The gate's spare names: "<temporary>.N".
int gate_spare(const char *temporary, unsigned n, char *out, size_t capacity) {
  // snprintf returns the length the whole name needs, so a name cut to fit is reported as 0
  // instead of being used.
  const int length = std::snprintf(out, capacity, "%s.%u", temporary, n);
  return length >= 0 && size_t(length) < capacity;
}
// Holds host paths of the targets, unlike s_created and s_finished, which hold the paths as the
// game wrote them.
std::vector<std::string> s_not_made;
void note_not_made(const char *target) {
  s_not_made.push_back(target);
}
void note_created(const char *guest_path) {
  s_created.push_back(guest_path);
}
std::vector<std::string> s_finished;
void note_finished(const char *guest_path, int32_t kept) {
  s_finished.push_back(std::string(guest_path) + (kept ? " kept" : " dropped"));
}

class MsvcrtSave : public Msvcrt {
 protected:
  void SetUp() override {
    // The base has to run first: it installs its own services, and installing replaces the whole
    // set, so the gate must come after it.
    Msvcrt::SetUp();
    s_refuse = false;
    s_created.clear();
    s_finished.clear();
    s_not_made.clear();
    msvcrt_services_t services = {};
    services.save_begin = gate_begin;
    services.save_end = gate_end;
    services.save_spare = gate_spare;
    services.save_not_made = note_not_made;
    services.file_created = note_created;
    services.file_finished = note_finished;
    install(services);
    // The previous save that most of these tests expect to survive or to be replaced.
    std::ofstream(root_ / "d" / "SAVEGAME.001") << "old";
  }
  uint32_t open_save() {
    // Creating and truncating for writing is the combination that takes the gate's route.
    return call32("_sopen", {str("D:\\SAVEGAME.001"), CREAT | TRUNC | WRONLY | BINARY, 0x20, 0600});
  }
};

TEST_F(MsvcrtSave, ASaveIsWrittenToTheTemporaryAndPlacedAtClose) {
  // The temporary has no permission bit the save it replaces lacks: a private save stays private.
  ASSERT_EQ(::chmod((root_ / "d" / "SAVEGAME.001").c_str(), 0600), 0);
  const uint32_t fd = open_save();
  ASSERT_NE(fd, 0xFFFFFFFFu);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "d" / "SAVEGAME.001~save.tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
  EXPECT_EQ(s_created, (std::vector<std::string>{"D:\\SAVEGAME.001"}));
  EXPECT_EQ(call32("_write", {fd, str("new"), 3}), 3u);
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "old") << "the target is untouched until _close";
  EXPECT_EQ(host_file("d/SAVEGAME.001~save.tmp"), "new");
  // A second create-and-truncate meanwhile writes its file directly.
  const uint32_t other = call32("_open", {str("D:\\SAVEGAME.002"), CREAT | TRUNC | WRONLY, 0});
  // SAVEGAME.002 matches the gate's pattern too. It goes directly to its file only because the
  // first save is still open: one save at a time uses the temporary.
  call32("_write", {other, str("direct"), 6});
  call32("_close", {other});
  EXPECT_EQ(host_file("d/SAVEGAME.002"), "direct");
  EXPECT_EQ(call32("_close", {fd}), 0u);
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "new");
  EXPECT_FALSE(std::filesystem::exists(root_ / "d" / "SAVEGAME.001~save.tmp"));
  const uint32_t reread = call32("_open", {str("D:\\savegame.001"), RDONLY, 0});
  EXPECT_NE(reread, 0xFFFFFFFFu);
  call32("_close", {reread});
  // The order is that of the closes, not of the opens. 002 was closed while 001 was still being
  // written.
  EXPECT_EQ(s_finished, (std::vector<std::string>{"D:\\SAVEGAME.002 kept", "D:\\SAVEGAME.001 kept"}))
      << "each created file is told at its close, a read-only one is not";
}

TEST_F(MsvcrtSave, ARefusedSaveKeepsThePreviousOne) {
  s_refuse = true;
  const uint32_t fd = open_save();
  call32("_write", {fd, str("bad"), 3});
  // The game is told that the close succeeded although the save was refused. The refusal shows
  // only in the log and in the finished service.
  EXPECT_EQ(call32("_close", {fd}), 0u);
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "old");
  const std::string expected = "[save] " + (root_ / "d" / "SAVEGAME.001").string() +
                               " was not saved, the previous one was kept: its trailer is damaged";
  EXPECT_NE(log_text().find(expected), std::string::npos) << log_text();
  EXPECT_EQ(s_finished, (std::vector<std::string>{"D:\\SAVEGAME.001 dropped"}));
  // With no save under that name, the line says so.
  std::filesystem::remove(root_ / "d" / "SAVEGAME.001");
  const uint32_t first = open_save();
  call32("_write", {first, str("bad"), 3});
  call32("_close", {first});
  EXPECT_FALSE(std::filesystem::exists(root_ / "d" / "SAVEGAME.001"));
  EXPECT_NE(
      log_text().find(" was not saved, there was no earlier save under that name: its trailer is damaged"),
      std::string::npos)
      << log_text();
}

// A folder in the slot is no previous save: the line says only that the save was not made and why.
TEST_F(MsvcrtSave, ASaveOverAFolderSaysTheFolderStandsThere) {
  std::filesystem::remove(root_ / "d" / "SAVEGAME.001");
  std::filesystem::create_directory(root_ / "d" / "SAVEGAME.001");
  const uint32_t fd = open_save();
  // The open itself succeeds, because the writes go to the temporary. The folder is only met when
  // gate_end tries to place the save.
  ASSERT_NE(fd, 0xFFFFFFFFu);
  call32("_write", {fd, str("new"), 3});
  call32("_close", {fd});
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "d" / "SAVEGAME.001"));
  const std::string expected = "[save] " + (root_ / "d" / "SAVEGAME.001").string() +
                               " was not saved: a folder stands in its place, not a save\n";
  EXPECT_NE(log_text().find(expected), std::string::npos) << log_text();
  EXPECT_EQ(log_text().find("previous one"), std::string::npos) << log_text();
  EXPECT_EQ(s_finished, (std::vector<std::string>{"D:\\SAVEGAME.001 dropped"}));
}

// A stale temporary of a run that died is replaced. Anything else at the temporary's name (a
// folder, a link, a pipe) is named and left as it is, and the save is written beside it, every
// save after it as well.
TEST_F(MsvcrtSave, WhatStandsAtTheTemporaryIsLeftAndTheSaveWrittenBesideIt) {
  const std::filesystem::path temp = root_ / "d" / "SAVEGAME.001~save.tmp";
  std::ofstream(root_ / "outside.txt") << "keep";
  // plant puts something at the temporary's name and stands checks it after the save. For the
  // stale file, stands means that the name is free again. The link to outside.txt would show a
  // write that followed it, and the link to "nowhere" is one that an existence check following
  // links would miss.
  const struct {
    const char *what;  // null: a stale regular file, replaced
    std::function<void()> plant;
    std::function<bool()> stands;
  } cases[] = {
      {nullptr, [&] { std::ofstream(temp) << "stale"; }, [&] { return !std::filesystem::exists(temp); }},
      {"a folder",
       [&] {
         std::filesystem::create_directory(temp);
         std::ofstream(temp / "inside") << "x";
       },
       [&] {
         return std::filesystem::is_directory(temp) && host_file("d/SAVEGAME.001~save.tmp/inside") == "x";
       }},
      {"a symbolic link", [&] { std::filesystem::create_symlink(root_ / "outside.txt", temp); },
       [&] {
         return std::filesystem::read_symlink(temp) == root_ / "outside.txt" &&
                host_file("outside.txt") == "keep";
       }},
      {"a symbolic link", [&] { std::filesystem::create_symlink("nowhere", temp); },
       [&] { return std::filesystem::read_symlink(temp) == "nowhere"; }},
      {"a named pipe", [&] { ::mkfifo(temp.c_str(), 0600); },
       [&] { return std::filesystem::is_fifo(std::filesystem::symlink_status(temp)); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what ? c.what : "a stale file");
    std::filesystem::remove_all(temp);
    c.plant();
    // The second save meets the same obstacle as the first, so it must find the spare name free
    // again and say its line again.
    for (const char *text : {"new", "newer"}) {
      // The log grows through the whole test, so only the text added after this point belongs to
      // the current save.
      const size_t log_before = log_text().size();
      const uint32_t fd = open_save();
      ASSERT_NE(fd, 0xFFFFFFFFu);
      call32("_write", {fd, str(text), uint32_t(std::strlen(text))});
      EXPECT_EQ(call32("_close", {fd}), 0u);
      EXPECT_EQ(host_file("d/SAVEGAME.001"), text);
      EXPECT_TRUE(c.stands()) << "what stood there stays as it was";
      EXPECT_FALSE(std::filesystem::exists(temp.string() + ".0")) << "the spare went with the rename";
      const std::string said = log_text().substr(log_before);
      // Spare names are tried from number 0, so the first one ends in ".0".
      const std::string line = "] [save] " + temp.string() + " is " + (c.what ? c.what : "") +
                               ", not a save's temporary: it is left as it is and the save is written to " +
                               temp.string() + ".0\n";
      if (c.what) {
        EXPECT_NE(said.find(line), std::string::npos) << said;
        // Searches again from just behind the first "[save]", so a second line from the same save
        // would be found.
        EXPECT_EQ(said.find("[save]", said.find("[save]") + 1), std::string::npos) << "one line: " << said;
      } else {
        EXPECT_EQ(said.find("[save]"), std::string::npos) << said;
      }
    }
  }
  EXPECT_TRUE(s_not_made.empty());
}

// A save for which no temporary can be made (the folder turned read-only, the game's descriptors
// all taken, no spare name beside what stands at the temporary) is not made: the line names the
// save and the cause, the gate is told, the game's open fails and the previous save stays.
TEST_F(MsvcrtSave, ASaveWithoutATemporaryIsSaidAndTold) {
  const std::string slot = (root_ / "d" / "SAVEGAME.001").string(), temp = slot + "~save.tmp";
  const std::string kept = "[save] " + slot + " was not saved, the previous one was kept: ";
  // Descriptors: every one the game may hold is taken.
  std::vector<uint32_t> held;
  // 64 is only an upper bound for the loop, which ends at the first refusal. Reading the save
  // itself creates no file, so s_finished stays empty.
  for (int i = 0; i < 64; ++i) {
    const uint32_t fd = call32("_open", {str("D:\\SAVEGAME.001"), RDONLY, 0});
    if (fd == 0xFFFFFFFFu) break;
    held.push_back(fd);
  }
  // The three standard descriptors count towards MSVCRT_MAX_FDS, so the game can hold that many
  // less 3.
  ASSERT_EQ(held.size(), size_t(MSVCRT_MAX_FDS - 3));
  EXPECT_EQ(open_save(), 0xFFFFFFFFu);
  for (uint32_t fd : held) call32("_close", {fd});
  EXPECT_NE(log_text().find(kept + "the game holds no descriptor free for it\n"), std::string::npos)
      << log_text();
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_EQ(s_not_made, std::vector<std::string>{slot});
  // A folder at the temporary and no spare name that fits.
  s_not_made.clear();
  std::filesystem::create_directory(temp);
  // The install below replaces the whole set of services. file_created and file_finished are left
  // out, so nothing in this part adds to their lists.
  msvcrt_services_t services = {};
  services.save_begin = gate_begin;
  services.save_end = gate_end;
  // Leaves a usable-looking name in out but answers 0. The save must go by the answer and fail as
  // a name that is too long, without trying "/cut".
  services.save_spare = [](const char *, unsigned, char *out, size_t capacity) {
    std::snprintf(out, capacity, "%s", "/cut");  // what a name that did not fit leaves
    return 0;
  };
  services.save_not_made = note_not_made;
  install(services);
  EXPECT_EQ(open_save(), 0xFFFFFFFFu);
  EXPECT_NE(log_text().find("[save] " + temp + " is a folder, not a save's temporary: it is left as it is\n"),
            std::string::npos)
      << log_text();
  EXPECT_NE(log_text().find(kept + "its temporary " + temp +
                            " cannot be made: " + std::strerror(ENAMETOOLONG) + "\n"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(s_not_made, std::vector<std::string>{slot});
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  std::filesystem::remove(temp);
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "old");
  EXPECT_TRUE(s_finished.empty()) << "no file was created";
}

// The same for a saves folder that turned read-only, with a stale temporary in it or without,
// and a folder at the temporary's name: the line names the temporary the save tried last.
TEST_F(MsvcrtSave, ASaveIntoAReadOnlyFolderIsSaidAndTold) {
  const std::string slot = (root_ / "d" / "SAVEGAME.001").string(), temp = slot + "~save.tmp";
  const std::string cause = std::strerror(EROFS);
  // tried is the temporary that the log line must name. It is the plain one unless a folder
  // occupies it, in which case the save has moved on to the spare ".0" before failing.
  const struct {
    const char *what;
    std::function<void()> plant;
    std::string tried;
  } cases[] = {{"nothing", [] {}, temp},
               {"a stale file", [&] { std::ofstream(temp) << "stale"; }, temp},
               {"a folder", [&] { std::filesystem::create_directory(temp); }, temp + ".0"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(temp);
    const size_t log_before = log_text().size();
    std::string child_log;
    const int result = dvh_run_on_mounted_folder((root_ / "d").string(), DvhMount::kReadOnly, c.plant,
                                                 [&] {
                                                   // Each failed check has its own number, which comes
                                                   // back as result and is explained in the message of
                                                   // the expectation below.
                                                   if (open_save() != 0xFFFFFFFFu) return 1;
                                                   if (s_not_made != std::vector<std::string>{slot}) return 2;
                                                   return host_file("d/SAVEGAME.001") == "old" ? 0 : 3;
                                                 },
                                                 child_log);
    // 99 means that the mount could not be made here, so the test is skipped and not failed.
    if (result == 99) GTEST_SKIP() << kNoMount;
    EXPECT_EQ(result, 0) << "1: the open answered, 2: the gate was not told, 3: the save changed";
    const std::string said = log_text().substr(log_before);
    EXPECT_NE(said.find("[save] " + slot + " was not saved, the previous one was kept: its temporary " +
                        c.tried + " cannot be made: " + cause + "\n"),
              std::string::npos)
        << said;
  }
}

// A temporary that gets the host's descriptor 0 (a program started with standard input closed)
// is a temporary like any other: the save is made and nothing is said.
TEST_F(MsvcrtSave, ATemporaryOnDescriptorZeroIsASave) {
  const int input = ::dup(0);  // -1 when it is closed already
  ::close(0);
  // The host gives a new file the lowest free descriptor. With 0 just closed, the temporary gets
  // 0, a number that a check for "greater than zero" would take for a failure.
  const uint32_t fd = open_save();
  struct stat st {};
  // Must be asked while the save is open, since descriptor 0 is free again after the close.
  const bool on_zero = ::fstat(0, &st) == 0 && S_ISREG(st.st_mode);
  // Tested with an if and asserted only further down: a failed ASSERT returns at once and would
  // leave the test program without its standard input.
  if (fd != 0xFFFFFFFFu) {
    call32("_write", {fd, str("new"), 3});
    call32("_close", {fd});
  }
  if (input >= 0) {
    ::dup2(input, 0);
    ::close(input);
  }
  ASSERT_NE(fd, 0xFFFFFFFFu);
  EXPECT_TRUE(on_zero) << "the temporary took descriptor 0";
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "new");
  EXPECT_TRUE(s_not_made.empty());
  EXPECT_EQ(log_text().find("[save]"), std::string::npos) << log_text();
}

TEST_F(MsvcrtSave, AnUnfinishedSaveIsDroppedAtTheRunsEnd) {
  const uint32_t fd = open_save();
  call32("_write", {fd, str("half"), 4});
  // Ends the run with the save still open. The half-written text must not replace the old save, so
  // the temporary is removed and the file reported as dropped.
  hle_shutdown();
  EXPECT_EQ(host_file("d/SAVEGAME.001"), "old");
  EXPECT_FALSE(std::filesystem::exists(root_ / "d" / "SAVEGAME.001~save.tmp"));
  EXPECT_EQ(s_finished, (std::vector<std::string>{"D:\\SAVEGAME.001 dropped"}));
  // TearDown calls hle_shutdown again, so the binding is brought back up first.
  hle_init(layer_, 0x00400000, "C:\\dravholt.exe");
}

int level_on() {
  return 1;
}
// Matches by part of the path, so OTHER.RAW below is an ordinary missing file and TERRAIN.RAW is
// one the level cannot do without.
int needs_terrain(const char *path) {
  return std::strstr(path, "TERRAIN.RAW") != nullptr;
}
const char *scene() {
  return "levels/fjord.scn";
}
const char *package() {
  return "fjord-pack";
}

TEST_F(Msvcrt, MissingTerrainOfALevelEndsTheRun) {
  msvcrt_services_t services = {};
  services.level_active = level_on;
  services.level_world_needs = needs_terrain;
  services.level_scene = scene;
  services.level_package = package;
  install(services);
  EXPECT_EQ(call32("_open", {str("C:\\DATA\\OTHER.RAW"), RDONLY, 0}), 0xFFFFFFFFu);
  EXPECT_TRUE(s_exit_codes.empty()) << "another missing file is an ordinary failure";
  // The recorder returns instead of ending the process, so the open carries on and still has to
  // answer with a failure.
  EXPECT_EQ(call32("_open", {str("C:\\DATA\\TERRAIN.RAW"), RDONLY, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(s_exit_codes, (std::vector<uint32_t>{6}));
  EXPECT_NE(
      log_text().find("[custom-level] levels/fjord.scn of fjord-pack cannot be played: its terrain data "
                      "C:\\DATA\\TERRAIN.RAW is neither in the package nor in the installed game, and the "
                      "engine has no world without it"),
      std::string::npos)
      << log_text();
}

TEST_F(Msvcrt, TheStdioRecordsTheGameReads) {
  const uint32_t iob = hle_msvcrt_data("_iob");
  // Records are 32 bytes apart. The word at +12 holds the flags, the one at +16 the descriptor,
  // and the first word is null. Standard error, at 64, has flags 6 where standard output has 2.
  struct Record {
    uint32_t offset, flag, file;
  } records[] = {{0, 1, 0}, {32, 2, 1}, {64, 6, 2}};
  for (const Record &r : records) {
    EXPECT_EQ(read32(iob + r.offset + 12), r.flag) << r.offset;
    EXPECT_EQ(read32(iob + r.offset + 16), r.file) << r.offset;
    EXPECT_EQ(read32(iob + r.offset), 0u) << r.offset;
  }
  const uint32_t pioinfo = hle_msvcrt_data("__pioinfo");
  // The first word of the table leads to a block of 32 entries of 8 bytes, the handle first and a
  // flag byte at +4. The second word is 0, so there is no further block. Only entries 0 to 2 are
  // in use; the others have handle -1 and flag 0.
  const uint32_t block = read32(pioinfo);
  EXPECT_EQ(read32(pioinfo + 4), 0u);
  for (uint32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(read32(block + 8 * i), i < 3 ? i : 0xFFFFFFFFu) << i;
    EXPECT_EQ(*static_cast<uint8_t *>(gm_ptr(block + 8 * i + 4, 1)), i < 3 ? 0x41 : 0) << i;
  }
  EXPECT_EQ(read32(hle_msvcrt_data("__badioinfo")), 0xFFFFFFFFu);
}

TEST_F(Msvcrt, StreamCallsWorkOnlyOnTheStandardStreams) {
  const uint32_t iob = hle_msvcrt_data("_iob");
  // An address inside the first record, not at its start: a stream is recognised by its exact
  // address.
  const uint32_t unknown = iob + 8;
  const uint32_t buffer = zeros(16);
  EXPECT_EQ(call32("fwrite", {buffer, 1, 4, unknown}), 0u);
  EXPECT_EQ(call32("fread", {buffer, 1, 4, unknown}), 0u);
  EXPECT_EQ(call32("fseek", {unknown, 0, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("ftell", {unknown}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("fgetc", {unknown}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("fputc", {'x', unknown}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("fflush", {unknown}), 0xFFFFFFFFu);
  EXPECT_EQ(call32("fflush", {0}), 0u) << "null flushes every stream";
  EXPECT_EQ(call32("fwrite", {buffer, 0, 4, iob + 32}), 0u) << "nothing to write";
  EXPECT_EQ(call32("fread", {unreadable(), 1, 4, iob}), 0u);

  std::fflush(nullptr);
  const int saved = ::dup(1);
  const int out = ::open((root_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(out, 1);
  ::close(out);
  // Three items of 2 bytes: the answer counts items, so it is 3 although 6 bytes are written.
  const uint32_t written = call32("fwrite", {str("abcdef"), 2, 3, iob + 32});
  // Only the low byte of the argument is written and returned, so 0x15A comes back as 0x5A, 'Z'.
  const uint32_t put_c = call32("fputc", {0x100 + 'Z', iob + 32});
  // Has to happen before descriptor 1 is restored, or text still buffered would miss stdout.txt.
  EXPECT_EQ(call32("fflush", {iob + 32}), 0u);
  ::dup2(saved, 1);
  ::close(saved);
  EXPECT_EQ(written, 3u) << "the item count";
  EXPECT_EQ(put_c, uint32_t('Z'));
  EXPECT_EQ(host_file("stdout.txt"), "abcdefZ");
}

}  // namespace
}  // namespace msvcrt_test
