// The program's headless boot and dry run end to end: the player build without an edition, and
// the same program with the stand-in edition linked in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "dvh_run_program.h"
#include "dvh_temp_folder.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

// The programs as words of a shell command: the build folder may hold spaces and quotes.
const std::string kStandin = dvh_test::ShellWord(DVH_STANDIN_PROGRAM);
const std::string kProgram = dvh_test::ShellWord(DVH_PROGRAM);

struct Outcome {
  int exit_code;
  std::string out;
};

// Runs the command with standard error dropped; its exit code and standard output.
Outcome run(const std::string &command) {
  Outcome o{-1, {}};
  std::FILE *p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return o;
  std::array<char, 512> buf;
  while (std::fgets(buf.data(), int(buf.size()), p)) o.out += buf.data();
  const int status = ::pclose(p);
  o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// Runs the program in the test's environment with `scenario` as the stand-in's, its standard
// output read and its standard error dropped, for at most 30 s: a run still going then is
// killed and reported with exit code -1.
Outcome run_bounded(std::vector<std::string> args, const std::string &scenario, const fs::path &out_file) {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "DVH_STANDIN_SCENARIO=", 21) != 0) env.emplace_back(*e);
  if (!scenario.empty()) env.push_back("DVH_STANDIN_SCENARIO=" + scenario);
  Outcome o{dvh_test::RunProgram(std::move(args), env, out_file.string(), "/dev/null", std::chrono::seconds(30)), {}};
  std::ifstream in(out_file, std::ios::binary);
  o.out.assign(std::istreambuf_iterator<char>(in), {});
  return o;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    temp = std::make_unique<TempFolder>("dvh-program");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    install_standin(root / "game");
  }
  void TearDown() override { temp.reset(); }
  std::string args(const char *mode) const {
    return std::string(" ") + mode + " --game " + dvh_test::ShellWord((root / "game").string()) +
           " --user_data_root " + dvh_test::ShellWord((root / "user").string()) + " --log-dir " +
           dvh_test::ShellWord((root / "logs").string());
  }
  // The run's log (empty when there is none).
  std::string first_log() const {
    std::string text;
    if (std::FILE *log = std::fopen((root / "logs" / "dravenholt_vozeva_001.log").c_str(), "r")) {
      text.resize(65536);
      text.resize(std::fread(text.data(), 1, text.size(), log));
      std::fclose(log);
    }
    return text;
  }
  std::unique_ptr<TempFolder> temp;
  fs::path root;
};

