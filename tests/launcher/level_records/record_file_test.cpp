// The package records' own reads and writes: the opener beneath a package folder and the whole
// record written or left as it was.
#include "record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dvh_child_limits.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each refusal gives the one opener's cause; what opens is a blocking descriptor.
TEST(RecordFile, OpenRegularBeneathSaysWhyItRefuses) {
  zel_test::TempDir dir("dvh-record-file");
  const fs::path root = dir.path() / "package";
  fs::create_directories(root / "data");
  std::ofstream(root / "data" / "level.scn") << "scene";
  std::ofstream(dir.path() / "outside") << "out";
  ASSERT_EQ(::mkfifo((root / "data" / "pipe").c_str(), 0600), 0);
  fs::create_symlink("level.scn", root / "data" / "link.scn");
  const struct {
    fs::path root;
    const char *relative;
    bool opens;
    std::string why;
  } cases[] = {
      {root, "data/level.scn", true, ""},
      {root, "data\\level.scn", true, ""},  // a package's own separator
      {root, "data/pipe", false, "is a named pipe"},
      {root, "data", false, "is a folder"},
      {root, "data/link.scn", false, std::strerror(ELOOP)},
      {root, "data/missing", false, std::strerror(ENOENT)},
      {root, "../outside", false, "path traversal"},
      {dir.path() / "gone", "data/level.scn", false, std::strerror(ENOENT)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.relative);
    std::string why = "unset";
    const int fd = dvh::OpenRegularBeneath(c.root, c.relative, &why);
    EXPECT_EQ(fd >= 0, c.opens);
    if (!c.opens) {
      EXPECT_EQ(why, c.why);
      continue;
    }
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the descriptor blocks";
    char text[8] = {};
    EXPECT_EQ(::read(fd, text, sizeof text - 1), 5);
    ::close(fd);
  }
  EXPECT_GE(dvh::OpenRegularBeneath(root, "data/level.scn"), 0) << "the cause is optional";
}

// A write that fails part-way (the disk full) leaves the old record as it was.
TEST(RecordFile, AWriteThatFailsPartWayKeepsTheOldRecord) {
  zel_test::TempDir dir("dvh-record-write");
  const fs::path package = dir.path();
  ASSERT_TRUE(dvh::WriteRecordBeneath(package, "manifest.json", "old record", false));
  const std::string large(64 * 1024, 'x');
  EXPECT_EQ(
      DvhWithFileSizeLimit(
          4096, [&] { return dvh::WriteRecordBeneath(package, "manifest.json", large, false) ? 1 : 0; }),
      0)
      << "1: the failed write was taken for a whole record";
  EXPECT_EQ(Read(package / "manifest.json"), "old record");
  EXPECT_EQ(
      DvhWithFileSizeLimit(
          1 << 20, [&] { return dvh::WriteRecordBeneath(package, "manifest.json", large, false) ? 1 : 0; }),
      1)
      << "under the limit it is written";
  EXPECT_EQ(Read(package / "manifest.json"), large);
}

}  // namespace
