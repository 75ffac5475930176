// The boot of the stand-in edition, headless: every way it can end gives its status.
#include "lx_boot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_level_world.h"
#include "dvh_save.h"
#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "gm_pe.h"
#include "level_import.h"
#include "level_listing.h"
#include "lx_log.h"
#include "lx_shutdown.h"
#include "lx_spine.h"
#include "play_request.h"
#include "standin_files.h"

// The runtime's start refuses once when asked, as it does when the big guest lock cannot be made.
bool g_spine_refuses = false;
// A SIGTERM arrives once while the runtime starts, or while the image's imports are bound (the
// last step before the game's entry point).
bool g_signal_in_spine = false, g_signal_in_binding = false;
extern "C" int __real_lx_spine_init(const lx_dispatch_row_t *table, uint64_t count,
                                    const lx_dispatch_row_t *smc, uint64_t smc_count);
extern "C" int __wrap_lx_spine_init(const lx_dispatch_row_t *table, uint64_t count,
                                    const lx_dispatch_row_t *smc, uint64_t smc_count) {
  const int started = __real_lx_spine_init(table, count, smc, smc_count);
  if (g_signal_in_spine) ::raise(SIGTERM);
  g_signal_in_spine = false;
  if (!g_spine_refuses) return started;
  g_spine_refuses = false;
  return 0;
}
extern "C" int __real_gm_pe_bind(const gm_pe_image_t *image, gm_pe_resolver_t resolve, void *user,
                                 uint32_t *bound);
