/*
 * Starts the update setup probe as a separate process, so that the updater's configuration is
 * built from real arguments and a real environment, and searches the printed lines. One test goes
 * through a plain start, the test overrides switched on and off, and a start from an AppImage.
 * Each start is a new process, so no configuration carries over from one to the next.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "temp_files.h"

namespace {

// Runs the probe under `env` with `args` and gives what it printed.
std::string Probe(const std::string &env, const std::string &args) {
  // Unsets the three variables first, so the test runner's own environment can't reach the probe
  // unless `env` sets them again. `env` and `args` are split by the shell, so a value with a space
  // needs its own quotes.
  const std::string command = "env -u DVH_UPDATE_TEST -u APPIMAGE -u APPDIR " + env + " '" + DVH_UPDATE_SETUP_PROBE +
                              "' " + args + " 2>&1";
  std::FILE *pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(UpdateSetup, MadeFromTheProgramsOwnStart) {
  const std::string plain = Probe("", "--skip-launcher --game /g/dir --launcher");
  EXPECT_NE(plain.find("version 0.1.4\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("agent Dravenholt-Zuduriraza-Updater/0.1.4\n"), std::string::npos);
  EXPECT_NE(plain.find("arg --game\narg /g/dir\narg --launcher\ntest_json"), std::string::npos) << plain;
  EXPECT_NE(plain.find("can_install 0\nimage \nmessage Automatic installation is available in the AppImage build.\n"),
            std::string::npos) << plain;
  EXPECT_NE(plain.find("asset QuillaneParkDravenholtVozevailed-v0.2.0-x86_64.AppImage\n"
                       "checksum QuillaneParkDravenholtVozevailed-v0.2.0-x86_64.AppImage.sha256\n"),
            std::string::npos);
  EXPECT_NE(plain.find("hosts 4\n"), std::string::npos);
  EXPECT_NE(plain.find("/releases/latest\n"), std::string::npos);
  EXPECT_NE(plain.find("/releases/download/\n"), std::string::npos);

  const std::string overrides =
      "DVH_UPDATE_TEST_CURRENT_VERSION=0.0.1 DVH_UPDATE_TEST_RELEASE_JSON=/r.json DVH_UPDATE_TEST_ASSET_SHA256=abc";
  const std::string on = Probe("DVH_UPDATE_TEST=1 " + overrides, "");
  EXPECT_NE(on.find("Updater test mode: reporting version 0.0.1\n"), std::string::npos) << on;
  // The override changes the reported version only: the agent still names 0.1.4.
  EXPECT_NE(on.find("version 0.0.1\nagent Dravenholt-Zuduriraza-Updater/0.1.4\n"), std::string::npos) << on;
  EXPECT_NE(on.find("test_json /r.json\ntest_sha abc\n"), std::string::npos) << on;
  EXPECT_NE(on.find("arg --launcher\n"), std::string::npos);
  // Only exactly "1" switches the overrides on; "01" and a "1" with a trailing space leave them
  // ignored.
  for (const char *value : {"true", "yes", "01", "'1 '"}) {
    const std::string off = Probe(std::string("DVH_UPDATE_TEST=") + value + " " + overrides, "");
    EXPECT_NE(off.find("version 0.1.4\n"), std::string::npos) << value;
    EXPECT_NE(off.find("test_json (none)\ntest_sha (none)\n"), std::string::npos) << value;
  }
  EXPECT_NE(Probe("DVH_UPDATE_TEST=1 DVH_UPDATE_TEST_RELEASE_JSON=", "").find("test_json (none)"), std::string::npos);

  zel_test::TempDir dir("update-setup");
  // The literal is split because \x7F would take the following E as another hex digit. "AI" and 2
  // land at offsets 8 to 10, where a type 2 AppImage has its mark.
  std::string image = "\x7F" "ELF";
  image += std::string(4, '\x01') + "AI";
  image.push_back('\x02');
  zel_test::Write(dir / "program.AppImage", image + std::string(64, '\0'));
  const std::string installed = Probe("APPIMAGE=" + dir / "program.AppImage", "");
  EXPECT_NE(installed.find("can_install 1\nimage " + dir / "program.AppImage" + "\nmessage \n"), std::string::npos)
      << installed;
}

}  // namespace
