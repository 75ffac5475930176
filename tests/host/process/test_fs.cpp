/*
 * Runs the host's file helpers against a real file system: each test fills a TempFolder of its
 * own, calls the helpers with paths inside it and then looks at what is left on disk. The helpers
 * answer 1 for done and 0 for refused; the reader's open gives a handle, with 0 for no file, and
 * the carry of user files has -1 for a name that does not fit. A refusal is checked together with
 * its side effects where there could be some, such as a leftover target or a changed file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "dvh_no_wait.h"
#include "dvh_temp_folder.h"
#include "lx_paths.h"

namespace {

TEST(MakeDirs, CreatesParentsAndRefusesOverlongPaths) {
  TempFolder dir;
  const std::string path = dir / "a/b///";
  ASSERT_EQ(dvh_make_dirs(path.c_str()), 1);
  EXPECT_TRUE(dvh_fs_is_dir((dir / "a/b").c_str()));
  EXPECT_EQ(dvh_make_dirs(path.c_str()), 1) << "an existing folder is fine";
  EXPECT_EQ(dvh_make_dirs(""), 0);
  // The filler makes up the rest after the folder name and one slash: a folder name of 30
  // characters gets 993 n's, and 30 + 1 + 993 = 1024.
  const std::string overlong = dir.path() + "/" + std::string(1024 - dir.path().size() - 1, 'n');
  ASSERT_EQ(overlong.size(), 1024u);
  EXPECT_EQ(dvh_make_dirs(overlong.c_str()), 0);
  dir.write("file", "x");
  EXPECT_EQ(dvh_make_dirs((dir / "file").c_str()), 0) << "an existing file is not a folder";
}

TEST(WriteProbe, UsesAUniqueNameAndNeverWritesThroughALink) {
  TempFolder dir;
  dir.write("victim", "keep me");
  // A probe that opened the fixed name .write_probe for writing would follow this link and change
  // victim. The read below would show it.
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (dir / ".write_probe").c_str()), 0);
  EXPECT_EQ(dvh_port_folder_writable(dir.path().c_str()), 1);
  EXPECT_EQ(dir.read("victim"), "keep me");
  std::set<std::string> names;
  // The whole listing is compared, so a leftover probe shows up under whatever name it was given.
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{".write_probe", "victim"})) << "the probe was left behind";
  EXPECT_EQ(dvh_port_folder_writable((dir / "new/sub").c_str()), 1) << "the probe creates the folder";
  // victim is a regular file, so it can be neither used nor created as a folder.
  EXPECT_EQ(dvh_port_folder_writable((dir / "victim").c_str()), 0);
  EXPECT_EQ(dvh_port_folder_writable(""), 0);
}

TEST(FileOps, CopyNewNeverOverwrites) {
  TempFolder dir;
  // 40000 bytes make a copy that works in smaller chunks go round its loop, and the full
  // comparison below catches a lost tail.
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
  // Offset 6 plus 4 bytes ends exactly at the size of 10, the last read that fits. Offset 8 plus 4
  // would end at 12, and the two bytes that do exist do not count as a success.
  ASSERT_EQ(dvh_fs_read_at(file, 6, buf, 4), 1);
  EXPECT_EQ(std::string(buf, 4), "6789");
  EXPECT_EQ(dvh_fs_read_at(file, 8, buf, 4), 0) << "reading past the end must fail";
  dvh_fs_close(file);
  EXPECT_EQ(dvh_fs_open_read((dir / "missing").c_str(), &size), 0u);

  dir.write("tmp", "new");
  // The target already exists here, and unlike the copy, a replace takes its place. The source
  // name is gone afterwards.
  ASSERT_EQ(dvh_fs_replace((dir / "tmp").c_str(), (dir / "data").c_str()), 1);
  EXPECT_EQ(dir.read("data"), "new");
  EXPECT_FALSE(dir.exists("tmp"));

  EXPECT_EQ(dvh_fs_mkdir((dir / "d").c_str()), 1);
  // An existing folder counts as success, so callers need not check first. An existing file of
  // that name does not, as the next call shows.
  EXPECT_EQ(dvh_fs_mkdir((dir / "d").c_str()), 1);
  EXPECT_EQ(dvh_fs_mkdir((dir / "data").c_str()), 0);
  EXPECT_EQ(dvh_fs_mkdir((dir / "x/y").c_str()), 0) << "parents are not created";
  // The link text is relative and resolves from the link's own folder, so it points at the data
  // file beside it. dvh_fs_is_link must judge the name itself and not the file it leads to.
  ASSERT_EQ(::symlink("data", (dir / "link").c_str()), 0);
  EXPECT_EQ(dvh_fs_is_link((dir / "link").c_str()), 1);
  EXPECT_EQ(dvh_fs_is_link((dir / "data").c_str()), 0);
  EXPECT_EQ(dvh_fs_remove((dir / "link").c_str()), 1);
  EXPECT_EQ(dvh_fs_remove_dir((dir / "d").c_str()), 1);
}

// The plain reader takes only a regular file, and never waits on a named pipe.
TEST(FileOps, OpenReadRefusesWhatIsNotAFileWithoutWaiting) {
  TempFolder dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  uint64_t size = 0;
  // Nobody opens this pipe for writing, so an ordinary blocking open for reading would hang the
  // test here.
  EXPECT_EQ(dvh_fs_open_read(pipe.c_str(), &size), 0u);
  EXPECT_EQ(dvh_fs_open_read(dir.path().c_str(), &size), 0u);
}

// A named pipe as the source of a copy, or as the file a replace syncs, is never waited on: the
// copy is refused and leaves no target, the replace still renames.
TEST(FileOps, CopyAndReplaceNeverWaitOnANamedPipe) {
  TempFolder dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Starting at -1 tells a call that stored no result from a refusal, which stores 0.
  int copied = -1;
  EXPECT_TRUE(returns_without_waiting(pipe, [&] {
    copied = dvh_fs_copy_new(pipe.c_str(), (dir / "copy").c_str());
  })) << "the copy waited on the named pipe";
  EXPECT_EQ(copied, 0);
  EXPECT_FALSE(dir.exists("copy")) << "a refused copy leaves no target";
  int replaced = -1;
  EXPECT_TRUE(returns_without_waiting(pipe, [&] {
    // The rename moves the pipe itself away from its old name, so the copy check has to come
    // first.
    replaced = dvh_fs_replace(pipe.c_str(), (dir / "moved").c_str());
  })) << "the replace waited on the named pipe";
  EXPECT_EQ(replaced, 1);
}

TEST(FileOps, ListReportsFoldersAndSkipsDots) {
  TempFolder dir;
  dir.write("f", "");
  dvh_make_dirs((dir / "sub").c_str());
  std::set<std::pair<std::string, int>> seen;
  // A lambda without captures converts to the plain function pointer a C interface takes, so the
  // set travels through the user pointer. Comparing the whole set afterwards also proves that "."
  // and ".." were not reported.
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
    // The expected answer of dvh_is_user_file. Upper and lower case are alike, SAVEGAME needs an
    // extension, and registry.txt without its prefix is no user file.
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
  // This name exists on both sides, so the carry must leave the target's text alone. With
  // other.txt not being a user file, SAVEGAME.001 is the one file copied and gives the one note.
  to.write("savegame.002", "keep");
  // This callback gets no user pointer, and a lambda without captures can reach only static data.
  // Static data outlives a run of the test, hence the clear.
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
  // The first 99-character level is enough to look at, since no deeper folder could exist without
  // it.
  EXPECT_FALSE(std::filesystem::exists(to / std::string(99, 'd')))
      << "nothing was created for a name that does not fit";
  EXPECT_EQ(notes.size(), 2u);
}

}  // namespace
