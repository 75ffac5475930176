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
#include <vector>

#include "dvh_child_limits.h"
#include "dvh_odd_files.h"
#include "package_link.h"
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


// Whatever stands at a record's temporary name, each writer of the records ends at once under a
// watchdog: a pipe, a socket, a link (to a file, or to nothing) or a stale file (also one with a
// second name) is replaced, never written through or waited on, and a folder refuses the write
// with the old record kept; each but the stale file with one line that names it.
TEST(RecordFile, WhatStandsAtATemporarysNameIsReplacedOrRefusedAtOnce) {
  const std::string kReplaced = ", not a record the launcher wrote: it was replaced";
  const struct {
    const char *what;
    std::function<void(const fs::path &)> plant;
    bool written;
    std::string line;  // after the temporary's name; empty: none
  } obstacles[] = {
      {"a named pipe", [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true,
       " was a named pipe" + kReplaced},
      {"a socket", [](const fs::path &p) { ASSERT_TRUE(DvhMakeOddFile(p, DvhOddKind::Socket)); }, true, " was a socket" + kReplaced},
      {"a link to a file", [](const fs::path &p) { fs::create_symlink(p.parent_path() / "outside", p); }, true,
       " was a symbolic link" + kReplaced},
      {"a link to nothing", [](const fs::path &p) { fs::create_symlink(p.parent_path() / "nothing", p); }, true,
       " was a symbolic link" + kReplaced},
      {"a stale temporary", [](const fs::path &p) { std::ofstream(p) << "half a record"; }, true, ""},
      // A second name of another file: that file is not truncated or written.
      {"a hard link", [](const fs::path &p) { fs::create_hard_link(p.parent_path() / "outside", p); }, true, ""},
      {"a folder", [](const fs::path &p) { fs::create_directories(p / "inside"); }, false, " is a folder"},
  };
  dvh::PackageLink link;
  link.path = "/srv/levels/linked";
  const struct {
    const char *record;
    std::function<bool(const fs::path &, std::vector<std::string> *)> write;
    std::string text;
  } writers[] = {
      {"manifest.json",
       [](const fs::path &f, std::vector<std::string> *l) {
         return dvh::WriteRecordBeneath(f, "manifest.json", "new record", false, l);
       },
       "new record"},
      {".runtime/worlds.txt",
       [](const fs::path &f, std::vector<std::string> *l) {
         return dvh::WriteRecordBeneath(f, ".runtime/worlds.txt", "new record", true, l);
       },
       "new record"},
      {"external.link",
       [&](const fs::path &f, std::vector<std::string> *l) { return dvh::WritePackageLink(f, link, l); },
       dvh::PackageLinkText(link)},
  };
  for (const auto &writer : writers) {
    for (const auto &obstacle : obstacles) {
      SCOPED_TRACE(std::string(writer.record) + " over " + obstacle.what);
      zel_test::TempDir dir("dvh-record-temporary");
      const fs::path package = dir.path() / "package";
      const fs::path record = package / writer.record;
      const fs::path temporary = record.string() + ".new";
      fs::create_directories(record.parent_path());
      std::ofstream(record) << "old record";
      std::ofstream(record.parent_path() / "outside") << "not a record";
      obstacle.plant(temporary);
      const fs::path said = dir.path() / "lines";
      const int result = DvhWithinSeconds(10, [&] {
        std::vector<std::string> lines;
        const bool written = writer.write(package, &lines);
        std::ofstream out(said);
        for (const std::string &line : lines) out << line << "\n";
        return written ? 1 : 0;
      });
      ASSERT_NE(result, 200 + SIGALRM) << "the write waited on what stood at " << temporary;
      EXPECT_EQ(result, obstacle.written ? 1 : 0);
      const std::string name = std::string(writer.record) + ".new";
      std::string line = obstacle.line.empty() ? "" : name + obstacle.line;
      if (!obstacle.written) line += std::string(", not a record the launcher wrote: ") + writer.record +
                                     " is not written while it stands";
      EXPECT_EQ(Read(said), line.empty() ? "" : line + "\n");
      EXPECT_EQ(Read(record), obstacle.written ? writer.text : "old record");
      EXPECT_EQ(Read(record.parent_path() / "outside"), "not a record") << "nothing written through a link";
      struct stat st {};
      if (obstacle.written)
        EXPECT_NE(::lstat(temporary.c_str(), &st), 0) << "the temporary became the record";
      else
        EXPECT_TRUE(fs::is_directory(temporary / "inside")) << "a folder is left as it stands";
    }
  }
}

}  // namespace
