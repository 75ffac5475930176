/*
 * Runs ApplyAppImageUpdate on fake AppImages in a temporary folder and checks the installed bytes,
 * the error text, the remaining work files and the started program. Install puts the old program
 * in place before an attempt, and Leftovers then counts the work files by the marker in their
 * names. The fake program records its arguments and environment in a ".ran" file beside itself,
 * through which the first case sees what the new program was given. The kill case runs the
 * replacement in forked children, so that SIGKILL can stop it partway without ending the test.
 */
#include "appimage_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "fake_appimage.h"
#include "process_facts.h"
#include "sha256.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;
using zel_test::ReadAll;
using zel_test::TempDir;
using zel_test::Write;

// A new file each time: the program an earlier case started may still run from the old one,
// which then cannot be written (ETXTBSY).
void Install(const fs::path &path, const std::string &bytes, fs::perms perms = fs::perms(0750)) {
  fs::remove(path);
  Write(path, bytes);
  // Set after the write so that the umask has no say in the mode, which the first case compares
  // exactly.
  fs::permissions(path, perms);
}

// Polls up to 200 times, 10 ms apart, so it gives up after about two seconds. True means only that
// the file exists; its writer may not have finished.
bool WaitFor(const fs::path &path) {
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int Leftovers(const fs::path &folder) {
  int n = 0;
  // Searches the whole path, not just the file name, so the folder's own path must not hold the
  // marker.
  for (const auto &e : fs::directory_iterator(folder)) n += e.path().string().find(".zel-update-") != std::string::npos;
  return n;
}

TEST(AppImageReplace, ReplacesAndStartsTheNewImage) {
  TempDir dir("replace");
  const fs::path installed = dir.path() / "Game.AppImage", downloaded = dir.path() / "update.AppImage";
  // Bytes after the end of an ELF program do not stop it from running, so the suffixes give two
  // runnable images with different contents.
  const std::string old_bytes = zel_test::FakeAppImage() + "old";
  const std::string new_bytes = zel_test::FakeAppImage() + "new";
  Install(installed, old_bytes);
  Write(downloaded, new_bytes);
  ::setenv("DVH_UPDATE_TEST", "1", 1);
  ::setenv("DVH_UPDATE_TEST_RELEASE_JSON", "/x.json", 1);
  ::setenv("DVH_UPDATE_TEST_EXTRA", "stays", 1);
  std::string error;
  ASSERT_TRUE(zel::update::ApplyAppImageUpdate(downloaded, installed, {"--game", "/g", "--launcher"}, error,
                                              zel::update::Sha256Hex(new_bytes)))
      << error;
  ::unsetenv("DVH_UPDATE_TEST");
  ::unsetenv("DVH_UPDATE_TEST_RELEASE_JSON");
  ::unsetenv("DVH_UPDATE_TEST_EXTRA");
  EXPECT_EQ(ReadAll(installed), new_bytes);
  // The old mode carries over with execute added for everyone: 0750 | 0111 = 0751.
  EXPECT_EQ(fs::status(installed).permissions() & fs::perms::all, fs::perms(0751 | 0111));
  EXPECT_EQ(Leftovers(dir.path()), 0);
  ASSERT_TRUE(WaitFor(dir.path() / "Game.AppImage.ran"));
  // The program creates its file before filling it, so the file can be seen while still empty; the
  // pause lets the writing finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string ran = ReadAll(dir.path() / "Game.AppImage.ran");
  EXPECT_NE(ran.find("arg --game\narg /g\narg --launcher\n"), std::string::npos) << ran;
  // The "=" ends the name; without it the search would also match DVH_UPDATE_TEST_EXTRA, which is
  // meant to be there.
  EXPECT_EQ(ran.find("env DVH_UPDATE_TEST="), std::string::npos) << ran;
  EXPECT_EQ(ran.find("env DVH_UPDATE_TEST_RELEASE_JSON="), std::string::npos) << ran;
  EXPECT_NE(ran.find("env DVH_UPDATE_TEST_EXTRA=stays\n"), std::string::npos) << ran;
}

TEST(AppImageReplace, RefusalsLeaveTheInstalledFile) {
  TempDir dir("replace-refused");
  const fs::path installed = dir.path() / "Game.AppImage", downloaded = dir.path() / "update.AppImage";
  const std::string old_bytes = zel_test::FakeAppImage() + "old";
  // With same_path the installed path is also passed as the download. The digest of 64 'a's is
  // well formed but not that of the file, so that case gets as far as the comparison.
  struct Case {
    std::string name, download;
    bool installed_missing, same_path;
    std::string expected_digest, error;
  } cases[] = {
      {"type 1", zel_test::FakeAppImage(1), false, false, "", "The downloaded file is not an AppImage."},
      {"plain ELF", zel_test::FakeAppImage(0), false, false, "", "The downloaded file is not an AppImage."},
      {"10 bytes", zel_test::FakeAppImage().substr(0, 10), false, false, "",
       "The downloaded file is not an AppImage."},
      {"same path", zel_test::FakeAppImage(), false, true, "",
       "The update was downloaded over the installed AppImage."},
      {"missing installed", zel_test::FakeAppImage(), true, false, "",
       "The downloaded AppImage or the installed AppImage is missing."},
      {"changed since it was proven", zel_test::FakeAppImage() + "new", false, false, std::string(64, 'a'),
       "The updated AppImage could not be verified."},
  };
  for (const Case &c : cases) {
    fs::remove(installed);
    if (!c.installed_missing) Install(installed, old_bytes);
    Write(downloaded, c.download);
    std::string error;
    EXPECT_FALSE(zel::update::ApplyAppImageUpdate(c.same_path ? installed : downloaded, installed, {}, error,
                                                 c.expected_digest))
        << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    if (!c.installed_missing) {
      EXPECT_EQ(ReadAll(installed), old_bytes) << c.name;
    }
    EXPECT_EQ(Leftovers(dir.path()), 0) << c.name;
  }

  // Names 0 and 1 taken: 2 is used, and the others are left as they were.
  Install(installed, old_bytes);
  Write(downloaded, zel_test::FakeAppImage() + "new");
  // The replacement runs in this process, so its work files carry this process id, and the planted
  // names collide with them. Number 0 has only a .tmp and number 1 only a .backup: either one
  // makes a number taken.
  const std::string stem = installed.string() + ".zel-update-" + std::to_string(zel::update::CurrentProcessId()) + "-";
  Write(stem + "0.tmp", "a");
  Write(stem + "1.backup", "b");
  std::string error;
  ASSERT_TRUE(zel::update::ApplyAppImageUpdate(downloaded, installed, {}, error)) << error;
  EXPECT_EQ(Leftovers(dir.path()), 2);
  EXPECT_FALSE(fs::exists(stem + "2.tmp"));
  EXPECT_FALSE(fs::exists(stem + "2.backup"));
  fs::remove(stem + "0.tmp");
  fs::remove(stem + "1.backup");

  // An image that cannot be started puts the old one back.
  Install(installed, old_bytes);
  // Still marked type 2, so it passes the AppImage check and fails only when started, after the
  // installed file has been replaced.
  Write(downloaded, zel_test::FakeAppImage(2, false));
  EXPECT_FALSE(zel::update::ApplyAppImageUpdate(downloaded, installed, {}, error));
  EXPECT_EQ(error.rfind("Could not start the program (", 0), 0u) << error;
  EXPECT_EQ(ReadAll(installed), old_bytes);
  EXPECT_EQ(Leftovers(dir.path()), 0);
}

// Killed at any point, the installed path holds the whole old or the whole new program, and
// a later replacement succeeds.
TEST(AppImageReplace, AKilledReplacementLeavesAWholeProgram) {
  TempDir dir("replace-kill");
  const fs::path installed = dir.path() / "Game.AppImage", downloaded = dir.path() / "update.AppImage";
  // The 4 MiB of padding makes the write long enough for a kill to land inside it, and the
  // different letters make a mix of both files equal to neither.
  const std::string old_bytes = zel_test::FakeAppImage() + std::string(4 << 20, 'o');
  const std::string new_bytes = zel_test::FakeAppImage() + std::string(4 << 20, 'n');
  Write(downloaded, new_bytes);
  Install(installed, old_bytes);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  ASSERT_TRUE(zel::update::ApplyAppImageUpdate(downloaded, installed, {}, error)) << error;
  const auto own_time = std::chrono::steady_clock::now() - start;
  // A fixed seed repeats the same fractions in each run, though the moment a kill lands still
  // depends on the machine.
  std::mt19937 random(11);
  int saw_old = 0, saw_new = 0, killed = 0;
  // The kill points spread over the writer's own time; under load a child runs slower than
  // the measurement, so the spread widens while only the old file has been seen.
  double spread = 1.2;
  // Runs at least 30 rounds, then goes on to at most 120 until both outcomes have been seen.
  for (int i = 0; i < 120 && (i < 30 || saw_old == 0 || saw_new == 0); ++i) {
    // If no new file has appeared, the spread is 1.56 in round 10 and about 16.5 by round 19.
    if (i >= 10 && saw_new == 0) spread *= 1.3;
    Install(installed, old_bytes);
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child must leave through _exit: returning would run the TempDir destructor and gtest's
    // own code a second time, in a copy of the test.
    if (child == 0) {
      std::string e;
      ::_exit(zel::update::ApplyAppImageUpdate(downloaded, installed, {}, e) ? 0 : 1);
    }
    std::this_thread::sleep_for(own_time * std::uniform_real_distribution<>(0.0, spread)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping the child first ensures it can no longer change the file read next. Until then its
    // pid stays reserved, so the kill cannot hit another process even if the child had already
    // finished.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    killed += WIFSIGNALED(status);
    const std::string now = ReadAll(installed);
    ASSERT_TRUE(now == old_bytes || now == new_bytes) << "a torn program of " << now.size() << " bytes";
    saw_old += now == old_bytes;
    saw_new += now == new_bytes;
  }
  // Without these three checks the test could pass with every child finishing early, or with every
  // kill landing before the swap.
  EXPECT_GT(killed, 0);
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
  Install(installed, old_bytes);
  EXPECT_TRUE(zel::update::ApplyAppImageUpdate(downloaded, installed, {}, error)) << error;
  EXPECT_EQ(ReadAll(installed), new_bytes);
}

TEST(AppImageReplace, WaitAndHelper) {
  std::string error;
  // This process cannot exit while it waits for itself, so a zero timeout must run out.
  EXPECT_FALSE(zel::update::WaitForProcess(::getpid(), 0, error));
  EXPECT_EQ(error, "The launcher did not exit in time.");
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The child has already been reaped, so its pid no longer names a process and the wait must
  // succeed.
  EXPECT_TRUE(zel::update::WaitForProcess(static_cast<std::uint64_t>(child), 1000, error));
  EXPECT_FALSE(zel::update::LaunchUpdateHelper("a", "b", error));
  EXPECT_EQ(error, "The update helper is only used on Windows.");
}

}  // namespace
