/*
 * Checks how the updater finds the AppImage it was started from, and what it reports about its own
 * process. The AppImage cases write small files with hand-made headers, point APPIMAGE and APPDIR
 * at them and compare the verdict and the path found. Nothing here is executed, so a header and
 * some padding are enough.
 */
#include "process_facts.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dvh_child_limits.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

std::string Image(unsigned char type) {
  // The literal is split because E and F are hex digits and would otherwise be read as part of the
  // \x7F escape.
  std::string head = "\x7F" "ELF";
  // The length is given because the literal holds a zero byte, where a plain conversion would
  // stop. These four bytes follow the four of the magic, which puts "AI" at offset 8 and the type
  // at offset 10.
  head += std::string("\x02\x01\x01\x00", 4);
  head += "AI";
  head.push_back(static_cast<char>(type));
  return head + std::string(100, '\0');
}

TEST(ZelProcessFacts, OriginalAppImage) {
  zel_test::TempDir dir("appimage");
  zel_test::Write(dir / "good.AppImage", Image(2));
  zel_test::Write(dir / "type1.AppImage", Image(1));
  zel_test::Write(dir / "plain", "\x7F" "ELF" + std::string(100, '\0'));
  // Ten bytes end just before the type byte at offset 10.
  zel_test::Write(dir / "short", Image(2).substr(0, 10));
  fs::create_directories(dir.path() / "mounted/usr/bin");
  // A valid type 2 image, so it can be refused only for lying below APPDIR; good.AppImage with the
  // same APPDIR is accepted because it lies outside.
  zel_test::Write(dir / "mounted/usr/bin/inside.AppImage", Image(2));
  fs::create_symlink(dir.path() / "good.AppImage", dir.path() / "link.AppImage");
  // A nullopt stands for an unset variable. For the link, the expected path is its target, not the
  // link itself.
  struct Case {
    std::optional<std::string> image, appdir;
    bool original;
    std::string path;
  } cases[] = {
      {dir / "good.AppImage", std::nullopt, true, dir / "good.AppImage"},
      {dir / "link.AppImage", std::nullopt, true, dir / "good.AppImage"},
      {dir / "type1.AppImage", std::nullopt, false, ""},
      {dir / "plain", std::nullopt, false, ""},
      {dir / "short", std::nullopt, false, ""},
      {dir / "mounted/usr/bin/inside.AppImage", dir / "mounted", false, ""},
      {dir / "good.AppImage", dir / "mounted", true, dir / "good.AppImage"},
      {"", std::nullopt, false, ""},
      {std::nullopt, std::nullopt, false, ""},
  };
  for (const Case &c : cases) {
    zel_test::ScopedEnv env("APPIMAGE", c.image);
    env.Set("APPDIR", c.appdir);
    // A marker value, to show that a refusal leaves the output path as it was.
    fs::path found = "untouched";
    EXPECT_EQ(zel::update::HasOriginalAppImage(found), c.original) << c.image.value_or("(unset)");
    EXPECT_EQ(found, c.original ? fs::path(c.path) : fs::path("untouched")) << c.image.value_or("(unset)");
  }
  EXPECT_TRUE(zel::update::IsTypeTwoAppImage(dir.path() / "good.AppImage"));
  EXPECT_FALSE(zel::update::IsTypeTwoAppImage(dir.path() / "missing"));
}

// A named pipe at the path is no AppImage, and it is not opened: an open of it would wait for a
// writer (under a watchdog).
TEST(ZelProcessFacts, ANamedPipeIsNoAppImageAndIsNotWaitedOn) {
  zel_test::TempDir dir("appimage");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.AppImage").c_str(), 0600), 0);
  zel_test::ScopedEnv env("APPIMAGE", std::string(dir / "pipe.AppImage"));
  env.Set("APPDIR", std::nullopt);
  // The results stay apart: 0 if the pipe was taken for an AppImage, 1 if it was refused, and 200
  // + SIGALRM if the check hung.
  EXPECT_EQ(DvhWithinSeconds(10,
                             [] {
                               fs::path found;
                               return zel::update::HasOriginalAppImage(found) ? 0 : 1;
                             }),
            1)
      << "200 + SIGALRM: the check waited on the pipe";
}

TEST(ZelProcessFacts, OwnProcess) {
  EXPECT_EQ(zel::update::CurrentProcessId(), static_cast<std::uint64_t>(::getpid()));
  // Tied to the name of the test binary, so renaming that target means changing this line too.
  EXPECT_EQ(zel::update::CurrentExecutablePath().filename(), "test_zel_update");
  // gtest's own command line: whatever it holds, the program name is not among the arguments.
  for (const std::string &arg : zel::update::CurrentProcessArguments()) EXPECT_NE(arg.find("--gtest"), std::string::npos);
}

}  // namespace
