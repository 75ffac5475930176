// The boot of the stand-in edition, headless: every way it can end gives its status.
#include "lx_boot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dvh_temp_folder.h"
#include "lx_log.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

class Boot : public ::testing::Test {
 public:
  void SetUp() override {
    folder = std::make_unique<TempFolder>("dvh-boot");
    ASSERT_FALSE(folder->path().empty());
    root = folder->path();
    game = root / "game";
    version = install_standin(game);
    settings_file = (root / "dravenholt.ini").string();
    saves_dir.clear();
    lx_log_quiet(1);
    lx_log_open(nullptr, (root / "run.log").string().c_str());
  }
  void TearDown() override {
    lx_log_close();
    lx_log_quiet(0);
    folder.reset();
  }
  int boot(const char *version_id = "en-116") {
    lx_boot_options_t o;
    const std::string g = game.string(), u = (root / "user").string();
    lx_boot_options_init(&o, g.c_str(), version_id, u.c_str(),
                         saves_dir.empty() ? nullptr : saves_dir.c_str(), nullptr, 0);
    o.features = o.gamepad = o.play_videos = 1;
    o.settings_file = settings_file.c_str();
    return lx_boot_headless(&o, &result);
  }
  std::string log() const {
    std::ifstream in(root / "run.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void flip_byte(const fs::path &file, std::streamoff at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.get(c);
    f.seekp(at);
    f.put(char(c ^ 1));
  }

  std::unique_ptr<TempFolder> folder;
  fs::path root, game, version;
  std::string settings_file, saves_dir;
  lx_boot_result_t result{};
};

TEST_F(Boot, RunsTheEntryPointUntilTheGameLeaves) {
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  EXPECT_STREQ(result.message, "ExitProcess");
  EXPECT_EQ(result.exit_code, 42);
  EXPECT_EQ(result.entry, 0x626BE2u);
  EXPECT_EQ(result.imports_bound, 51u);  // 14 of them smackw32's, 3 the menus scenario's file calls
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
    const char *cause;  // the end of a message that names a path, also logged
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
      // A settings file that is there but cannot be read would be overwritten later.
      {"settings file unreadable",
       [](Boot &b) {
         std::ofstream(b.root / "plain");
         b.settings_file = (b.root / "plain" / "dravenholt.ini").string();
       },
       "en-116", LX_BOOT_SETUP_FAILED, "cannot read the settings file ",
       "/plain/dravenholt.ini: Not a directory"},
      {"saves folder cannot be made", [](Boot &b) { std::ofstream(b.root / "user"); }, "en-116",
       LX_BOOT_SETUP_FAILED, "cannot create the saves folder ", ": Not a directory"},
      {"registry file path too long",
       [](Boot &b) {
         fs::path deep = b.root;
         while (deep.string().size() < 1000)
           deep /= std::string(std::min<size_t>(200, 1010 - deep.string().size()), 'd');
         b.saves_dir = deep.string();
       },
       "en-116", LX_BOOT_SETUP_FAILED, "cannot open the registry file in the saves folder ", "ddd"},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    c.damage(*this);
    EXPECT_EQ(boot(c.version), c.status) << c.what << ": " << result.message;
    const std::string message = result.message;
    if (!c.cause) {
      EXPECT_EQ(message, c.message) << c.what;
      continue;
    }
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << ": " << message;
    const std::string logged = log();
    const size_t at = logged.find(std::string("setup failed: ") + c.message);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << logged;
    const std::string line = logged.substr(at, logged.find('\n', at) - at);
    EXPECT_EQ(line.size() - line.rfind(c.cause), std::strlen(c.cause)) << c.what << ": " << line;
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