TEST_F(Program, HeadlessBootOfTheStandInRunsToItsExitProcess) {
  const Outcome o = run(kStandin + args("--bootstrap-headless"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 42) << "the entry point leaves with ExitProcess(40 + 2)";
  EXPECT_TRUE(fs::exists(root / "logs" / "dravenholt_vozeva_001.log"));
}

TEST_F(Program, TheStartChoosesTheRendererFromTheCommandLineTheEnvironmentAndTheProbe) {
  struct Case {
    const char *env, *options, *selection, *decision;
  };
  const Case cases[] = {
      {"", "", "ini=unset, env(DRAVENHOLT_RENDERER)=unset, cli=unset -> requested=auto (source=default)",
       "[renderer] requested=auto chosen=vulkan ("},
      {"DRAVENHOLT_RENDERER=vulkan", " --renderer software",
       "env(DRAVENHOLT_RENDERER)=vulkan [ignored], cli=software -> requested=software (source=cli)",
       "[renderer] requested=software chosen=software ("},
      // A command-line word that names no renderer is said to be ignored, as the environment's is.
      {"", " --renderer bogus", "cli=bogus [invalid, ignored] -> requested=auto (source=default)",
       "[renderer] requested=auto chosen=vulkan ("},
      // A graphics card that is not there gives way to the automatic choice, and says so.
      {"", " --graphics-card NoSuchCard", "-> requested=auto (source=default)",
       "[renderer] graphics card \"NoSuchCard\": requested GPU 'NoSuchCard' not found; auto-selected '"},
      // A probe that finds no driver falls back.
      {"VK_ICD_FILENAMES=/nonexistent/dvh_icd.json", "", "-> requested=auto (source=default)",
       "[renderer] requested=auto chosen=software [fallback] ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.options);
    fs::remove_all(root / "logs");
    const Outcome o =
        run(std::string(c.env) + " " + kStandin + args("--bootstrap-headless") + c.options);
    EXPECT_EQ(o.exit_code, 42);
    const std::string log = first_log();
    EXPECT_NE(log.find(std::string("[Linux settings] renderer selection: ini=unset, ")), std::string::npos)
        << log;
    EXPECT_NE(log.find(c.selection), std::string::npos) << log;
    EXPECT_NE(log.find(c.decision), std::string::npos) << log;
  }
}

TEST_F(Program, EveryWayTheGuestEndsHasItsStatus) {
  struct Case {
    const char *scenario, *status;
    int exit_code;
  } cases[] = {
      {"return", "BOOTSTRAP_EXITED", 0},
      {"exit7", "BOOTSTRAP_EXITED", 7},
      {"missing", "BOOTSTRAP_MISSING_IMPORT", 20},
      {"user32", "BOOTSTRAP_REACHED_USER32", 21},
      {"unbalanced", "BOOTSTRAP_FATAL_ABI", 30},
      {"dllmain-fails", "BOOTSTRAP_FATAL_ABI", 30},
      {"bad-dispatch", "BOOTSTRAP_BAD_DISPATCH", 31},
      {"not-lifted", "BOOTSTRAP_NOT_LIFTED", 32},
      {"ddraw", "BOOTSTRAP_FRAME_PRESENTED", 0},
  };
  for (const Case &c : cases) {
    const Outcome o = run(std::string("DVH_STANDIN_SCENARIO=") + c.scenario + " " + kStandin +
                          args("--bootstrap-headless"));
    EXPECT_EQ(o.out, std::string(c.status) + "\n") << c.scenario;
    EXPECT_EQ(o.exit_code, c.exit_code) << c.scenario;
  }
}

TEST_F(Program, TheSoundScenarioPlaysATonePolledToItsEndHeadless) {
  const Outcome o =
      run(std::string("DVH_STANDIN_SCENARIO=dsound ") + kStandin + args("--bootstrap-headless"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 0) << "other codes name the step that failed";
  const std::string text = first_log();
  ASSERT_FALSE(text.empty());
  for (const char *line :
       {"] [audio] Audio: SDL3 backend initialized, 22050 Hz, stereo, driver dummy\n",
        "] [audio] DirectSound compatibility active\n",
        "] [audio] SDL3 pacer active (policy 1): source 22050 Hz 2 ch SDL_AUDIO_F32LE, device ",
        "] [audio] shutdown: queue target ",
        "] [audio] buffers created 2, released 2, peak 2, still alive 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(Program, TheSoundPackScenarioReadsTheCorrectedStreamPack) {
  // The fixture tables linked into the stand-in add one restored sample and fix one caption.
  fs::copy_file(DVH_STANDIN_DIR "/Stream.kva", root / "game" / "versions" / "en-116" / "Stream.kva");
  const Outcome o =
      run(std::string("DVH_STANDIN_SCENARIO=kva ") + kStandin + args("--bootstrap-headless"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 4) << "three entries in the player's file, one restored";
  const std::string text = first_log();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(
      text.find("] [Linux STREAM] Stream.kva: 1 captions corrected, 1 restored samples added, 0 replaced, 0 "
                "left as in the player's file\n"),
      std::string::npos)
      << text;
  // Without the file the open fails and the scenario says so.
  fs::remove(root / "game" / "versions" / "en-116" / "Stream.kva");
  EXPECT_EQ(run(std::string("DVH_STANDIN_SCENARIO=kva ") + kStandin + args("--bootstrap-headless"))
                .exit_code,
            255);
}

// A video that cannot be played ends the scenario with its step, and the log says why.
TEST_F(Program, AVideoThatCannotBeOpenedIsNamedWithItsReason) {
  const fs::path video = root / "game" / "versions" / "en-116" / "win.smk";
  const struct {
    const char *what, *line;
  } cases[] = {{"missing", "[Linux SMACK] SmackOpen: win.smk could not be opened: no such file\n"},
               {"damaged",
                "[Linux SMACK] SmackOpen: win.smk is not a Smacker video: its header is short or damaged\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "logs");
    fs::remove(video);
    if (std::string(c.what) == "damaged") std::ofstream(video) << "SMK2 cut short";
    const Outcome o =
        run(std::string("DVH_STANDIN_SCENARIO=video ") + kStandin + args("--bootstrap-headless"));
    EXPECT_EQ(o.exit_code, 3);
    const std::string log = first_log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("[guest] video ended with 3: step 3, SmackOpen of win.smk"), std::string::npos) << log;
  }
}

TEST_F(Program, TheStreamPackProbeHoldsOnlyWithTheBuiltInTables) {
  const Outcome standin = run(kStandin + " --self-check");
  EXPECT_NE(standin.out.find("virtual Stream.kva: 1 restored records, 1 captions"), std::string::npos)
      << standin.out;
  const Outcome player = run(kProgram + " --self-check");
  EXPECT_NE(player.out.find("virtual Stream.kva: 0 restored records, 0 captions"), std::string::npos)
      << player.out;
}

// The stand-in's fixes scenario calls the physics and player fixes' hooks: its descriptor counts
// them and the self-check holds "lift_hooks"; the player build links no edition.
TEST_F(Program, TheLiftHooksRecordOfTheStandInAndThePlayerBuild) {
  const Outcome standin = run(kStandin + " --self-check");
  EXPECT_NE(
      standin.out.find("\"lift_hooks\": {\"ok\": true, \"detail\": \"15 lift hooks bound at link time\"}"),
      std::string::npos)
      << standin.out;
  const Outcome player = run(kProgram + " --self-check");
  EXPECT_NE(
      player.out.find("\"lift_hooks\": {\"ok\": false, \"detail\": \"not built yet: no translated edition is "
                      "linked in; 0 lift hooks bound at link time\"}"),
      std::string::npos)
      << player.out;
}

TEST_F(Program, NoGuestImageIsDataUnavailable) {
  fs::remove(root / "game" / "versions" / "en-116" / "guest.img");
  const Outcome o = run(kStandin + args("--bootstrap-headless"));
  EXPECT_EQ(o.out, "BOOTSTRAP_DATA_UNAVAILABLE\n");
  EXPECT_EQ(o.exit_code, 40);
}

// A named pipe where the start-up or the game reads a file is refused at once, with a line that
// names it, and the run ends (or goes on) as for a file that cannot be read; no run waits for a
// writer on the pipe. Each run is bounded: a run that still waits is ended and fails.
TEST_F(Program, ANamedPipeInPlaceOfAGameFileIsRefusedAtOnce) {
  const fs::path edition = root / "game" / "versions" / "en-116";
  const struct {
    fs::path file;
    const char *scenario, *out;
    int exit_code;
    std::string line;
  } cases[] = {
      {edition / "guest.img", "", "BOOTSTRAP_SETUP_FAILED\n", 1,
       "[boot] setup failed: cannot read the guest image: " + (edition / "guest.img").string() +
           " is a named pipe\n"},
      {edition / "MSVCIRT.DLL", "", "BOOTSTRAP_SETUP_FAILED\n", 1,
       "[boot] setup failed: MSVCIRT.DLL is not in the game folder: " + (edition / "MSVCIRT.DLL").string() +
           " is a named pipe\n"},
      // The game's own open of its sound pack fails, as for a missing one (standin_kva.cpp).
      {edition / "Stream.kva", "kva", "BOOTSTRAP_EXITED\n", 255,
       "[hle] CreateFileA: " + (edition / "Stream.kva").string() + " is a named pipe: not opened\n"},
      {edition / "win.smk", "video", "BOOTSTRAP_EXITED\n", 3,
       "[Linux SMACK] SmackOpen: " + (edition / "win.smk").string() + " is a named pipe: not opened\n"},
      // The registry file that cannot be read: the game runs on an empty one and keeps the file.
      {root / "user" / "saves" / "vozeva-registry.txt", "", "BOOTSTRAP_EXITED\n", 42,
       "[Linux REG] cannot read the registry file " +
           (root / "user" / "saves" / "vozeva-registry.txt").string() +
           ": is a named pipe; the game runs on an empty registry and nothing of this run is saved over the "
           "file\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.string());
    fs::remove_all(root / "logs");
    fs::create_directories(c.file.parent_path());
    const fs::path aside = c.file.string() + ".aside";
    const bool was_there = fs::exists(c.file);
    if (was_there) fs::rename(c.file, aside);
    ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
    const Outcome o =
        run_bounded({DVH_STANDIN_PROGRAM, "--bootstrap-headless", "--game", (root / "game").string(),
                     "--user_data_root", (root / "user").string(), "--log-dir", (root / "logs").string()},
                    c.scenario, root / "out.txt");
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.exit_code, c.exit_code) << "-1: still running 30 s after it started";
    const std::string log = first_log();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    fs::remove(c.file);
    if (was_there) fs::rename(aside, c.file);
  }
}

TEST_F(Program, ThePlayerBuildWithoutAnEditionSaysItCannotRunTheGame) {
  const Outcome o = run(kProgram + args("--bootstrap-headless"));
  EXPECT_EQ(o.exit_code, 1);
  EXPECT_EQ(o.out, "BOOTSTRAP_SETUP_FAILED\n");
  std::FILE *log = std::fopen((root / "logs" / "dravenholt_vozeva_001.log").c_str(), "r");
  ASSERT_NE(log, nullptr);
  std::string text(8192, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  EXPECT_NE(text.find("this build carries no translated game code, so it cannot run the game"),
            std::string::npos)
      << text;
}

TEST_F(Program, DryRunOfTheStandIn) {
  const Outcome o = run(kStandin + args("--dry-run"));
  EXPECT_EQ(o.exit_code, 3) << "some imports have no host function yet";
  EXPECT_EQ(run(kStandin + args("--dry-run --run")).exit_code, 4);
  fs::remove(root / "game" / "versions" / "en-116" / "guest.img");
  EXPECT_EQ(run(kStandin + args("--dry-run")).exit_code, 1);
}

}  // namespace

namespace {

TEST_F(Program, TheWindowedRunOfTheStandInBootsTheSameGame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  const Outcome o = run(kStandin + args("--run"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 42);
}

// The video plays to its end windowed; --video-subtitles 0 turns the subtitle layer off for the
// run, windowed and headless alike.
TEST_F(Program, TheVideoScenarioPlaysToItsEndWithTheSubtitlesAsTheRunSays) {
  const struct {
    const char *mode, *options, *out;
    int exit_code;
    bool on;
  } cases[] = {
      {"--run", "", "BOOTSTRAP_EXITED\n", 0, true},
      {"--run", " --video-subtitles 0", "BOOTSTRAP_EXITED\n", 0, false},
      {"--bootstrap-headless", " --video-subtitles 0", "BOOTSTRAP_FRAME_PRESENTED\n", 0, false},
      {"--bootstrap-headless", " --video-subtitles=1", "BOOTSTRAP_FRAME_PRESENTED\n", 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + c.options);
    const bool windowed = std::string(c.mode) == "--run";
    if (windowed && !std::getenv("DISPLAY")) continue;  // needs an X display (the test command starts Xvfb)
    fs::remove_all(root / "logs");
    const Outcome o = run(std::string("SDL_AUDIODRIVER=dummy DVH_STANDIN_SCENARIO=video ") +
                          kStandin + args(c.mode) + c.options);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.exit_code, c.exit_code) << "ExitProcess(0) after the last frame";
    const std::string text = first_log();
    const bool decoded =
        text.find("] [Linux SMACK] SmackClose: 30 of 30 frames decoded\n") != std::string::npos;
    EXPECT_TRUE(decoded || !windowed) << text;
    const std::string state = std::string("] [Linux video-subtitles] ") + (c.on ? "enabled" : "disabled");
    EXPECT_NE(text.find(state), std::string::npos) << text;
    EXPECT_EQ(text.find("] [Linux video-subtitles] win.smk: ") != std::string::npos, c.on) << text;
    const std::string applied =
        std::string("] [Linux settings] video_subtitles = ") + (c.on ? "1" : "0") + " (command line)\n";
    EXPECT_EQ(text.find(applied) != std::string::npos, *c.options != '\0') << text;
  }
}

// A box over the game's window holds neither its frames nor its end: the renderer's notice is
// up (no Vulkan driver), frames are presented beside it, and SIGTERM ends the run at once.
TEST_F(Program, ANoticeBoxHoldsNeitherTheFramesNorASignal) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  const fs::path err = root / "stderr.txt";
  const std::string command = std::string(
                                  "exec env VK_ICD_FILENAMES=/nonexistent/dvh_icd.json "
                                  "SDL_AUDIODRIVER=dummy DVH_STANDIN_SCENARIO=ddraw ") +
                              kStandin + args("--run") + " >/dev/null 2>" + dvh_test::ShellWord(err.string());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  auto read_text = [](const fs::path &path) {
    std::string text;
    if (std::FILE *f = std::fopen(path.c_str(), "r")) {
      text.resize(65536);
      text.resize(std::fread(text.data(), 1, text.size(), f));
      std::fclose(f);
    }
    return text;
  };
  bool notice = false;
  for (int i = 0; i < 400 && !notice; ++i) {
    ::usleep(25 * 1000);
    notice = read_text(err).find("Vulkan could not start") != std::string::npos;
  }
  EXPECT_TRUE(notice) << read_text(err);
  ::usleep(300 * 1000);  // the box is up
  ::kill(child, SIGTERM);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 100 && done == 0; ++i) {  // one second
    ::usleep(10 * 1000);
    done = ::waitpid(child, &status, WNOHANG);
  }
  if (done == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  EXPECT_EQ(done, child) << "still running a second after SIGTERM";
  const std::string log = first_log();
  EXPECT_NE(log.find("[renderer] requested=auto chosen=software [fallback] ("), std::string::npos) << log;
  EXPECT_NE(log.find("[Linux presentation] first frame 640x480 RGB565 presented"), std::string::npos) << log;
  EXPECT_NE(log.find("[quit] requested by SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("[quit] stopped after SIGTERM: the game left by itself"), std::string::npos) << log;
}

// The X screen as xwd writes it (a ZPixmap of 24- or 32-bit pixels, masks 0xFF0000, 0xFF00,
// 0xFF), read into packed R, G, B rows; false for any other form.
struct Screen {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

bool read_xwd(const std::string &path, Screen *out) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) d.insert(d.end(), buf, buf + n);
  std::fclose(f);
  if (d.size() < 100) return false;
  auto field = [&d](int i) {
    const uint8_t *p = &d[size_t(i) * 4];
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  const uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7),
                 bytes = field(11) / 8, pitch = field(12), colours = field(19);
  const size_t start = size_t(header) + size_t(colours) * 12;
  if (format != 2 || (bytes != 3 && bytes != 4) || width == 0 || height == 0 || pitch < width * bytes ||
      field(14) != 0xFF0000u || field(15) != 0xFF00u || field(16) != 0xFFu ||
      d.size() < start + size_t(pitch) * height)
    return false;
  out->width = int(width), out->height = int(height);
  out->rgb.resize(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t *p = &d[start + size_t(y) * pitch + size_t(x) * bytes];
      uint32_t v = 0;
      for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t(p[order == 0 ? i : bytes - 1 - i]) << (8 * i);
      uint8_t *q = &out->rgb[(size_t(y) * width + x) * 3];
      q[0] = uint8_t(v >> 16), q[1] = uint8_t(v >> 8), q[2] = uint8_t(v);
    }
  return true;
}

bool near(const uint8_t *pixel, std::array<int, 3> want) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(pixel[c]) - want[size_t(c)]) > 3) return false;
  return true;
}

// The scenario's picture in a 1280x720 window, which SDL centres on the X screen: the 640x480
// frame letterboxed to 960x720 between black bars. Guest points to screen points.
struct WindowedPicture {
  int left, top;
  int x(int guest_x) const { return left + 160 + guest_x * 3 / 2; }
  int y(int guest_y) const { return top + guest_y * 3 / 2; }
};

TEST_F(Program, TheWindowedDirectDrawScenarioIsOnTheXScreenThroughVulkanAndSoftware) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  struct Case {
    const char *options, *name;
    bool vulkan;
  };
  const Case cases[] = {{"", "vulkan", true}, {" --renderer software", "software", false}};
  // The fill 0x2945 widened and the stretched sprite's centre, sprite(32, 32) = 16, 32, 15.
  const std::array<int, 3> fill{41, 40, 41}, sprite{132, 130, 123}, black{0, 0, 0};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root / "logs");
    const std::string command = std::string("DVH_STANDIN_SCENARIO=ddraw ") + kStandin +
                                args("--run") + " --window-size 1280x720" + c.options + " 2>/dev/null";
    std::FILE *program = ::popen(command.c_str(), "r");
    ASSERT_NE(program, nullptr);
    // The screen is read while the frames show: until the stretched sprite is where it belongs.
    const std::string xwd = (root / "screen.xwd").string();
    Screen screen;
    WindowedPicture picture{0, 0};
    bool shown = false;
    for (int attempt = 0; attempt < 120 && !shown; ++attempt) {
      ::usleep(250 * 1000);
      if (run("xwd -silent -root -out " + dvh_test::ShellWord(xwd)).exit_code != 0 || !read_xwd(xwd, &screen)) continue;
      picture = WindowedPicture{(screen.width - 1280) / 2, (screen.height - 720) / 2};
      shown = near(screen.at(picture.x(384), picture.y(224)), sprite);
    }
    std::string out;
    std::array<char, 512> line;
    while (std::fgets(line.data(), int(line.size()), program)) out += line.data();
    const int status = ::pclose(program);
    EXPECT_EQ(out, "BOOTSTRAP_EXITED\n");
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "ExitProcess(0) after its frames";
    const std::string log = first_log();
    EXPECT_NE(log.find("SDL3 window 1280x720, renderer "), std::string::npos) << log;
    EXPECT_EQ(log.find("renderer Vulkan, video driver x11") != std::string::npos, c.vulkan) << log;
    ASSERT_TRUE(shown) << "the stretched sprite never showed";
    // The screenshot, to be looked at.
    const std::string png = std::string(DVH_TEST_BINARY_DIR) + "/ddraw_window_" + c.name + ".png";
    EXPECT_NE(
        stbi_write_png(png.c_str(), screen.width, screen.height, 3, screen.rgb.data(), screen.width * 3), 0);
    // The bars beside the picture, its edges and the fill away from the moving sprite.
    const int top = picture.y(0), bottom = picture.y(479);
    for (int y : {top + 2, picture.y(240), bottom - 2}) {
      SCOPED_TRACE(y);
      EXPECT_TRUE(near(screen.at(picture.left + 2, y), black));
      EXPECT_TRUE(near(screen.at(picture.x(0) - 3, y), black));
      EXPECT_TRUE(near(screen.at(picture.x(0) + 3, y), fill));
      EXPECT_TRUE(near(screen.at(picture.x(639) - 3, y), fill));
      EXPECT_TRUE(near(screen.at(picture.x(640) + 3, y), black));
      EXPECT_TRUE(near(screen.at(picture.left + 1277, y), black));
    }
    EXPECT_TRUE(near(screen.at(picture.x(600), picture.y(400)), fill));
    // A corner of the stretched sprite holds the key colour, copied without a key.
    EXPECT_TRUE(near(screen.at(picture.x(321), picture.y(161)), {255, 0, 255}));
  }
}

}  // namespace
