/*
 * Checks the file helpers inside temporary folders: sizes, moves, absolute paths, guarded opening,
 * temporary files beside a target, the sweep of stale ones and the copy job. The copy tests run
 * CopyFileJob through a zel::Task and poll Finish until the job has ended, then look at the target
 * and at what else is in the folder, since a copy must either replace its target whole or leave it
 * alone. The current folder and the umask are shared by the whole process, so the tests that
 * change them put them back.
 */
#include "files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "stale_files.h"
#include "task.h"
#include "temp_files.h"

namespace fs = std::filesystem;

namespace {

using zel_test::ReadAll;
using zel_test::TempDir;
using zel_test::Write;

// Names in the folder other than the expected ones: leftovers of a copy.
std::vector<std::string> Leftovers(const fs::path &dir, const std::vector<std::string> &expected) {
  std::vector<std::string> extra;
  for (const auto &entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

// Runs one copy to its end and returns its error text, empty on success. Finish answers Idle while
// the job is still running and hands over the result once, after which the same Task can be
// started again. The job holds its own copies of both paths.
std::string RunCopy(zel::Task &task, const std::string &from, const std::string &to) {
  EXPECT_TRUE(task.Start("copy", [from, to](zel::Task &t) { return zel::CopyFileJob(t, from, to); }));
  std::string error;
  while (task.Finish(&error) == zel::Task::State::Idle) std::this_thread::yield();
  return error;
}

}  // namespace

TEST(ZelFiles, SizeRemoveMoveAndAbsolute) {
  TempDir dir("zel-files");
  Write(dir / "a", "12345");
  EXPECT_EQ(zel::FileSize(dir / "a"), 5);
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(zel::FileSize(dir / "missing"), -1);
  EXPECT_EQ(zel::FileSize(dir.path().string()), -1) << "a folder has no file size";
  EXPECT_TRUE(zel::MoveFileOver(dir / "a", dir / "b"));
  EXPECT_EQ(ReadAll(dir / "b"), "12345");
  // The first move took "a" away, so there is no source any more.
  EXPECT_FALSE(zel::MoveFileOver(dir / "a", dir / "c"));
  EXPECT_TRUE(zel::RemoveFile(dir / "b"));
  EXPECT_FALSE(zel::RemoveFile(dir / "b")) << "a missing file is no error, just false";

  fs::path old = fs::current_path();
  fs::current_path(dir.path());
  // Built from current_path() and not from dir, because the system reports the folder with links
  // resolved. None of a, b and c exists there: the path is worked out from its text.
  std::string expected = fs::current_path().string() + "/a/c";
  EXPECT_EQ(zel::AbsolutePath("a/./b/../c"), expected);
  // Leave the temporary folder before dir goes out of scope and it is removed.
  fs::current_path(old);
  // The double slash shrinks to one, "." drops out and "z/.." cancels, which leaves the slash that
  // stood before z.
  EXPECT_EQ(zel::AbsolutePath("/x//y/./z/.."), "/x/y/");
}

TEST(ZelFiles, OpenFileAndCreateFileBeside) {
  TempDir dir("zel-files");
  EXPECT_EQ(zel::OpenFile(dir / "missing", "rb"), nullptr);
  // A read refuses at once what may never end or never answer.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const std::string &path : {dir / "pipe", std::string("/dev/null")}) {
    // Cleared first, so that the EACCES below can only come from this call. A plain open of the
    // pipe for reading would wait for a writer.
    errno = 0;
    EXPECT_EQ(zel::OpenFile(path, "rb"), nullptr) << path;
    EXPECT_EQ(errno, EACCES) << path;
  }
  std::FILE *f = zel::OpenFile(dir / "new", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  std::string temp1, temp2;
  // Both files are open at once for the same target, so the second call must find a name beside
  // the first.
  std::FILE *a = zel::CreateFileBeside(dir / "target", ".tmp", temp1);
  std::FILE *b = zel::CreateFileBeside(dir / "target", ".tmp", temp2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(temp1, temp2) << "each temporary name is new";
  // rfind with position 0 is a "starts with" test; the name is the target, a dot, a varying part
  // and the suffix.
  EXPECT_EQ(temp1.rfind(dir / "target.", 0), 0u) << temp1;
  EXPECT_EQ(temp1.substr(temp1.size() - 4), ".tmp");
  EXPECT_TRUE(zel::CloseSynced(a));
  EXPECT_TRUE(zel::CloseSynced(b));
  EXPECT_FALSE(zel::CloseSynced(nullptr));
  struct stat st {};
  ASSERT_EQ(::stat(temp1.c_str(), &st), 0);
  // The mask 0777 drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is private: " << std::oct << st.st_mode;

  // A replacement keeps the permissions of the file it replaces.
  Write(dir / "shared", "x");
  ::chmod((dir / "shared").c_str(), 0640);
  std::string temp3;
  std::FILE *c = zel::CreateFileBeside(dir / "shared", ".tmp", temp3);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(zel::CloseSynced(c));
  ASSERT_EQ(::stat(temp3.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << st.st_mode;
}

// The permissions each mode gives, whatever the process's umask and the target's own.
TEST(ZelFiles, CreateFileBesideModes) {
  TempDir dir("zel-files");
  struct Case {
    zel::BesideMode mode;
    int target;  // the existing target's permissions, -1 for none
    unsigned expected;
  } cases[] = {
      {zel::BesideMode::LikeTarget, -1, 0600}, {zel::BesideMode::LikeTarget, 0604, 0604},
      {zel::BesideMode::Private, -1, 0600},    {zel::BesideMode::Private, 0644, 0600},
      {zel::BesideMode::Readable, -1, 0644},   {zel::BesideMode::Readable, 0600, 0644},
      {zel::BesideMode::Readable, 0755, 0644},
  };
  // Put back however the test ends.
  const struct Umask {
    // umask returns the mask it replaces, which is kept here for the destructor, so a failed
    // ASSERT restores it too. Under 077 a file merely created with 0644 would end as 0600, so the
    // Readable rows need the mode to be set whatever the mask.
    mode_t old;
    ~Umask() { ::umask(old); }
  } umask{::umask(077)};
  int n = 0;
  for (const Case &c : cases) {
    // A new number for each case keeps one case's target from lending its permissions to the next.
    const std::string target = dir / ("target" + std::to_string(n++));
    if (c.target >= 0) {
      Write(target, "x");
      ::chmod(target.c_str(), static_cast<mode_t>(c.target));
    }
    std::string temp;
    std::FILE *f = zel::CreateFileBeside(target, ".tmp", temp, c.mode);
    ASSERT_NE(f, nullptr) << target;
    EXPECT_TRUE(zel::CloseSynced(f));
    struct stat st {};
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << target << ": " << std::oct << (st.st_mode & 0777);
  }
}

// The sweep takes what a killed writer left, by the names CreateFileBeside gives, once a day
// old; a younger file, another name, a folder or a link stays.
TEST(ZelFiles, RemoveStaleBesideTakesOnlyWhatAKilledWriterLeft) {
  TempDir dir("zel-files");
  const std::vector<zel_test::Planted> planted = zel_test::PlantBeside(dir.path(), "target", ".tmp");
  std::string made;
  // The planted names are written by hand; this one comes from the writer itself, so the sweep and
  // the naming cannot drift apart unnoticed.
  std::FILE *f = zel::CreateFileBeside(dir / "target", ".tmp", made);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(zel::CloseSynced(f));
  // 25 hours is one hour past the age at which the sweep takes a file.
  fs::last_write_time(made, fs::file_time_type::clock::now() - std::chrono::hours(25));
  zel::RemoveStaleBeside(dir / "target", ".tmp");
  EXPECT_EQ(zel_test::StaleFilesLeft(dir.path(), planted), "");
  EXPECT_FALSE(fs::exists(made)) << "the writer's own name, a day old";
  // A folder that cannot be listed is no error.
  zel::RemoveStaleBeside(dir / "missing/target", ".tmp");
}

TEST(ZelFiles, CopyJob) {
  TempDir dir("zel-files");
  std::string data(8 * 1024 * 1024 + 123, '\0');
  // i * 7 alone repeats every 256 bytes; adding i >> 11 shifts the pattern by one every 2048
  // bytes, so a block that is lost, doubled or swapped with its neighbour shows. The 123 odd bytes
  // make the last piece a short one.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 11));
  Write(dir / "src", data);
  ::chmod((dir / "src").c_str(), 0755);
  Write(dir / "dst", "old contents");
  zel::Task task;
  EXPECT_EQ(RunCopy(task, dir / "src", dir / "dst"), "");
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes.
  EXPECT_TRUE(ReadAll(dir / "dst") == data);
  EXPECT_EQ(task.done.load(), static_cast<std::int64_t>(data.size()));
  EXPECT_EQ(task.total.load(), static_cast<std::int64_t>(data.size()));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
  // The copy takes the permissions of its source, not those of the file it replaces.
  EXPECT_EQ(st.st_mode & 0777, 0755u) << std::oct << (st.st_mode & 0777);
  EXPECT_TRUE(Leftovers(dir.path(), {"src", "dst"}).empty());
}

TEST(ZelFiles, CopyJobEdges) {
  TempDir dir("zel-files");
  zel::Task task;
  Write(dir / "empty", "");
  EXPECT_EQ(RunCopy(task, dir / "empty", dir / "empty-copy"), "");
  EXPECT_EQ(zel::FileSize(dir / "empty-copy"), 0);
  EXPECT_EQ(task.total.load(), 0) << "total stays 0 for an empty file";

  EXPECT_EQ(RunCopy(task, dir / "missing", dir / "x"), "Cannot read " + (dir / "missing"));
  EXPECT_EQ(RunCopy(task, dir / "empty", dir / "no-folder/x"),
            "Cannot write to " + (dir / "no-folder/x") + ".part");
  // On Linux a folder can be opened for reading and fails at the first read, hence a message other
  // than that of a missing source.
  EXPECT_EQ(RunCopy(task, dir.path().string(), dir / "from-folder"),
            "Reading " + dir.path().string() + " failed");
  EXPECT_FALSE(fs::exists(dir / "from-folder"));
  EXPECT_TRUE(Leftovers(dir.path(), {"empty", "empty-copy"}).empty());
}

TEST(ZelFiles, CopyJobCancelledBeforeTheFirstPieceChangesNothing) {
  TempDir dir("zel-files");
  Write(dir / "src", "new");
  Write(dir / "dst", "old");
  zel::Task task;
  // The job sets the flag itself, as the UI would have before the first piece.
  ASSERT_TRUE(task.Start("copy", [&](zel::Task &t) {
    t.cancel = true;
    return zel::CopyFileJob(t, dir / "src", dir / "dst");
  }));
  // A start value that is not empty shows that Finish clears the text for a cancelled job.
  std::string error = "untouched";
  zel::Task::State s;
  while ((s = task.Finish(&error)) == zel::Task::State::Idle) std::this_thread::yield();
  EXPECT_EQ(s, zel::Task::State::Cancelled);
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadAll(dir / "dst"), "old");
  EXPECT_TRUE(Leftovers(dir.path(), {"src", "dst"}).empty());
}

TEST(ZelFiles, CopyJobDoesNotWriteThroughALinkAtTheTemporaryName) {
  TempDir dir("zel-files");
  Write(dir / "src", "payload");
  Write(dir / "victim", "keep me");
  // A link planted at the old fixed temporary name must neither be followed nor block.
  fs::create_symlink(dir / "victim", dir / "dst.part");
  zel::Task task;
  EXPECT_EQ(RunCopy(task, dir / "src", dir / "dst"), "");
  EXPECT_EQ(ReadAll(dir / "dst"), "payload");
  // A write through the link would have put "payload" here.
  EXPECT_EQ(ReadAll(dir / "victim"), "keep me");
}
