#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "dvh_temp_folder.h"
#include "lx_paths.h"
#include "dvh_settings.h"

namespace {

TEST(MakeDirs, CreatesParentsAndRefusesOverlongPaths) {
  TempFolder dir;
  const std::string path = dir / "a/b///";
  ASSERT_EQ(dvh_make_dirs(path.c_str()), 1);
  EXPECT_TRUE(dvh_fs_is_dir((dir / "a/b").c_str()));
  EXPECT_EQ(dvh_make_dirs(path.c_str()), 1) << "an existing folder is fine";
  EXPECT_EQ(dvh_make_dirs(""), 0);
  const std::string overlong = dir.path() + "/" + std::string(1024 - dir.path().size() - 1, 'n');
  ASSERT_EQ(overlong.size(), 1024u);
  EXPECT_EQ(dvh_make_dirs(overlong.c_str()), 0);
  dir.write("file", "x");
  EXPECT_EQ(dvh_make_dirs((dir / "file").c_str()), 0) << "an existing file is not a folder";
}

TEST(WriteProbe, UsesAUniqueNameAndNeverWritesThroughALink) {
  TempFolder dir;
  dir.write("victim", "keep me");
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / ".write_probe").c_str()), 0);
  EXPECT_EQ(dvh_port_folder_writable(dir.path().c_str()), 1);
  EXPECT_EQ(dir.read("victim"), "keep me");
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".write_probe", "victim"})) << "the probe was left behind";
  EXPECT_EQ(dvh_port_folder_writable((dir / "new/sub").c_str()), 1) << "the probe creates the folder";
  EXPECT_EQ(dvh_port_folder_writable((dir / "victim").c_str()), 0);
  EXPECT_EQ(dvh_port_folder_writable(""), 0);
}

TEST(FileOps, CopyNewNeverOverwrites) {
  TempFolder dir;
  dir.write("src", std::string(40000, 's'));
  dir.write("existing", "old");
  EXPECT_EQ(dvh_fs_copy_new((dir / "src").c_str(), (dir / "existing").c_str()), 0);
  EXPECT_EQ(dir.read("existing"), "old");
  ASSERT_EQ(dvh_fs_copy_new((dir / "src").c_str(), (dir / "copy").c_str()), 1);
  EXPECT_EQ(dir.read("copy"), std::string(40000, 's'));
  EXPECT_EQ(dvh_fs_copy_new((dir / "missing").c_str(), (dir / "never").c_str()), 0);
  EXPECT_FALSE(dir.exists("never")) << "a failed copy must remove its target";
}

TEST(FileOps, ReadAtAndReplaceAndMkdir) {
  TempFolder dir;
  dir.write("data", "0123456789");
  uint64_t size = 0;
  const dvh_fs_file_t file = dvh_fs_open_read((dir / "data").c_str(), &size);
  ASSERT_NE(file, 0u);
  EXPECT_EQ(size, 10u);
  char buf[4] = {};
  ASSERT_EQ(dvh_fs_read_at(file, 6, buf, 4), 1);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(dvh_fs_read_at(file, 8, buf, 4), 0) << "reading past the end must fail";
  dvh_fs_close(file);
  EXPECT_EQ(dvh_fs_open_read((dir / "missing").c_str(), &size), 0u);

  dir.write("tmp", "new");
  ASSERT_EQ(dvh_fs_replace((dir / "tmp").c_str(), (dir / "data").c_str()), 1);
  EXPECT_EQ(dir.read("data"), "new");
  EXPECT_FALSE(dir.exists("tmp"));

  EXPECT_EQ(dvh_fs_mkdir((dir / "d").c_str()), 1);
  EXPECT_EQ(dvh_fs_mkdir((dir / "d").c_str()), 1);
  EXPECT_EQ(dvh_fs_mkdir((dir / "data").c_str()), 0);
  EXPECT_EQ(dvh_fs_mkdir((dir / "x/y").c_str()), 0) << "parents are not created";
  ASSERT_EQ(::symlink("data", (dir / "link").c_str()), 0);
  EXPECT_EQ(dvh_fs_is_link((dir / "link").c_str()), 1);
  EXPECT_EQ(dvh_fs_is_link((dir / "data").c_str()), 0);
  EXPECT_EQ(dvh_fs_remove((dir / "link").c_str()), 1);
  EXPECT_EQ(dvh_fs_remove_dir((dir / "d").c_str()), 1);
}