extern "C" int __wrap_gm_pe_bind(const gm_pe_image_t *image, gm_pe_resolver_t resolve, void *user,
                                 uint32_t *bound) {
  const int unbound = __real_gm_pe_bind(image, resolve, user, bound);
  if (g_signal_in_binding) ::raise(SIGTERM);
  g_signal_in_binding = false;
  return unbound;
}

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
    request = dvh_custom_level_request_t{};
    lx_log_quiet(1);
    log_path = root / "run.log";
    lx_log_open(nullptr, log_path.string().c_str());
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
    o.request = &request;
    return lx_boot_headless(&o, &result);
  }
  std::string log() const { return read(log_path); }
  static std::string read(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The run's log goes to this file from now on.
  void log_to(const fs::path &file) {
    lx_log_close();
    fs::remove(file);
    log_path = file;
    lx_log_open(nullptr, file.string().c_str());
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
  fs::path root, game, version, log_path;
  dvh_custom_level_request_t request{};
  std::string settings_file, saves_dir;
  lx_boot_result_t result{};
};

TEST_F(Boot, RunsTheEntryPointUntilTheGameLeaves) {
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  EXPECT_STREQ(result.message, "ExitProcess");
  EXPECT_EQ(result.exit_code, 42);
  EXPECT_EQ(result.entry, 0x626BE2u);
  // 14 of them smackw32's, 4 lz32's, 3 advapi32's, 4 msvcrt's for the menus and custom-level
  // scenarios, and OutputDebugStringA for the scenarios' endings
  EXPECT_EQ(result.imports_bound, 65u);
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
      // What is not a regular file is refused for what it is (a named pipe is the program test's).
      {"image is a folder",
       [](Boot &b) {
         fs::remove(b.version / "guest.img");
         fs::create_directory(b.version / "guest.img");
       },
       "en-116", LX_BOOT_SETUP_FAILED, "cannot read the guest image: ", "/guest.img is a folder"},
      {"image is empty", [](Boot &b) { std::ofstream(b.version / "guest.img", std::ios::trunc); }, "en-116",
       LX_BOOT_SETUP_FAILED, "cannot read the guest image: ", "/guest.img is empty"},
      // At the bound an image is read (and is no build of the lift); past it, a sparse 16 GiB file
      // included, it is refused before anything is read.
      {"image at the bound", [](Boot &b) { fs::resize_file(b.version / "guest.img", uintmax_t(64) << 20); }, "en-116",
       LX_BOOT_SETUP_FAILED, "the guest image is not the build the lift was generated from"},
      {"image past the bound", [](Boot &b) { fs::resize_file(b.version / "guest.img", (uintmax_t(64) << 20) + 1); },
       "en-116", LX_BOOT_SETUP_FAILED, "cannot read the guest image: ", "/guest.img is larger than 64 MiB"},
      {"image of 16 GiB", [](Boot &b) { fs::resize_file(b.version / "guest.img", uintmax_t(16) << 30); }, "en-116",
       LX_BOOT_SETUP_FAILED, "cannot read the guest image: ", "/guest.img is larger than 64 MiB"},
      {"guest DLL is a device",
       [](Boot &b) {
         fs::remove(b.version / "MSVCIRT.DLL");
         fs::create_symlink("/dev/zero", b.version / "MSVCIRT.DLL");
       },
       "en-116", LX_BOOT_SETUP_FAILED,
       "MSVCIRT.DLL is not in the game folder: ", "/MSVCIRT.DLL is a character device"},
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
      {"runtime cannot start", [](Boot &) { g_spine_refuses = true; }, "en-116", LX_BOOT_SETUP_FAILED,
       "cannot start the guest runtime: ", "the big guest lock cannot be made"},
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

// An installed package "demo" of the user-data folder: a version-25 start scene, a limited
// scene, and a texture placed over the game's, with its runtime map, which lists the level
// actions the scenario's world uses.
void install_package(const fs::path &user) {
  const fs::path package = user / "custom_levels" / "demo";
  fs::create_directories(package / "levels");
  fs::create_directories(package / "art");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/scene_v25.scn", package / "levels" / "e25.scn");
  std::ofstream(package / "levels" / "hard.scn") << "x";
  std::string bmp(1078 + 16, '\0');
  const uint8_t header[] = {'B', 'M', 0x46, 4, 0, 0, 0, 0, 0, 0, 0x36, 4, 0, 0, 40,
                            0,   0,   0,    4, 0, 0, 0, 4, 0, 0, 0,    1, 0, 8, 0};
  std::memcpy(bmp.data(), header, sizeof header);
  std::ofstream(package / "art" / "wall.bmp", std::ios::binary) << bmp;
  // The start scene's world (levels\world1.grf) with a texture set made for another build of it.
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/curved.grf", package / "levels" / "world1.grf");
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/curved-130.pid", package / "levels" / "world1-130.pid");
  std::ofstream(package / "runtime.map")
      << "dravenholt-runtime 1\nscene levels/e25.scn\n"
         "compat levels/e25.scn|ready\ncompat levels/hard.scn|limited\n"
         "file data/texhw/textures/wall.bmp|art/wall.bmp\nset dual_stow|0\n"
         "action 100\naction 104\naction 106\naction 110\naction 114\naction 118\n";
}

// The lines of a channel in a run's log, without their time.
std::vector<std::string> channel_lines(const std::string &log, const std::string &channel) {
  std::vector<std::string> lines;
  const std::string tag = "] [" + channel + "] ";
  for (size_t at = 0; (at = log.find(tag, at)) != std::string::npos;) {
    const size_t end = log.find('\n', at);
    lines.push_back(log.substr(at + tag.size(), end - at - tag.size()));
    at = end;
  }
  return lines;
}

// One SIGTERM during the start-up ends it before the game's first instruction, wherever it comes:
// nothing of the game runs yet to act on it, so the boot must, and the run ends as a run ended by
// request does (exit 0).
TEST_F(Boot, OneSignalEndsTheStartUpWhereverItComes) {
  ASSERT_EQ(lx_shutdown_install_signals(), 1);
  const struct {
    const char *when;
    void (*arrange)();
    bool bound;  // the image's imports were bound before the end
  } cases[] = {
      {"before the boot", [] { ::raise(SIGTERM); }, false},
      {"while the runtime starts", [] { g_signal_in_spine = true; }, false},
      {"while the last step binds the imports", [] { g_signal_in_binding = true; }, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.when);
    log_to(root / (std::string("signal-") + c.when + ".log"));
    lx_shutdown_reset();
    c.arrange();
    EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
    EXPECT_STREQ(result.message, "the start-up was ended by SIGTERM before the game started");
    EXPECT_EQ(result.shutdown_reason, LX_SHUTDOWN_SIGTERM);
    EXPECT_EQ(lx_boot_exit_code(&result), 0) << "a run ended by request";
    EXPECT_EQ(result.imports_bound > 0, c.bound);
    EXPECT_EQ(result.imports_reached, 0u) << "the game's entry point never ran";
    const std::string logged = log();
    EXPECT_EQ(logged.find("ExitProcess"), std::string::npos) << logged;
    EXPECT_EQ(channel_lines(logged, "quit"),
              (std::vector<std::string>{"stopped after SIGTERM: the game was not started"}))
        << logged;
  }
  EXPECT_FALSE(g_signal_in_spine || g_signal_in_binding) << "each signal was sent";
  // The next start-up runs the game as ever.
  lx_shutdown_reset();
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  EXPECT_EQ(lx_boot_exit_code(&result), 42);
  lx_shutdown_restore_signals();
}

// A settings file that cannot be read stops nothing: the game boots on the defaults, the log
// names the file and the cause once, and the file stays what it was (no rewrite replaces it).
TEST_F(Boot, ASettingsFileThatCannotBeReadBootsOnTheDefaults) {
  struct Case {
    const char *what;
    void (*plant)(Boot &);
    std::string cause;  // the end of the logged line after the file's path
  } cases[] = {
      {"a named pipe", [](Boot &b) { ASSERT_EQ(::mkfifo(b.settings_file.c_str(), 0600), 0); },
       "is a named pipe"},
      {"a folder", [](Boot &b) { fs::create_directory(b.settings_file); }, "is a folder"},
      {"a symbolic link to itself",
       [](Boot &b) { ASSERT_EQ(::symlink(b.settings_file.c_str(), b.settings_file.c_str()), 0); },
       std::strerror(ELOOP)},
      {"a file as its folder",
       [](Boot &b) {
         std::ofstream(b.root / "plain");
         b.settings_file = (b.root / "plain" / "dravenholt.ini").string();
       },
       std::strerror(ENOTDIR)},
  };
  ::alarm(60);  // a boot that waits on the pipe ends the program rather than hanging it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.plant(*this);
    struct stat before {};
    ::lstat(settings_file.c_str(), &before);
    EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
    const std::vector<std::string> settings = channel_lines(log(), "Linux settings");
    const auto starting = [&](const std::string &start) {
      return std::count_if(settings.begin(), settings.end(),
                           [&](const std::string &line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(std::count(settings.begin(), settings.end(),
                         "cannot read the settings file " + settings_file + ": " + c.cause +
                             "; the defaults are used"),
              1)
        << log();
    EXPECT_EQ(starting("cannot read"), 1) << log();
    EXPECT_EQ(starting("defaults: renderer "), 1) << log();
    EXPECT_EQ(starting("read: "), 0) << log();
    struct stat after {};
    ::lstat(settings_file.c_str(), &after);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "still what it was";
  }
  ::alarm(0);
}

TEST_F(Boot, CustomLevelScenarioPlaysThePackagesSceneWorldAndSaves) {
  install_package(root / "user");
  // The save the scenario writes is the campaign save of the fixtures; a damaged save waits in
  // the level's saves folder.
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", version / "save.tpl");
  saves_dir = (root / "saves").string();
  const fs::path level_saves = root / "saves" / "custom_levels" / "demo";
  fs::create_directories(level_saves);
  fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_reason_cut.scx", level_saves / "SAVEGAME.002");
  log_to(DVH_BOOT_LOG_DIR "/custom_level_boot.log");
  std::snprintf(request.package, sizeof request.package, "demo");
  std::snprintf(request.scene, sizeof request.scene, "levels/e25.scn");
  std::snprintf(request.layout, sizeof request.layout, "data-root");
  ::setenv("DVH_STANDIN_SCENARIO", "custom-level", 1);
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  ::unsetenv("DVH_STANDIN_SCENARIO");
  EXPECT_EQ(result.exit_code, 0) << "the step of the scenario that failed (standin_level.cpp)";
  const std::string logged = log();
  const std::vector<std::string> level = channel_lines(logged, "custom-level");
  const std::vector<std::string> expected = {
      "compatibility=ready",
      "demo, scene levels/e25.scn loaded as e25.scn",
      "the package needs scene_format: on for this session only",
      "the package needs texhw: on for this session only",
      "the package needs dual_stow: on for this session only",
      "dual_stow = 0 for this session (the saved setting stays)",
  };
  ASSERT_GE(level.size(), expected.size() + 1) << logged;
  EXPECT_EQ(std::vector<std::string>(level.begin(), level.begin() + long(expected.size())), expected);
  const auto adapted = std::find_if(level.begin(), level.end(), [](const std::string &line) {
    return line.rfind("C:\\data\\e25.scn: scene version 25 read as the game's own layout (", 0) == 0;
  });
  ASSERT_NE(adapted, level.end()) << logged;
  ASSERT_NE(adapted + 1, level.end());
  EXPECT_EQ(adapted[1].rfind("  ", 0), 0u) << "the adapter's notes follow: " << adapted[1];
  // The world's lines, then its trigger's broken action when the trigger fires (the crate it
  // names has no physics); the other five take effect (standin_actions.cpp checks them).
  const std::vector<std::string> world = {
      "world1.grf: 1 of its 1 textures are in the texture set world1-130.pid, the package's own",
      "1 of its 2 polygons with a curved bump map have none in that set, which was made for another build of "
      "the world: 0 are lit flat, 1 textures without a picture of their own are read as missing ones",
      "ActionType 110: an object is not in the level, or has no physics"};
  EXPECT_EQ(std::vector<std::string>(level.end() - 3, level.end()), world) << logged;
  EXPECT_EQ(channel_lines(logged, "guest"),
            (std::vector<std::string>{"custom-level: the texture set's first open read its prepared copy"}))
      << "the set made for another build is served its repaired copy once";

  // The save: written whole with the host's blocks; the damaged one refused at its close with
  // the notice; the damaged SAVEGAME.002 neither listed nor read.
  const std::vector<std::string> save = channel_lines(logged, "save");
  const std::string target = (level_saves / "SAVEGAME.001").string();
  EXPECT_EQ(save,
            (std::vector<std::string>{target + " was not saved, the previous one was kept: it is cut short",
                                      "SAVEGAME.002 is not listed: it is cut short",
                                      "D:\\SAVEGAME.002 is damaged and was not read: it is cut short"}))
      << logged;
  EXPECT_EQ(channel_lines(logged, "notice"), (std::vector<std::string>{"Save failed"}));
  dvh_save_info_t info;
  ASSERT_EQ(dvh_save_inspect_file(target.c_str(), &info), 1) << info.reason;
  EXPECT_STREQ(info.trailer_package, "demo");
  EXPECT_EQ(info.trailer_state,
            dvh_level_world_file_hash((root / "user/custom_levels/demo/levels/world1.grf").c_str(), 0));
  const std::string saved = read(target);
  // The host-state block is the level actions' saved state, the hint's text in it.
  uint8_t state[4096];
  const uint32_t state_length = dvh_save_read_state(target.c_str(), state, sizeof state);
  ASSERT_GT(state_length, 4u);
  const std::string payload(reinterpret_cast<const char *>(state), state_length);
  EXPECT_EQ(payload.rfind("LCT2", 0), 0u);
  EXPECT_NE(payload.find("Find the north gate"), std::string::npos);
  std::printf("the saved game's DVHSTATE block: %u bytes\n", unsigned(state_length));
  std::vector<std::string> listing;
  for (const auto &entry : fs::directory_iterator(level_saves))
    listing.push_back(entry.path().filename().string() + " " + std::to_string(entry.file_size()));
  std::sort(listing.begin(), listing.end());
  ASSERT_EQ(listing.size(), 2u) << "no temporary is left";
  EXPECT_EQ(listing[0], "SAVEGAME.001 " + std::to_string(saved.size()));
  EXPECT_EQ(listing[1].rfind("SAVEGAME.002 ", 0), 0u);

  std::vector<std::string> session = channel_lines(logged, "session");
  ASSERT_EQ(session.size(), 10u) << logged;
  EXPECT_EQ(session[4].rfind("renderer=", 0), 0u) << session[4];
  session.erase(session.begin() + 4);
  EXPECT_EQ(session,
            (std::vector<std::string>{
                "type=custom", "package=demo layout=data-root", "start_level=e25.scn", "game_build=en-116",
                "language=en", "saves=custom package namespace", "capabilities=scene_format,texhw,dual_stow",
                "compatibility=ready experimental=0", "end type=custom levels=1 world_generation=2"}));
  // The saved game was read back (its lasting effects with it), then Restart Level read the
  // scene again through the game's level load, with the folder the game answered.
  EXPECT_EQ(channel_lines(logged, "restart"),
            (std::vector<std::string>{"requested scene=e25.scn session=custom mode=full source=package",
                                      "result=ready old_world_generation=0 new_world_generation=2"}))
      << logged;
  // Then the level's vocals past the game's table: the two requests outside every table are
  // told (standin_level_reads.cpp checks the answers).
  EXPECT_EQ(
      channel_lines(logged, "level"),
      (std::vector<std::string>{
          "begin reason=restart scene=e25.scn source=package session=custom",
          "ready scene=e25.scn source=package world_generation=2",
          "AI Command Dinosaur 30, Vocal 0 is outside the game's 7 x 14 vocal table: its sounds are left out",
          "AI Command Dinosaur 5, Vocal 14 is outside the game's 7 x 14 vocal table: its sounds are left "
          "out"}))
      << logged;
  for (const char *gone :
       {"not built yet: the AI vocal table bounds", "not built yet: the scene script state",
        "not built yet: the level guide", "warning: the AI vocal table bounds could not be hooked",
        "warning: scenes of version 26 and later cannot be read"})
    EXPECT_EQ(logged.find(gone), std::string::npos) << gone;
  EXPECT_EQ(dvh_custom_level_active(), 0) << "the level ends with the run";
}

// The launcher's road: a package holding what the scenario opens is imported into the store and
// judged ready, the play check lets its start scene play, and the scenario runs to its end with the
// start request, its world's set read as the file both times.
TEST_F(Boot, CustomLevelScenarioPlaysAnImportedPackage) {
  const fs::path user = root / "user", game_data = version / "data";
  dvh::ImportRequest import;
  import.source = DVH_LEVEL_PACKAGES "/packages/standin_demo.zip";
  import.user_data = user;
  import.game = game_data;
  const dvh::ImportResult imported =
      dvh::RunImport(import, [](const std::string &, std::int64_t, std::int64_t) {}, [] { return false; });
  ASSERT_EQ(imported.status, dvh::kImportInstalled) << imported.text;
  EXPECT_EQ(imported.ready, 1u);
  const std::vector<dvh::LevelPackage> packages = dvh::ListLevelPackages(user, game_data, nullptr, nullptr);
  ASSERT_EQ(packages.size(), 1u);
  ASSERT_EQ(packages[0].scenes.size(), 1u);
  const std::string scene = packages[0].scenes[0].name;
  EXPECT_EQ(scene, "Standin Demo/data/e25.scn");
  EXPECT_EQ(packages[0].scenes[0].status, dvh::kLevelReady);
  const dvh::PlayCheck check = dvh::CheckBeforePlay(user, game_data, imported.package_id, scene, nullptr);
  ASSERT_TRUE(check.allowed) << (check.log.empty() ? "" : check.log.back());
  request = dvh::LaunchRequest(imported.package_id, scene, check);

  fs::copy_file(DVH_LEVELDATA_FIXTURES "/save_campaign.scx", version / "save.tpl");
  log_to(DVH_BOOT_LOG_DIR "/custom_level_imported_boot.log");
  ::setenv("DVH_STANDIN_SCENARIO", "custom-level", 1);
  EXPECT_EQ(boot(), LX_BOOT_EXITED) << result.message;
  ::unsetenv("DVH_STANDIN_SCENARIO");
  const std::string logged = log();
  EXPECT_EQ(result.exit_code, 0) << logged;
  EXPECT_TRUE(channel_lines(logged, "guest").empty()) << "no copy is made of a set made for its world";
  const std::vector<std::string> level = channel_lines(logged, "custom-level");
  for (const std::string &line :
       {std::string("compatibility=ready"), imported.package_id + ", scene Standin Demo/data/e25.scn loaded as e25.scn",
        std::string("world1.grf: 0 of its 0 textures are in the texture set world1-130.pid, the package's own")})
    EXPECT_NE(std::find(level.begin(), level.end(), line), level.end()) << line << "\n" << logged;
  EXPECT_EQ(dvh_custom_level_active(), 0);
}

TEST_F(Boot, CustomLevelStarts) {
  install_package(root / "user");
  struct Case {
    const char *package, *scene;
    int play_anyway;
    int status;
    const char *message;  // the boot's message, or for a start the admission line logged
    const char *session;  // the session's last begin line
  } cases[] = {
      {"demo", "levels/hard.scn", 0, LX_BOOT_SETUP_FAILED,
       "launch blocked: levels/hard.scn has limited compatibility and Play Anyway was not confirmed for this "
       "launch",
       nullptr},
      {"demo", "levels/hard.scn", 1, LX_BOOT_EXITED,
       "experimental launch authorized: Play Anyway for levels/hard.scn, 1 limited level(s) of the package "
       "covered",
       "compatibility=limited experimental=1"},
      {"", "levels/hard.scn", 0, LX_BOOT_SETUP_FAILED, "invalid custom level package: ", nullptr},
      {"nope", "levels/hard.scn", 0, LX_BOOT_SETUP_FAILED, "the custom level package is not installed: nope",
       nullptr},
      {"demo", "", 0, LX_BOOT_EXITED, nullptr, "saves=game"},  // an empty scene: an ordinary start
  };
  for (const Case &c : cases) {
    log_to(root / (std::string("run-") + c.package + std::to_string(c.play_anyway) + c.scene[0] + ".log"));
    request = dvh_custom_level_request_t{};
    std::snprintf(request.package, sizeof request.package, "%s", c.package);
    std::snprintf(request.scene, sizeof request.scene, "%s", c.scene);
    request.play_anyway = c.play_anyway;
    std::snprintf(request.play_anyway_scenes, sizeof request.play_anyway_scenes, "%s", c.scene);
    EXPECT_EQ(boot(), c.status) << c.package << " " << c.scene << ": " << result.message;
    const std::string logged = log();
    const std::vector<std::string> level = channel_lines(logged, "custom-level");
    if (c.status == LX_BOOT_SETUP_FAILED) {
      EXPECT_STREQ(result.message, c.message);
      ASSERT_FALSE(level.empty()) << logged;
      EXPECT_EQ(level.back(), c.message) << "the refusal is logged";
      EXPECT_TRUE(channel_lines(logged, "session").empty()) << "no session began";
    } else {
      EXPECT_EQ(result.exit_code, 42) << "the stand-in's ordinary course";
      if (c.message)
        EXPECT_NE(std::find(level.begin(), level.end(), c.message), level.end()) << logged;
      else
        EXPECT_TRUE(level.empty()) << logged;
      const std::vector<std::string> session = channel_lines(logged, "session");
      ASSERT_GE(session.size(), 2u) << logged;
      EXPECT_EQ(session[session.size() - 2], c.session);
    }
    EXPECT_EQ(dvh_custom_level_active(), 0);
  }
}

// The boot and the dry run take the first guest image there is: the version's own, the folder's,
// then the development input.
TEST(BootGuestImage, TheVersionsOwnComesFirst) {
  struct Case {
    std::vector<std::string> files;
    int found;
    const char *name;  // the file found, under the game folder
  } cases[] = {
      {{"versions/en-116/guest.img", "guest.img", "dravholt.exe"}, 0, "versions/en-116/guest.img"},
      {{"versions/de-116/guest.img", "guest.img", "dravholt.exe"}, 1, "guest.img"},
      {{"dravholt.exe"}, 2, "dravholt.exe"},
      {{"versions/de-116/guest.img"}, -1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TempFolder game("dvh-boot-image");
    for (const std::string &f : c.files) {
      std::filesystem::create_directories(std::filesystem::path(game / f).parent_path());
      game.write(f, "image");
    }
    dvh_vpath *paths = dvh_vpath_new();
    ASSERT_EQ(dvh_vpath_mount(paths, 'C', game.path().c_str()), 1);
    char out[1024] = "";
    EXPECT_EQ(lx_boot_find_guest_image(paths, "en-116", out, sizeof out), c.found);
    if (c.found >= 0) {
      EXPECT_TRUE(std::filesystem::equivalent(out, game / c.name)) << out;
    }
    dvh_vpath_free(paths);
  }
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
