#include "path_safety.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dvh_child_limits.h"
#include "temp_files.h"

namespace fs = std::filesystem;
using namespace dvh::file;

namespace {

struct NormalCase {
  std::string input;
  bool ok;
  std::string expected;  // the normal form, or the error message
};

using zel_test::TempDir;

void Touch(const fs::path &p) {
  std::ofstream(p) << "x";
}

}  // namespace

TEST(ZelPathSafety, NormalizeTable) {
  const std::string seg255(255, 'a');
  const std::string seg256(256, 'a');
  // 1024 bytes: three segments of 255, one of 254, a one-byte tail and the separators.
  std::string path1024 = seg255 + "/" + seg255 + "/" + seg255 + "/" + std::string(254, 'b') + "/c";
  ASSERT_EQ(path1024.size(), 1024u);
  std::string path1025 = path1024 + "d";
  const NormalCase cases[] = {
      {"a\\b/c/", true, "a/b/c"},
      {"./a/./b", true, "a/b"},
      {"Data/Levels", true, "Data/Levels"},
      {"a/.", false, "empty path segment"},
      {".", false, "empty path segment"},
      {"a//b", false, "empty path segment"},
      {"a/../b", false, "path traversal"},
      {"..", false, "path traversal"},
      {"a\\..\\b", false, "path traversal"},
      {"/etc/passwd", false, "absolute path"},
      {"\\share", false, "absolute path"},
      {"C:game", false, "drive-qualified path"},
      {"1:", false, "drive-qualified path"},
      {"ab:c", false, "invalid character in path"},
      {"", false, "empty path"},
      {"a///", true, "a"},
      {path1024, true, path1024},
      {path1025, false, "path too long"},
      {path1024 + "///", true, path1024},
      {seg255, true, seg255},
      {seg256, false, "path segment too long"},
      {"CON", false, "reserved path name"},
      {"x/con.txt", false, "reserved path name"},
      {"Nul.tar.gz", false, "reserved path name"},
      {"LPT9", false, "reserved path name"},
      {"com0", true, "com0"},
      {"lpt10", true, "lpt10"},
      {"console", true, "console"},
      {".con", true, ".con"},
      {"a./b", false, "invalid path segment ending"},
      {"a /b", false, "invalid path segment ending"},
      {"...", false, "invalid path segment ending"},
      {"a\tb", false, "invalid character in path"},
      {"a?b", false, "invalid character in path"},
      {std::string("a\0b", 3), false, "invalid character in path"},
      {"a\x7f"
       "b",
       true,
       "a\x7f"
       "b"},
      {"caf\xc3\xa9/\xff", true, "caf\xc3\xa9/\xff"},
  };
  for (const NormalCase &c : cases) {
    std::string out;
    std::string error = "untouched";
    bool ok = NormalizeRelativePath(c.input, out, &error);
    EXPECT_EQ(ok, c.ok) << "input '" << c.input << "' gave '" << out << "' / " << error;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << "input '" << c.input << "'";
      EXPECT_EQ(error, "untouched") << "a success must leave the error alone";
    } else {
      EXPECT_EQ(error, c.expected) << "input '" << c.input << "'";
    }
    EXPECT_EQ(IsSafeRelativePath(c.input, nullptr), c.ok) << "input '" << c.input << "'";
  }
}

TEST(ZelPathSafety, ProtectedTable) {
  const std::pair<const char *, bool> cases[] = {
      {"Logs/readme.txt", true},
      {"x/SAVES/y", true},
      {"game.install-1/a", true},
      {"DravenHolt.INI", true},
      {"sub/dravenholt.ini", true},
      {"movie.SMK", true},
      {"pack.tar.gz", true},
      {".ini", true},
      {"a\\versions\\b", true},
      {"user_data.migrating", true},
      {"mylogs/a.txt", false},
      {"game.installer", false},
      {"dir.zip/file", false},
      {"readme.txt", false},
      {"", false},
      {"bin/app.AppImage", true},
      {"lib/app.so", false},
  };
  for (const auto &[text, expected] : cases) {
    EXPECT_EQ(IsProtectedRelativePath(text), expected) << "text '" << text << "'";
  }
}