// The game's opens never wait on what a path names: each refusal says what it met, and only
// what is not a regular file gets -2 (the game is told "access denied" for it).
TEST(FileOps, OpenRegularRefusesWhatIsNotAFileWithoutWaiting) {
  TempFolder dir;
  dir.write("data", "0123456789");
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    int flags;
    int result;  // 0: a descriptor
    int error;
    std::string why;
  } cases[] = {
      {dir / "data", O_RDONLY, 0, 0, ""},
      {dir / "data", O_RDWR, 0, 0, ""},
      {dir / "new", O_WRONLY | O_CREAT | O_EXCL, 0, 0, ""},
      {pipe, O_RDONLY, -2, EACCES, "is a named pipe"},
      {pipe, O_RDWR, -2, EACCES, "is a named pipe"},
      {pipe, O_WRONLY, -2, EACCES, "is a named pipe"},  // no reader: the open itself is refused
      {pipe, O_WRONLY | O_CREAT | O_TRUNC, -2, EACCES, "is a named pipe"},
      {dir.path(), O_RDONLY, -2, EACCES, "is a folder"},
      {dir.path(), O_WRONLY, -2, EACCES, "is a folder"},
      {"/dev/null", O_RDWR, -2, EACCES, "is a character device"},
      {dir / "missing", O_RDONLY, -1, ENOENT, std::strerror(ENOENT)},
      {dir / "data/under", O_RDONLY, -1, ENOTDIR, std::strerror(ENOTDIR)},
      {"", O_RDONLY, -1, ENOENT, "no path"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
    char why[128] = "unset";
    errno = 0;
    const int fd = dvh_open_file(c.path.c_str(), c.flags, 0600, why, sizeof why);
    EXPECT_EQ(why, c.why);
    if (c.result != 0) {
      EXPECT_EQ(fd, c.result);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    const int status = ::fcntl(fd, F_GETFL);
    EXPECT_EQ(status & O_NONBLOCK, 0) << "the descriptor blocks again";
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(status & O_ACCMODE, c.flags & O_ACCMODE);
    ::close(fd);
  }
  uint64_t size = 0;
  EXPECT_EQ(dvh_fs_open_read(pipe.c_str(), &size), 0u) << "the plain reader refuses it too";
  EXPECT_EQ(dvh_fs_open_read(dir.path().c_str(), &size), 0u);
}

TEST(FileOps, ListReportsFoldersAndSkipsDots) {
  TempFolder dir;
  dir.write("f", "");
  dvh_make_dirs((dir / "sub").c_str());
  std::set<std::pair<std::string, int>> seen;
  ASSERT_EQ(dvh_fs_list(
                dir.path().c_str(),
                [](const char *name, int is_dir, void *user) {
                  static_cast<std::set<std::pair<std::string, int>> *>(user)->insert({name, is_dir});
                },
                &seen),
            1);
  EXPECT_EQ(seen, (std::set<std::pair<std::string, int>>{{"f", 0}, {"sub", 1}}));
  EXPECT_EQ(dvh_fs_list((dir / "missing").c_str(), nullptr, nullptr), 0);
}

TEST(UserFiles, RuleAndCarry) {
  struct Case {
    const char *name;
    int user;
  } cases[] = {{"vozeva-registry.txt", 1},
               {"VOZEVA-REGISTRY.TXT", 1},
               {"SAVEGAME.001", 1},
               {"savegame.qck", 1},
               {"SAVEGAME", 0},
               {"registry.txt", 0}};
  for (const Case &c : cases) EXPECT_EQ(dvh_is_user_file(c.name), c.user) << c.name;

  TempFolder from, to;
  from.write("SAVEGAME.001", "save");
  from.write("savegame.002", "save2");
  from.write("other.txt", "no");
  to.write("savegame.002", "keep");
  static std::vector<std::string> notes;
  notes.clear();
  const std::string target = to / "deeper";
  EXPECT_EQ(dvh_carry_user_files(from.path().c_str(), to.path().c_str(),
                                 [](const char *text) { notes.push_back(text); }),
            1);
  EXPECT_EQ(to.read("SAVEGAME.001"), "save");
  EXPECT_EQ(to.read("savegame.002"), "keep");
  EXPECT_FALSE(to.exists("other.txt"));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(" copied to "), std::string::npos) << notes[0];
  EXPECT_EQ(dvh_carry_user_files((from / "missing").c_str(), target.c_str(), nullptr), 0);

  // A target path that does not fit is never cut short into another name.
  std::string deep = to.path();
  while (deep.size() < 1000) deep += "/" + std::string(99, 'd');
  deep.resize(1010);
  notes.clear();
  EXPECT_EQ(dvh_carry_user_files(from.path().c_str(), deep.c_str(),
                                 [](const char *text) { notes.push_back(text); }),
            -1);
  EXPECT_FALSE(std::filesystem::exists(to / std::string(99, 'd')))
      << "nothing was created for a name that does not fit";
  EXPECT_EQ(notes.size(), 2u);
}

}  // namespace
