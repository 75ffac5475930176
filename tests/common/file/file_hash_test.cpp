/*
 * Checks file hashing through dvh::HashFile, dvh::Sha256File and dvh::HashOpenFile against known
 * digests and against a digest taken from the same bytes in memory. The fixture writes a fresh
 * folder with a large, a short and an empty file for each test. Outputs are preset to "unset" or
 * to the opposite of the expected flag, so a check shows whether a call wrote them. The step
 * callback serves both to cancel and to break the descriptor between two reads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dvh_file_hash.h"
#include "dvh_hash.h"
#include "dvh_no_wait.h"
#include "dvh_temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string digest_of(const std::string &bytes) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
  return hex;
}

// A descriptor other than `besides` this process holds open on path, or -1.
int descriptor_of(const std::string &path, int besides) {
  // The links in /proc/self/fd show resolved absolute paths, so the wanted path is made canonical
  // before comparing. The error code keeps read_symlink from throwing on an entry that has gone
  // meanwhile, such as a descriptor just closed.
  std::error_code ec;
  const fs::path wanted = fs::canonical(path, ec);
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd != besides && fs::read_symlink(entry.path(), ec) == wanted) return fd;
  }
  return -1;
}

class FileHash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // Three steps of 1 MiB and a little more, with no two steps alike.
    big_.resize((3u << 20) + 17);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>((i * 2654435761u) >> 13);
    folder_.write("big", big_);
    folder_.write("abc", "abc");
    folder_.write("empty", "");
  }
  TempFolder folder_{"dvh-file-hash"};
  std::string big_;
};

TEST_F(FileHash, DigestsWhatTheFileHolds) {
  const struct {
    const char *name;
    std::string expected;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"big", digest_of(big_)},
  };
  for (const auto &c : cases) {
    std::string digest, error = "unset";
    int steps = 0;
    EXPECT_TRUE(dvh::HashFile(
        folder_ / c.name, [&] { return ++steps > 0; }, digest, error))
        << c.name;
    EXPECT_EQ(digest, c.expected) << c.name;
    EXPECT_EQ(error, "unset") << c.name;
    EXPECT_EQ(dvh::Sha256File(folder_ / c.name), c.expected) << c.name;
  }
}

TEST_F(FileHash, RefusesWhatCannotBeOpenedWithItsCause) {
  const std::string pipe = folder_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string cause;
  } cases[] = {
      {folder_ / "missing", std::strerror(ENOENT)},
      {pipe, "is a named pipe"},
      {folder_.path(), "is a folder"},
  };
  for (const auto &c : cases) {
    std::string digest = "unset", error;
    // Starts as true so that the later check also fails if the lambda never set it.
    bool hashed = true;
    EXPECT_TRUE(
        returns_without_waiting(pipe, [&] { hashed = dvh::HashFile(c.path, nullptr, digest, error); }));
    EXPECT_FALSE(hashed) << c.path;
    EXPECT_EQ(error, "cannot read " + c.path + ": " + c.cause);
    EXPECT_EQ(digest, "unset") << "no digest for a file that was not read";
    EXPECT_EQ(dvh::Sha256File(c.path), "");
  }
}

// Cancel is asked before every step: a false answer after the first step stops the reading
// there, and a read that fails after some steps is no digest of the part read.
TEST_F(FileHash, StopsWhenCancelledOrWhenAReadFailsPartWay) {
  const std::string path = folder_ / "big";
  // With 1 the first question is already refused and nothing is read; with 2 one step is read,
  // with 4 three. The count must equal stop_at, so a refusal is not followed by another question.
  for (int stop_at : {1, 2, 4}) {
    std::string digest = "unset", error;
    int asked = 0;
    EXPECT_FALSE(dvh::HashFile(
        path, [&] { return ++asked < stop_at; }, digest, error))
        << stop_at;
    EXPECT_EQ(asked, stop_at);
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(digest, "unset");
  }
  {
    // The fifth question comes after the last step's end of file: never asked for more.
    int asked = 0;
    std::string digest, error;
    EXPECT_TRUE(dvh::HashFile(
        path, [&] { return ++asked < 6; }, digest, error));
    EXPECT_EQ(asked, 5);
  }
  // Reading a write-only descriptor fails with EBADF. It is open on the same path, which is why
  // descriptor_of has to be told to skip it.
  const int unreadable = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(unreadable, 0);
  for (int fail_at : {2, 4}) {
    std::string digest = "unset", error;
    int asked = 0;
    // Before the step, the descriptor being read is replaced by one that cannot be read.
    auto fail = [&] {
      if (++asked == fail_at) {
        const int fd = descriptor_of(path, unreadable);
        // dup3 swaps the file behind the number the hashing holds, so its next read fails. Only
        // the duplicate goes when that number is closed; unreadable stays open for the second
        // round.
        if (fd >= 0) ::dup3(unreadable, fd, O_CLOEXEC);
      }
      return true;
    };
    EXPECT_FALSE(dvh::HashFile(path, fail, digest, error)) << fail_at;
    EXPECT_EQ(error, "cannot read " + path);
    EXPECT_EQ(digest, "unset");
  }
  ::close(unreadable);
}

TEST_F(FileHash, HashesWhatIsLeftOfAnOpenFile) {
  const int fd = ::open((folder_ / "big").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Hashing starts at the current offset, so the first five bytes must be missing from the digest.
  ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
  std::string digest;
  bool cancelled = true;
  EXPECT_TRUE(dvh::HashOpenFile(fd, nullptr, digest, &cancelled));
  EXPECT_EQ(digest, digest_of(big_.substr(5)));
  EXPECT_FALSE(cancelled);
  EXPECT_GE(::fcntl(fd, F_GETFD), 0) << "the descriptor stays the caller's";
  ::close(fd);
  digest = "unset";
  EXPECT_FALSE(dvh::HashOpenFile(fd, nullptr, digest, &cancelled)) << "a closed descriptor cannot be read";
  // A failed read also returns false; this flag is what tells it from a cancel.
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(digest, "unset");
}

}  // namespace