TEST(ZelPathSafety, PathIsWithin) {
  TempDir dir("zel-path-test");
  fs::path root = dir.path() / "root";
  fs::create_directories(root / "inner");
  fs::create_directories(dir.path() / "outside");
  fs::create_symlink(dir.path() / "outside", root / "escape");
  fs::create_directories(dir.path() / "rootx");

  EXPECT_TRUE(PathIsWithin(root, root));
  EXPECT_TRUE(PathIsWithin(root / "inner", root));
  EXPECT_TRUE(PathIsWithin(root / "inner" / "missing" / "file", root));
  EXPECT_TRUE(PathIsWithin(root / "inner" / ".." / "inner", root));
  EXPECT_FALSE(PathIsWithin(root / "escape" / "file", root)) << "a link out of the root";
  EXPECT_FALSE(PathIsWithin(root / ".." / "outside", root));
  EXPECT_FALSE(PathIsWithin(dir.path() / "rootx", root)) << "a prefix of a name is no parent";
  EXPECT_FALSE(PathIsWithin(dir.path(), root));
}

TEST(ZelPathSafety, HasReparseAncestor) {
  TempDir dir("zel-path-test");
  fs::path root = dir.path() / "root";
  fs::create_directories(root / "a" / "b");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_symlink(dir.path() / "elsewhere", root / "link");
  Touch(root / "a" / "file");

  EXPECT_FALSE(HasReparseAncestor(root / "a" / "b" / "c.txt", root));
  EXPECT_FALSE(HasReparseAncestor(root / "missing" / "deeper" / "x", root)) << "missing folders";
  EXPECT_TRUE(HasReparseAncestor(root / "link" / "x", root)) << "a linked folder on the way";
  EXPECT_FALSE(HasReparseAncestor(root / "link", root)) << "the final element is not examined";
  EXPECT_TRUE(HasReparseAncestor(dir.path() / "elsewhere" / "x", root)) << "lexically outside";
  EXPECT_TRUE(HasReparseAncestor(fs::path("rel/x"), root)) << "relative under absolute";
  EXPECT_TRUE(HasReparseAncestor(root / ".." / "x", root));
}

TEST(ZelPathSafety, IsRegularFileAndZipAttributes) {
  TempDir dir("zel-path-test");
  Touch(dir.path() / "f");
  fs::create_symlink(dir.path() / "f", dir.path() / "l");
  EXPECT_TRUE(IsRegularFile(dir.path() / "f"));
  EXPECT_FALSE(IsRegularFile(dir.path() / "l")) << "a link to a file is not a file";
  EXPECT_FALSE(IsRegularFile(dir.path()));
  EXPECT_FALSE(IsRegularFile(dir.path() / "missing"));

  const std::pair<std::uint32_t, bool> attrs[] = {
      {0xA1FF0000u, true},   // lrwxrwxrwx
      {0xAFFFFFFFu, true},   // the low bits do not matter
      {0x81A40000u, false},  // -rw-r--r--
      {0x41ED0010u, false},  // drwxr-xr-x
      {0x00000020u, false},  // written on Windows: archive bit only
  };
  for (auto [value, expected] : attrs) {
    EXPECT_EQ(IsSymlinkZipEntry(value), expected) << std::hex << value;
  }
}

TEST(ZelPathSafety, Utf8RoundTrip) {
  std::string text = "dir/caf\xc3\xa9/\xfe\xff";
  EXPECT_EQ(Utf8Path(PathFromUtf8(text)), text);
}

TEST(ZelPathSafety, OpenBeneathCreatesAndRefusesLinks) {
  TempDir dir("zel-path-test");
  fs::path root = dir.path() / "root";
  fs::create_directories(root);
  fs::create_directories(dir.path() / "outside");

  std::string error;
  int fd = OpenFileBeneath(root, "a/b/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0644, true, &error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_EQ(::write(fd, "hi", 2), 2);
  ::close(fd);
  EXPECT_TRUE(fs::is_regular_file(root / "a" / "b" / "new.txt"));

  // A folder replaced by a link after any earlier check: the write must not follow it.
  fs::remove_all(root / "a" / "b");
  fs::create_symlink(dir.path() / "outside", root / "a" / "b");
  error.clear();
  fd = OpenFileBeneath(root, "a/b/evil.txt", O_WRONLY | O_CREAT | O_EXCL, 0644, true, &error);
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "evil.txt"));
  EXPECT_NE(error.find("cannot open the folder"), std::string::npos) << error;

  // A link as the final element is not followed either.
  Touch(dir.path() / "outside" / "target");
  fs::create_symlink(dir.path() / "outside" / "target", root / "final");
  fd = OpenFileBeneath(root, "final", O_WRONLY | O_TRUNC, 0, false, &error);
  EXPECT_LT(fd, 0);
  if (fd >= 0) ::close(fd);

  // Unsafe names are refused before anything is touched.
  error.clear();
  EXPECT_LT(OpenFileBeneath(root, "../x", O_WRONLY | O_CREAT, 0644, true, &error), 0);
  EXPECT_EQ(error, "path traversal");
  EXPECT_FALSE(fs::exists(dir.path() / "x"));

  int dfd = OpenDirectoryBeneath(root, "", false, &error);
  EXPECT_GE(dfd, 0) << error;
  if (dfd >= 0) ::close(dfd);
  EXPECT_LT(OpenDirectoryBeneath(root, "nope", false, &error), 0);
}

