#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "dvh_file_open.h"
#include "dvh_no_wait.h"
#include "dvh_temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Nothing at the path is absent (a first start); what is there and cannot be opened is not.
TEST(FileOpen, PathAbsentOnlyWhenNothingIsThere) {
  TempFolder folder("dvh-file-absent");
  ASSERT_FALSE(folder.path().empty());
  folder.write("file", "x");
  fs::create_directory(folder / "sub");
  ASSERT_EQ(::symlink("loop", (folder / "loop").c_str()), 0);
  ASSERT_EQ(::symlink("gone", (folder / "dangling").c_str()), 0);
  const struct {
    std::string path;
    int absent;
  } cases[] = {
      {folder / "missing", ENOENT},
      {folder / "missing/below", ENOENT},
      {folder / "file/below", ENOTDIR},  // below a regular file: nothing can be there
      {folder / "dangling", ENOENT},
      {folder / "file", 0},
      {folder / "sub", 0},
      {folder / "loop", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(dvh_path_absent(c.path.c_str()), c.absent) << c.path;
}

// The variant beneath a folder walks through no link, refuses what would leave the folder and
// hands back a blocking descriptor for a regular file only, saying why it refused.
TEST(FileOpen, BeneathAFolderOpensRegularFilesThroughNoLink) {
  TempFolder folder("dvh-file-beneath");
  ASSERT_FALSE(folder.path().empty());
  fs::create_directories(folder / "sub/deeper");
  folder.write("file", "top");
  folder.write("sub/deeper/file", "deep");
  folder.write("outside", "out");
  ASSERT_EQ(::mkfifo((folder / "sub/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("deeper", (folder / "sub/linked").c_str()), 0);
  ASSERT_EQ(::symlink("../file", (folder / "sub/to_file").c_str()), 0);
  const int root = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  const std::string beneath = "not a path beneath the folder";
  const struct {
    const char *relative;
    const char *content;  // null: refused
    std::string why;
    int error;
  } cases[] = {
      {"file", "top", "", 0},
      {"sub/deeper/file", "deep", "", 0},
      {"sub/pipe", nullptr, "is a named pipe", EACCES},
      {"sub", nullptr, "is a folder", EACCES},
      {"sub/linked/file", nullptr, std::strerror(ENOTDIR), ENOTDIR},  // a link on the way
      {"sub/to_file", nullptr, std::strerror(ELOOP), ELOOP},          // a link at the end
      {"missing", nullptr, std::strerror(ENOENT), ENOENT},
      {"file/below", nullptr, std::strerror(ENOTDIR), ENOTDIR},
      {"../outside", nullptr, beneath, EINVAL},
      {"sub/../file", nullptr, beneath, EINVAL},
      {"./file", nullptr, beneath, EINVAL},
      {"sub//deeper/file", nullptr, beneath, EINVAL},
      {"sub/", nullptr, beneath, EINVAL},
      {"/etc/passwd", nullptr, beneath, EINVAL},
      {"", nullptr, beneath, EINVAL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.relative);
    char why[128] = "unset";
    int fd = -1, error = 0;
    // The call runs on a thread of its own: errno is taken there.
    EXPECT_TRUE(returns_without_waiting((folder / "sub/pipe"), [&] {
      errno = 0;
      fd = dvh_open_regular_beneath(root, c.relative, why, sizeof why);
      error = errno;
    }));
    EXPECT_EQ(why, c.why);
    if (!c.content) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor blocks again";
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char text[16] = {};
    EXPECT_EQ(::read(fd, text, sizeof text - 1), static_cast<ssize_t>(std::strlen(c.content)));
    EXPECT_STREQ(text, c.content);
    ::close(fd);
  }
  char why[64] = "unset";
  EXPECT_EQ(dvh_open_regular_beneath(-1, "file", why, sizeof why), -1);
  EXPECT_EQ(why, beneath);
  EXPECT_EQ(dvh_open_regular_beneath(root, nullptr, nullptr, 0), -1);
  // The folder descriptor is the caller's: still open, and no descriptor was left behind.
  EXPECT_EQ(::fcntl(root, F_GETFD) >= 0, true);
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(probe, root + 1) << "each walk closes the folders it opened";
  ::close(probe);
  ::close(root);
}

}  // namespace
