// The boot of the stand-in edition, headless: every way it can end gives its status.
#include "lx_boot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lx_log.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

class Boot : public ::testing::Test {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() / ("boot-" + std::to_string(::getpid()));
    fs::remove_all(root);
    game = root / "game";
    version = install_standin(game);
    lx_log_quiet(1);
  }
  void TearDown() override {
    lx_log_quiet(0);
    fs::remove_all(root);
  }
  int boot(const char *version_id = "en-116") {
    lx_boot_options_t o;
    const std::string g = game.string(), u = (root / "user").string();
    lx_boot_options_init(&o, g.c_str(), version_id, u.c_str(), nullptr, nullptr, 0);
    o.features = o.gamepad = o.play_videos = 1;
    return lx_boot_headless(&o, &result);
  }
  void flip_byte(const fs::path &file, std::streamoff at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.get(c);
    f.seekp(at);
    f.put(char(c ^ 1));
  }

  fs::path root, game, version;
  lx_boot_result_t result{};
};

TEST_F(Boot, RunsTheEntryPointUntilTheGameLeaves) {
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  EXPECT_STREQ(result.message, "ExitProcess");
  EXPECT_EQ(result.exit_code, 42);
  EXPECT_EQ(result.entry, 0x626BE2u);
  EXPECT_EQ(result.imports_bound, 24u);
  EXPECT_EQ(result.threads_joined, 1);
  EXPECT_TRUE(fs::exists(root / "user" / "saves")) << "the saves folder is made for drive D:";

  // A second boot in the same process starts from a clean guest, and stops by the name of an
  // import that no emulated DLL answers.
  ::setenv("DVH_STANDIN_SCENARIO", "missing", 1);
  EXPECT_EQ(boot(), LX_BOOT_MISSING_IMPORT) << result.message;
  ::unsetenv("DVH_STANDIN_SCENARIO");
  EXPECT_STREQ(result.message, "kernel32.dll!GetVersionExA");
  EXPECT_EQ(result.guest_func, 0x626BE2u) << "the stop names the translated caller";
  EXPECT_EQ(lx_boot_exit_code(&result), 20);
}

TEST_F(Boot, SetupFailuresNameTheirCause) {
  struct Case {
    const char *what;
    void (*damage)(Boot &);
    const char *version;
    int status;
    const char *message;
  } cases[] = {
      {"unknown version", [](Boot &) {}, "xx-999", LX_BOOT_SETUP_FAILED, "unknown game version"},
      {"edition not carried", [](Boot &) {}, "es-117", LX_BOOT_SETUP_FAILED,
       "this program does not carry the version's lift"},
      {"no image", [](Boot &b) { fs::remove(b.version / "guest.img"); }, "en-116", LX_BOOT_DATA_UNAVAILABLE,
       "no guest image in the game folder"},
      {"flipped byte", [](Boot &b) { b.flip_byte(b.version / "guest.img", 0x600); }, "en-116",
       LX_BOOT_SETUP_FAILED, "the guest image is not the build the lift was generated from"},
      {"foreign guest DLL", [](Boot &b) { b.flip_byte(b.version / "MSVCIRT.DLL", 0x600); }, "en-116",
       LX_BOOT_SETUP_FAILED, "MSVCIRT.DLL is not the DLL this port was lifted from"},
      {"guest DLL missing", [](Boot &b) { fs::remove(b.version / "MSVCIRT.DLL"); }, "en-116",
       LX_BOOT_SETUP_FAILED, "MSVCIRT.DLL is not in the game folder"},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    c.damage(*this);
    EXPECT_EQ(boot(c.version), c.status) << c.what << ": " << result.message;
    EXPECT_STREQ(result.message, c.message) << c.what;
  }
  EXPECT_EQ(lx_boot_exit_code(&result), 1);
}

TEST(BootStatus, NamesAndExitCodes) {
  struct Case {
    int status;
    const char *name;
    int exit_code;
  } cases[] = {{LX_BOOT_SETUP_FAILED, "BOOTSTRAP_SETUP_FAILED", 1},
               {LX_BOOT_DATA_UNAVAILABLE, "BOOTSTRAP_DATA_UNAVAILABLE", 40},
               {LX_BOOT_MISSING_IMPORT, "BOOTSTRAP_MISSING_IMPORT", 20},
               {LX_BOOT_REACHED_USER32, "BOOTSTRAP_REACHED_USER32", 21},
               {LX_BOOT_FATAL_ABI, "BOOTSTRAP_FATAL_ABI", 30},
               {LX_BOOT_BAD_DISPATCH, "BOOTSTRAP_BAD_DISPATCH", 31},
               {LX_BOOT_NOT_LIFTED, "BOOTSTRAP_NOT_LIFTED", 32},
               {LX_BOOT_FRAME_PRESENTED, "BOOTSTRAP_FRAME_PRESENTED", 0},
               {LX_BOOT_IDLE, "BOOTSTRAP_IDLE", 22},
               {42, "BOOTSTRAP_UNKNOWN", 1}};
  for (const Case &c : cases) {
    lx_boot_result_t r{};
    r.status = c.status;
    EXPECT_STREQ(lx_boot_status_name(c.status), c.name);
    EXPECT_EQ(lx_boot_exit_code(&r), c.exit_code) << c.name;
  }
  lx_boot_result_t exited{};
  exited.status = LX_BOOT_EXITED;
  exited.exit_code = 7;
  EXPECT_EQ(lx_boot_exit_code(&exited), 7) << "the game's exit code passes through";
}

}  // namespace
