// The program's headless boot and dry run end to end: the player build without an edition, and
// the same program with the stand-in edition linked in.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dvh_temp_folder.h"
#include "standin_files.h"

namespace {

namespace fs = std::filesystem;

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
    return std::string(" ") + mode + " --game '" + (root / "game").string() + "' --user_data_root '" +
           (root / "user").string() + "' --log-dir '" + (root / "logs").string() + "'";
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
  const Outcome o = run(std::string(DVH_STANDIN_PROGRAM) + args("--bootstrap-headless"));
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
      // A probe that finds no driver falls back.
      {"VK_ICD_FILENAMES=/nonexistent/dvh_icd.json", "", "-> requested=auto (source=default)",
       "[renderer] requested=auto chosen=software [fallback] ("},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.env) + c.options);
    fs::remove_all(root / "logs");
    const Outcome o =
        run(std::string(c.env) + " " + DVH_STANDIN_PROGRAM + args("--bootstrap-headless") + c.options);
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
    const Outcome o = run(std::string("DVH_STANDIN_SCENARIO=") + c.scenario + " " + DVH_STANDIN_PROGRAM +
                          args("--bootstrap-headless"));
    EXPECT_EQ(o.out, std::string(c.status) + "\n") << c.scenario;
    EXPECT_EQ(o.exit_code, c.exit_code) << c.scenario;
  }
}

TEST_F(Program, TheSoundScenarioPlaysATonePolledToItsEndHeadless) {
  const Outcome o =
      run(std::string("DVH_STANDIN_SCENARIO=dsound ") + DVH_STANDIN_PROGRAM + args("--bootstrap-headless"));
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
      run(std::string("DVH_STANDIN_SCENARIO=kva ") + DVH_STANDIN_PROGRAM + args("--bootstrap-headless"));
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
  EXPECT_EQ(run(std::string("DVH_STANDIN_SCENARIO=kva ") + DVH_STANDIN_PROGRAM + args("--bootstrap-headless"))
                .exit_code,
            255);
}

TEST_F(Program, TheStreamPackProbeHoldsOnlyWithTheBuiltInTables) {
  const Outcome standin = run(std::string(DVH_STANDIN_PROGRAM) + " --self-check");
  EXPECT_NE(standin.out.find("virtual Stream.kva: 1 restored records, 1 captions"), std::string::npos)
      << standin.out;
  const Outcome player = run(std::string(DVH_PROGRAM) + " --self-check");
  EXPECT_NE(player.out.find("virtual Stream.kva: 0 restored records, 0 captions"), std::string::npos)
      << player.out;
}

// The stand-in's fixes scenario calls the physics and player fixes' hooks: its descriptor counts
// them and the self-check holds "lift_hooks"; the player build links no edition.
TEST_F(Program, TheLiftHooksRecordOfTheStandInAndThePlayerBuild) {
  const Outcome standin = run(std::string(DVH_STANDIN_PROGRAM) + " --self-check");
  EXPECT_NE(
      standin.out.find("\"lift_hooks\": {\"ok\": true, \"detail\": \"15 lift hooks bound at link time\"}"),
      std::string::npos)
      << standin.out;
  const Outcome player = run(std::string(DVH_PROGRAM) + " --self-check");
  EXPECT_NE(
      player.out.find("\"lift_hooks\": {\"ok\": false, \"detail\": \"not built yet: no translated edition is "
                      "linked in; 0 lift hooks bound at link time\"}"),
      std::string::npos)
      << player.out;
}

TEST_F(Program, NoGuestImageIsDataUnavailable) {
  fs::remove(root / "game" / "versions" / "en-116" / "guest.img");
  const Outcome o = run(std::string(DVH_STANDIN_PROGRAM) + args("--bootstrap-headless"));
  EXPECT_EQ(o.out, "BOOTSTRAP_DATA_UNAVAILABLE\n");
  EXPECT_EQ(o.exit_code, 40);
}

TEST_F(Program, ThePlayerBuildWithoutAnEditionSaysItCannotRunTheGame) {
  const Outcome o = run(std::string(DVH_PROGRAM) + args("--bootstrap-headless"));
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
  const Outcome o = run(std::string(DVH_STANDIN_PROGRAM) + args("--dry-run"));
  EXPECT_EQ(o.exit_code, 3) << "some imports have no host function yet";
  EXPECT_EQ(run(std::string(DVH_STANDIN_PROGRAM) + args("--dry-run --run")).exit_code, 4);
  fs::remove(root / "game" / "versions" / "en-116" / "guest.img");
  EXPECT_EQ(run(std::string(DVH_STANDIN_PROGRAM) + args("--dry-run")).exit_code, 1);
}

}  // namespace

namespace {

TEST_F(Program, TheWindowedRunOfTheStandInBootsTheSameGame) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  const Outcome o = run(std::string(DVH_STANDIN_PROGRAM) + args("--run"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 42);
}

TEST_F(Program, TheWindowedVideoScenarioPlaysToItsEnd) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  const Outcome o = run(std::string("SDL_AUDIODRIVER=dummy DVH_STANDIN_SCENARIO=video ") +
                        DVH_STANDIN_PROGRAM + args("--run"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 0) << "ExitProcess(0) after the last frame";
  std::FILE *log = std::fopen((root / "logs" / "dravenholt_vozeva_001.log").c_str(), "r");
  ASSERT_NE(log, nullptr);
  std::string text(262144, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log));
  std::fclose(log);
  EXPECT_NE(text.find("] [Linux SMACK] SmackClose: 30 of 30 frames decoded\n"), std::string::npos) << text;
}

TEST_F(Program, TheWindowedDirectDrawScenarioFlipsItsFramesAndExits) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  const Outcome o = run(std::string("DVH_STANDIN_SCENARIO=ddraw ") + DVH_STANDIN_PROGRAM + args("--run"));
  EXPECT_EQ(o.out, "BOOTSTRAP_EXITED\n");
  EXPECT_EQ(o.exit_code, 0) << "ExitProcess(0) after its frames";
}

}  // namespace