// Writes `text` through a descriptor from FilesBeneath::Open and closes it; false when none came.
bool WriteBeneath(FilesBeneath &files, const std::string &relative, const std::string &text,
                  std::string *error = nullptr) {
  const int fd = files.Open(relative, O_WRONLY | O_CREAT | O_EXCL, 0644, true, error);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files in folders that come and go between consecutive files, back into a folder left before,
// deeper and shallower: each lands where its path says.
TEST(ZelPathSafety, FilesBeneathLandInTheirFoldersInAnyOrder) {
  TempDir dir("zel-path-test");
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  FilesBeneath files(root);
  const char *const paths[] = {"a/1", "b/1", "a/2", "a/x/1", "top", "a/x/2", "b/y/z/1", "a/3", "b/y/2", "b/y/z/2",
                               "./a/./x/3"};
  for (const char *path : paths) {
    std::string error;
    EXPECT_TRUE(WriteBeneath(files, path, path, &error)) << path << ": " << error;
  }
  for (const char *path : paths) EXPECT_EQ(Read(root / fs::path(path).lexically_normal()), path) << path;
  std::size_t count = 0;
  for (const auto &entry : fs::recursive_directory_iterator(root)) count += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(count, std::size(paths));
  // What OpenFileBeneath refuses the held folders refuse too, and an existing file is not opened.
  std::string error;
  EXPECT_FALSE(WriteBeneath(files, "../x", "x", &error));
  EXPECT_EQ(error, "path traversal");
  EXPECT_FALSE(WriteBeneath(files, "a/1", "again", &error));
  EXPECT_EQ(Read(root / "a/1"), "a/1");
  EXPECT_FALSE(WriteBeneath(files, "a/1/under", "x", &error)) << "a file on the way";
  // Without create_folders a missing folder is not made.
  EXPECT_LT(files.Open("c/1", O_WRONLY | O_CREAT | O_EXCL, 0644, false, &error), 0);
  EXPECT_FALSE(fs::exists(root / "c"));
  // A root that cannot be opened fails each call, and is opened once it is there.
  FilesBeneath later(dir.path() / "later");
  EXPECT_FALSE(WriteBeneath(later, "f", "x", &error));
  EXPECT_NE(error.find("cannot open the folder"), std::string::npos) << error;
  fs::create_directories(dir.path() / "later");
  EXPECT_TRUE(WriteBeneath(later, "f", "x", &error)) << error;
}

// A held folder replaced between two files, at any depth: by a link (refused, nothing written
// where it points, even when it points back at the folder that was held), by another folder
// (the file lands in the new one), or removed (made anew).
TEST(ZelPathSafety, FilesBeneathLookAgainAtEveryHeldFolder) {
  TempDir dir("zel-path-test");
  const fs::path root = dir.path() / "root";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  std::string error;
  {
    // The inner folder becomes a link to a folder outside.
    FilesBeneath files(root);
    ASSERT_TRUE(WriteBeneath(files, "a/b/1", "1", &error)) << error;
    fs::rename(root / "a/b", outside / "b");
    fs::create_directory_symlink(outside / "b", root / "a/b");
    EXPECT_FALSE(WriteBeneath(files, "a/b/2", "2", &error));
    EXPECT_NE(error.find("cannot open the folder b"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(outside / "b/2"));
    // Still refused on the next file, and a sibling folder is unharmed.
    EXPECT_FALSE(WriteBeneath(files, "a/b/3", "3", &error));
    EXPECT_TRUE(WriteBeneath(files, "a/c/1", "c", &error)) << error;
    EXPECT_EQ(Read(root / "a/c/1"), "c");
  }
  fs::remove_all(root / "a");
  fs::remove_all(outside / "b");
  {
    // The outer folder moved out and a link put in its place: the held inner folder is still
    // the same one, but it no longer lies beneath the root.
    FilesBeneath files(root);
    ASSERT_TRUE(WriteBeneath(files, "a/b/1", "1", &error)) << error;
    fs::rename(root / "a", outside / "a");
    fs::create_directory_symlink(outside / "a", root / "a");
    EXPECT_FALSE(WriteBeneath(files, "a/b/2", "2", &error));
    EXPECT_FALSE(fs::exists(outside / "a/b/2"));
    EXPECT_FALSE(WriteBeneath(files, "a/3", "3", &error));
    EXPECT_FALSE(fs::exists(outside / "a/3"));
    fs::remove(root / "a");
    // A file in the link's place.
    std::ofstream(root / "a") << "file";
    EXPECT_FALSE(WriteBeneath(files, "a/b/4", "4", &error));
    fs::remove(root / "a");
  }
  {
    // Replaced by another folder: the file goes into the folder that stands there now.
    FilesBeneath files(root);
    ASSERT_TRUE(WriteBeneath(files, "a/b/1", "1", &error)) << error;
    fs::rename(root / "a", dir.path() / "old_a");
    fs::create_directories(root / "a/b");
    ASSERT_TRUE(WriteBeneath(files, "a/b/2", "2", &error)) << error;
    EXPECT_EQ(Read(root / "a/b/2"), "2");
    EXPECT_FALSE(fs::exists(dir.path() / "old_a/b/2"));
    // Removed: made anew.
    fs::remove_all(root / "a");
    ASSERT_TRUE(WriteBeneath(files, "a/b/3", "3", &error)) << error;
    EXPECT_EQ(Read(root / "a/b/3"), "3");
  }
  std::vector<std::string> found;
  for (const auto &entry : fs::recursive_directory_iterator(outside))
    if (entry.is_regular_file()) found.push_back(entry.path().lexically_relative(outside).string());
  EXPECT_EQ(found, std::vector<std::string>{"a/b/1"}) << "nothing outside but what was moved there";
}

// The descriptors this process holds, as /proc/self/fd lists them.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) count += entry.path().filename() != "." ? 1 : 0;
  return count;
}

// FilesBeneath holds the root and the folders of the last walk, no more: a folder left for another
// at its depth is closed with those below it (a file higher up keeps them, it may go back), a
// replaced or removed folder's descriptor is closed before its successor is opened, and the
// object closes all it held.
TEST(ZelPathSafety, FilesBeneathHoldsOnlyTheFoldersOfTheLastWay) {
  TempDir dir("zel-path-test");
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  const std::size_t before = OpenDescriptors();
  {
    FilesBeneath files(root);
    struct Step {
      const char *path;
      int replace;  // 0: none; 1: the file's first folder replaced before; 2: removed before
    };
    const Step steps[] = {{"a/b/c/1", 0}, {"a/b/c/2", 0}, {"a/2", 0},     {"d/e/f/g/1", 0}, {"top", 0},
                          {"a/b/c/3", 0}, {"a/b/x/1", 0}, {"a/b/x/2", 1}, {"a/b/x/3", 2},   {"d/e/f/g/2", 1},
                          {"d/e/2", 0},   {"d/e/f/h/1", 2}};
    int n = 0;
    std::vector<std::string> held;  // the folders that should be held, outermost first
    for (const Step &step : steps) {
      const fs::path relative = step.path;
      SCOPED_TRACE(step.path);
      if (step.replace != 0 && fs::exists(root / *relative.begin())) {
        fs::rename(root / *relative.begin(), dir.path() / ("old" + std::to_string(n++)));
        if (step.replace == 1) fs::create_directories(root / relative.parent_path());
      }
      std::string error;
      ASSERT_TRUE(WriteBeneath(files, step.path, "x", &error)) << error;
      std::size_t depth = 0;
      for (const fs::path &segment : relative.parent_path()) {
        if (depth >= held.size() || held[depth] != segment.string() || (depth == 0 && step.replace != 0)) {
          held.resize(depth);
          held.push_back(segment.string());
        }
        ++depth;
      }
      EXPECT_EQ(OpenDescriptors(), before + 1 + held.size());
    }
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// What OpenRegularAt opens and then refuses (a named pipe, a folder, a device at a name opened
// for reading or writing) is closed again, refusal after refusal.
TEST(ZelPathSafety, RefusedOpensCloseWhatTheyOpened) {
  TempDir dir("zel-path-test");
  const fs::path root = dir.path();
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  fs::create_directory(root / "folder");
  std::vector<std::string> names = {"pipe", "folder"};
  // A device node needs the right to make one; where it is missing the other two still count.
  if (::mknod((root / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("null");
  // The held root is opened at the first file.
  FilesBeneath files(root);
  ASSERT_TRUE(WriteBeneath(files, "plain", "x"));
  const std::size_t held = OpenDescriptors();
  for (int round = 0; round < 3; ++round) {
    for (const std::string &name : names) {
      for (const int flags : {O_RDONLY, O_WRONLY}) {
        SCOPED_TRACE(name + " " + std::to_string(flags));
        if (name == "folder" && flags == O_WRONLY) continue;  // the system refuses that open itself
        std::string error;
        EXPECT_LT(OpenFileBeneath(root, name, flags, 0644, false, &error), 0);
        // A pipe with no reader is refused by the system itself, for a write.
        const bool refused_by_system = name == "pipe" && flags == O_WRONLY;
        EXPECT_EQ(error, "cannot open the file " + name + ": " +
                             (refused_by_system ? std::strerror(ENXIO) : "not a regular file"));
        EXPECT_EQ(OpenDescriptors(), held);
        EXPECT_LT(files.Open(name, flags, 0644, false, nullptr), 0);
        EXPECT_EQ(OpenDescriptors(), held) << "the root held, nothing else";
      }
    }
  }
  // A refusal by the system says the system's reason.
  std::string error;
  EXPECT_LT(OpenFileBeneath(root, "missing", O_RDONLY, 0644, false, &error), 0);
  EXPECT_EQ(error, "cannot open the file missing: " + std::string(std::strerror(ENOENT)));
}

// Neither opener waits on a named pipe (under a watchdog): OpenFileBeneath refuses it for a read
// or a write, CreateFileBeneath removes it and makes the file anew, and says what stood there.
TEST(ZelPathSafety, NoOpenBeneathWaitsOnANamedPipe) {
  TempDir dir("zel-path-test");
  const fs::path root = dir.path();
  for (const int flags : {O_RDONLY, O_WRONLY, O_WRONLY | O_TRUNC, O_WRONLY | O_CREAT}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(DvhWithinSeconds(10, [&] { return OpenFileBeneath(root, "pipe", flags, 0644, false, nullptr) < 0; }),
              1)
        << "200 + SIGALRM: the open waited";
    fs::remove(root / "pipe");
  }
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(DvhWithinSeconds(10,
                             [&] {
                               unsigned found = 0;
                               const int fd = CreateFileBeneath(root, "pipe", 0644, false, nullptr, &found);
                               const bool made = fd >= 0 && ::write(fd, "x", 1) == 1 && S_ISFIFO(found);
                               if (fd >= 0) ::close(fd);
                               return made ? 1 : 0;
                             }),
            1);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root / "pipe")));
  std::string error;
  unsigned found = 0;
  fs::create_directory(root / "folder");
  EXPECT_LT(CreateFileBeneath(root, "folder", 0644, false, &error, &found), 0);
  EXPECT_TRUE(S_ISDIR(found));
  EXPECT_EQ(error, "cannot make the file folder: a folder stands in its place");
  const int fd = CreateFileBeneath(root, "fresh", 0644, false, &error, &found);
  EXPECT_GE(fd, 0) << error;
  EXPECT_EQ(found, 0u) << "nothing stood there";
  if (fd >= 0) ::close(fd);
}

TEST(ZelPathSafety, RenameBeneathReplacesWithoutFollowingLinks) {
  TempDir dir("zel-path-test");
  fs::path root = dir.path() / "root";
  fs::create_directories(root / "sub");
  fs::create_directories(dir.path() / "outside");
  std::string error;
  int fd = OpenFileBeneath(root, "sub/.new", O_WRONLY | O_CREAT | O_EXCL, 0644, false, &error);
  ASSERT_GE(fd, 0) << error;
  ASSERT_EQ(::write(fd, "v2", 2), 2);
  ::close(fd);
  Touch(root / "sub" / "file");
  ASSERT_TRUE(RenameBeneath(root, "sub/.new", "sub/file", &error)) << error;
  std::ifstream in(root / "sub" / "file");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "v2");

  // A folder on the way swapped for a link fails instead of renaming elsewhere.
  fs::create_symlink(dir.path() / "outside", root / "link");
  Touch(root / "sub" / "again");
  EXPECT_FALSE(RenameBeneath(root, "sub/again", "link/again", &error));
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "again"));
  EXPECT_FALSE(RenameBeneath(root, "sub/again", "../again", &error));
  EXPECT_EQ(error, "path traversal");
}
