// Runs the built program and checks its exit codes, output, folders and log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_odd_files.h"
#include "dvh_run_program.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int code = -1;
  std::string out, err;
};

// A file that cannot be opened gives the same empty string as an empty file. A check that looks
// for text in a missing log therefore fails and does not throw.
std::string slurp(const fs::path &p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a new folder, which serves as HOME, takes the captured output and usually holds
// the program's game, data and log folders. TearDown removes it with all it holds; the error code
// there keeps a failed removal from throwing out of the fixture.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dvh-entry-XXXXXX").string();
    // mkdtemp writes the name it chose over the six X's, so it needs the string's own writable
    // buffer, and dir can be set only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs the program with the words; env holds NAME=VALUE texts added to a clean environment.
  Outcome run(const std::vector<std::string> &words, const std::vector<std::string> &env = {}) const {
    return run_program(DVH_PROGRAM, words, env);
  }
  // Takes the path of the program, so a test can also start a copy of it. The two streams go to
  // dot files in dir, which are read and removed again before the return: a test that lists or
  // compares folders does not meet them, and a later run cannot read an earlier run's output.
  Outcome run_program(const std::string &program, const std::vector<std::string> &words,
                      const std::vector<std::string> &env) const {
    const fs::path out_file = dir / ".stdout", err_file = dir / ".stderr";
    std::vector<std::string> args{program};
    args.insert(args.end(), words.begin(), words.end());
    // The list names no display. The ordinary start test counts on that to see the launcher fail.
    // A test that needs a variable passes it in env, which is added behind these two.
    std::vector<std::string> envs{"PATH=/usr/bin:/bin", "HOME=" + dir.string()};
    envs.insert(envs.end(), env.begin(), env.end());
    Outcome r;
    r.code = dvh_test::RunProgram(args, envs, out_file, err_file);
    r.out = slurp(out_file);
    r.err = slurp(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return r;
  }

  // The folders of a run kept inside the test's folder.
  std::vector<std::string> folders_env() const {
    // These are paths alone: none of the three folders is made here, so a test can tell which of
    // them the program creates. A test that wants an installed game fills dir/game first.
    return {"DRAVENHOLT_GAME_DIR=" + (dir / "game").string(),
            "DRAVENHOLT_USER_DATA_ROOT=" + (dir / "data").string(),
            "DRAVENHOLT_LOG_DIR=" + (dir / "logs").string()};
  }

  fs::path dir;
};

// A small JSON reader: checks the syntax and flattens every scalar to "a.b.c" -> text.
class Json {
 public:
  explicit Json(const std::string &text) : s_(text) {
    skip();
    // The text must be a single value and nothing more. After the value the blanks are skipped,
    // and at_ has to stand at the end of the text, so "{} x" is refused.
    ok_ = value("") && (skip(), at_ == s_.size());
  }
  bool ok() const { return ok_; }
  const std::map<std::string, std::string> &values() const { return values_; }
  const std::vector<std::string> &order() const { return order_; }
  // A path that is not there gives a text of its own, so a failed comparison shows "<missing>". An
  // object has no text either: its name is in order(), and get() gives "<missing>" for it.
  std::string get(const std::string &path) const {
    auto it = values_.find(path);
    return it == values_.end() ? "<missing>" : it->second;
  }

 private:
  void skip() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  // Reads a quoted string from at_, adds its characters to out and leaves at_ behind the closing
  // quote. A raw byte below 32 is refused, as JSON demands, and so is a text that ends before its
  // quote. Of the escapes taken, \n becomes a line feed and the others give the character behind
  // the backslash.
  bool string(std::string &out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    for (++at_; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '"') return ++at_, true;
      if (static_cast<unsigned char>(c) < 32) return false;
      if (c == '\\') {
        if (++at_ >= s_.size() || std::string("\"\\/bfnrt").find(s_[at_]) == std::string::npos) return false;
        out += s_[at_] == 'n' ? '\n' : s_[at_];
      } else {
        out += c;
      }
    }
    return false;
  }
  // Reads one value at at_ and calls itself for the members of an object, with path as the dotted
  // name so far. For {"a": {"b": 1}} order_ becomes "a", "a.b" and values_ gets "a.b" with the
  // text 1. An array matches no branch and is refused. A false return leaves at_ wherever the
  // reading stopped, and the constructor then gives up on the whole text.
  bool value(const std::string &path) {
    skip();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '{') {
      ++at_;
      skip();
      // The empty object is handled before the loop, because the loop demands a key at once. For
      // the same reason a comma right before the closing brace is an error.
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      while (true) {
        skip();
        std::string key;
        if (!string(key)) return false;
        const std::string child = path.empty() ? key : path + "." + key;
        // The name is kept before its value is read, so a parent stands before its children. This
        // is also the one place where an object leaves its name, which the self-check test needs
        // to list the capabilities.
        order_.push_back(child);
        skip();
        if (at_ >= s_.size() || s_[at_++] != ':') return false;
        if (!value(child)) return false;
        skip();
        if (at_ < s_.size() && s_[at_] == ',') {
          ++at_;
          continue;
        }
        return at_ < s_.size() && s_[at_++] == '}';
      }
    }
    if (c == '"') {
      std::string text;
      if (!string(text)) return false;
      values_[path] = text;
      return true;
    }
    // The match is tied to the front of the rest but not to its end; what follows is the caller's
    // to judge. For "truex" the scalar is true, at_ moves on by 4, and the caller then finds an x
    // where a comma, a brace or the end must be.
    const std::regex scalar(R"(^(true|false|null|-?\d+(\.\d+)?([eE][+-]?\d+)?))");
    std::smatch m;
    // The pattern sees the next 64 characters at most, so a long report is not copied anew for
    // every scalar in it.
    const std::string rest = s_.substr(at_, 64);
    if (!std::regex_search(rest, m, scalar)) return false;
    values_[path] = m.str(0);
    at_ += m.length(0);
    return true;
  }

  // A reference, not a copy: the text handed to the constructor must outlive the reader. The tests
  // pass r.out of an Outcome that lives to the end of the test.
  const std::string &s_;
  size_t at_ = 0;
  bool ok_ = false;
  std::map<std::string, std::string> values_;
  std::vector<std::string> order_;
};

// Lower case digits alone pass, and the length must be exact: 40 for a git commit, 64 for a
// SHA-256. A "<missing>" from the Json reader fails on both counts.
bool is_hex(const std::string &s, size_t n) {
  return s.size() == n && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(Program, HelpPrintsUsageAndSucceeds) {
  for (const char *word : {"--help", "-h"}) {
    // The option before the help word is accepted and the unknown one behind it is never reached,
    // so help wins by its place in the line.
    const Outcome r = run({"--skip-launcher", word, "--bogus"});
    EXPECT_EQ(r.code, 0) << word;
    EXPECT_EQ(r.out.rfind("usage: dravenholt_vozeva [options]\n", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 27);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Program, CommandLineErrorsEndWithOne) {
  struct Case {
    std::vector<std::string> words;
    std::string err;
    bool usage;
  } cases[] = {
      {{"--bogus"}, "dravenholt_vozeva: unknown option --bogus\n", true},
      {{"--launcher-renderer", "opengl"},
       "dravenholt_vozeva: --launcher-renderer needs auto or software\n",
       false},
      {{"--launcher-renderer=Auto"},
       "dravenholt_vozeva: --launcher-renderer needs auto or software\n",
       false},
  };
  // An unknown option brings the usage on standard output, while a bad renderer name brings its
  // one line on standard error. The case with "Auto" shows that the value is compared with its
  // capitals.
  for (const Case &c : cases) {
    const Outcome r = run(c.words);
    EXPECT_EQ(r.code, 1) << c.words[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out.rfind("usage: ", 0) == 0, c.usage) << r.out;
  }
  std::vector<std::string> words;
  // Sixteen --msaa=4 and sixteen --vsync=on: repeats of a setting are not merged, each takes one
  // of the 32 places. --build-info at the end gives a run that can succeed without a game or a
  // display.
  for (int i = 0; i < 32; ++i) words.push_back(i % 2 ? "--vsync=on" : "--msaa=4");
  words.push_back("--build-info");
  EXPECT_EQ(run(words).code, 0) << "thirty-two overrides are accepted";
  // The pair goes in before --build-info and makes the 33rd override. The error ends the run
  // before any build facts are printed, hence the empty output.
  words.insert(words.end() - 1, {"--monitor", "2"});
  const Outcome over = run(words);
  EXPECT_EQ(over.code, 1);
  EXPECT_EQ(over.err, "dravenholt_vozeva: too many setting options\n");
  EXPECT_EQ(over.out, "");
}

TEST_F(Program, BuildInfoIsJsonWithTheRealBuildFacts) {
  const Outcome r = run({"--launcher-renderer=software", "--build-info", "--self-check"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Json json(r.out);
  ASSERT_TRUE(json.ok()) << r.out;
  EXPECT_EQ(json.get("schema"), "1");
  EXPECT_EQ(json.get("build.version"), "0.1.4");
  const std::string commit = json.get("build.git_commit");
  EXPECT_TRUE(commit == "unknown" || is_hex(commit, 40)) << commit;
  EXPECT_TRUE(json.get("build.git_dirty") == "true" || json.get("build.git_dirty") == "false");
  EXPECT_TRUE(is_hex(json.get("build.source_fingerprint"), 64)) << json.get("build.source_fingerprint");
  EXPECT_EQ(json.get("build.compiler").rfind("GNU ", 0), 0u) << json.get("build.compiler");
  EXPECT_NE(json.get("build.compiler"), "GNU 13.1.0") << "the compiler must be this build's";
  EXPECT_EQ(json.get("build.target"), "linux-x86_64");
  // The versions of glibc and SDL depend on the machine that builds, so their form is checked and
  // not a number. For SDL the major version 3 is fixed.
  EXPECT_TRUE(std::regex_match(json.get("build.glibc_baseline"), std::regex(R"(\d+\.\d+)")));
  EXPECT_TRUE(std::regex_match(json.get("build.sdl_version"), std::regex(R"(3\.\d+\.\d+)")));
  EXPECT_EQ(json.get("build.vulkan.api_baseline"), "1.2");
  EXPECT_EQ(json.get("build.vulkan.compiled"), "true");
  EXPECT_EQ(json.get("build.vulkan.shader_count"), "31");
  EXPECT_TRUE(is_hex(json.get("build.vulkan.shader_bundle_sha256"), 64))
      << json.get("build.vulkan.shader_bundle_sha256");
  // Either truth value is accepted here; the report just has to carry the key. It is looked up in
  // values(), so it must hold a text or a scalar and not an object.
  EXPECT_EQ(json.values().count("build.ffmpeg.lgpl_only"), 1u);
  // The self-check's report has this key at its top, as the next test reads it, so its absence
  // tells which of the two modes answered.
  EXPECT_EQ(json.values().count("self_check"), 0u) << "--build-info wins over --self-check";
}

TEST_F(Program, SelfCheckReportsEveryCapabilityAndFailsUntilAllHold) {
  const Outcome r = run({"--self-check"}, folders_env());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "") << "the self-check writes no log lines";
  Json json(r.out);
  ASSERT_TRUE(json.ok()) << r.out;
  EXPECT_EQ(json.get("self_check"), "false");
  std::vector<std::string> caps;
  // "capabilities." is 13 characters long. A further dot behind it marks a field such as
  // capabilities.selfmod.ok, so what remains are the names themselves, in the order of the report.
  for (const std::string &key : json.order())
    if (key.rfind("capabilities.", 0) == 0 && key.find('.', 13) == std::string::npos)
      caps.push_back(key.substr(13));
  // The order is checked along with the names, which is why the list comes from order(): the map
  // behind values() would give it sorted. A capability added to the program, or moved in its
  // report, must be changed here too.
  const std::vector<std::string> expected = {
      "selfmod",          "override_registry", "lift_hooks",       "host_features",     "audio_pacer",
      "audio_sdl_stream", "input_context",     "absolute_pointer", "relative_gameplay", "gamepad_layer",
      "gamepad_menu",     "frontend_hd",       "loading_hd",       "controls_card",     "russian_text",
      "ffmpeg_smacker",   "stream_kva",        "video_subtitles",  "save_pictures",     "bug_report_https",
      "vulkan_backend"};
  EXPECT_EQ(caps, expected);
  int holding = 0;
  for (const std::string &cap : caps) {
    const std::string ok = json.get("capabilities." + cap + ".ok");
    holding += ok == "true";
    // A capability that fails must say why, with one of two openings: the part is not built, or
    // its probe was not run. Any other detail on a failed one means a probe that ran and did not
    // hold.
    if (ok == "false") {
      const std::string detail = json.get("capabilities." + cap + ".detail");
      if (cap == "stream_kva") continue;  // its counts, below
      EXPECT_TRUE(detail.rfind("not built yet", 0) == 0 || detail.rfind("not run: ", 0) == 0)
          << cap << ": " << detail;
    }
  }
  // The count in the report covers the capabilities that hold, not all that are listed, so it must
  // equal the number of "ok": true found in the loop.
  EXPECT_EQ(json.get("capability_count"), std::to_string(holding));
  // The player build's tables hold no restored records or captions yet: the virtual Stream.kva
  // would be the player's file, and the probe fails with its counts.
  EXPECT_EQ(json.get("capabilities.stream_kva.ok"), "false");
  EXPECT_EQ(json.get("capabilities.stream_kva.detail"), "virtual Stream.kva: 0 restored records, 0 captions");
  // The probes of the parts this build holds pass for real.
  for (const char *cap : {"audio_pacer", "audio_sdl_stream", "input_context", "absolute_pointer",
                          "relative_gameplay", "gamepad_layer", "controls_card", "russian_text",
                          "ffmpeg_smacker", "video_subtitles", "frontend_hd", "loading_hd", "save_pictures"})
    EXPECT_EQ(json.get(std::string("capabilities.") + cap + ".ok"), "true") << cap;
  // The pad's menu step reads the game's windows by the edition's method tables: without an
  // edition linked in it is not run, and says so.
  const bool edition = json.get("build.lifted_guest") == "true";
  // Both kinds of build pass this test: the expected value follows what the report itself says
  // about a linked edition, and the reason is checked when there is none.
  EXPECT_EQ(json.get("capabilities.gamepad_menu.ok"), edition ? "true" : "false");
  if (!edition) {
    EXPECT_EQ(json.get("capabilities.gamepad_menu.detail").rfind("not run: no translated edition", 0), 0u);
  }
  EXPECT_EQ(json.get("capabilities.audio_pacer.detail"),
            "policy 1, queue target 2..8 periods, backlog +5, period 22050 Hz 256 frames, 48000 Hz 512 "
            "frames, rate "
            "follows the mixer");
  EXPECT_TRUE(std::regex_match(
      json.get("capabilities.audio_sdl_stream.detail"),
      std::regex(
          R"(SDL 3\.\d+\.\d+ AudioStream playback, resampling by SDL, device not opened by the check)")));
  EXPECT_EQ(json.get("capabilities.frontend_hd.detail"),
            "the HD front end's painter, text from the embedded face (measured)");
  EXPECT_EQ(json.get("capabilities.loading_hd.detail"),
            "the HD loading screen's layout at 1280x960: picture 48 to 1232, one gauge");
  EXPECT_EQ(json.get("audio.pacer"), "true");
  EXPECT_TRUE(json.values().count("registry.selfmod_entries"));
  EXPECT_TRUE(is_hex(json.get("build.source_fingerprint"), 64));
  // The build facts say what this build links: a part that is not built names no library.
  auto built = [&](const char *cap) {
    return json.get(std::string("capabilities.") + cap + ".detail").rfind("not built yet", 0) != 0;
  };
  EXPECT_EQ(json.get("build.bug_report_transport") != "none", built("bug_report_https"));
  EXPECT_EQ(json.get("build.bug_report_transport"), "openssl");
  EXPECT_EQ(json.get("capabilities.bug_report_https.detail").rfind("Bug Report transport: openssl (OpenSSL 3", 0), 0u)
      << json.get("capabilities.bug_report_https.detail");
  EXPECT_EQ(json.get("build.vulkan.loader") != "none", json.get("build.vulkan.compiled") == "true");
  EXPECT_EQ(json.get("build.vulkan.compiled") == "true", built("vulkan_backend"));
  EXPECT_EQ(json.get("audio.backend") != "none", json.get("audio.pacer") == "true");
  EXPECT_EQ(json.get("audio.pacer") == "true", built("audio_pacer"));
  // Ties the two reports of the same fact together: when an edition is linked, the detail of
  // selfmod must not speak of a missing one, and without an edition it must.
  EXPECT_EQ(json.get("build.lifted_guest") == "true",
            json.get("capabilities.selfmod.detail").find("no translated edition") == std::string::npos);
  EXPECT_EQ(json.get("build.sdl_video"), "true") << "the SDL3 window backend is linked into the program";
  EXPECT_FALSE(fs::exists(dir / "logs")) << "the self-check prepares no folders and opens no log";
}

TEST_F(Program, OrdinaryStartPreparesFoldersAndNumbersItsLogs) {
  // Without any option the program goes to its launcher. That cannot open here, so the start fails
  // late enough for the folders and the log to exist.
  const Outcome first = run({}, folders_env());
  EXPECT_EQ(first.code, 1) << "without a display the launcher cannot open, so the game cannot start";
  for (const char *sub : {"data/launcher", "data/saves", "data/cache", "logs"})
    EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
  EXPECT_FALSE(fs::exists(dir / "game")) << "the game folder is never created";
  const std::string log = slurp(dir / "logs/dravenholt_vozeva_001.log");
  // The seconds may be filled up with blanks in front and have three decimals, as in "[   0.012]".
  // The line may be the first of the log or follow a line feed.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"((^|\n)\[ *\d+\.\d{3}\] \[boot\] Linux x86_64 host, 64-bit process\n)")))
      << log;
  EXPECT_NE(log.find("[boot] game " + (dir / "game").string() + ", user data " + (dir / "data").string() +
                     ", log " + (dir / "logs/dravenholt_vozeva_001.log").string() + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[launcher] opening: game files not ready, show_launcher on\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[launcher] startup: failed: SDL video: "), std::string::npos) << log;
  EXPECT_NE(log.find("[launcher] could not open its window; the game was not started\n"), std::string::npos)
      << log;
  // The box cannot show without a display: its whole text is in the log, hints included.
  // Every line of it carries the time and channel.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\[launcher\] The launcher window could not be opened\.\n\[ *\d+\.\d{3}\] \[launcher\] SDL video: )")))
      << log;
  // getline takes the line feed away, and regex_match must cover the whole line. The later lines
  // of a text logged in one piece, such as the box's, are therefore held to the same form as the
  // first line.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[ *\d+\.\d{3}\] \[[^\]]+\] .*)"))) << "no time or channel: " << line;
  EXPECT_NE(log.find("start the program with: --launcher --launcher-renderer software"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("--skip-launcher"), std::string::npos) << "no edition is ready, so no skip hint: " << log;
  EXPECT_NE(log.find("[boot] the launcher could not open: the game was not started\n"), std::string::npos)
      << log;
  EXPECT_NE(first.err.find("[boot] Linux x86_64 host, 64-bit process\n"), std::string::npos)
      << "log lines also go to standard error: " << first.err;

  // The same folders are used again, so the first log is still there and this run must take number
  // 002. A run that wrote over 001 would leave the text read below empty.
  const Outcome second = run({"--run", "--msaa=4"}, folders_env());
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.out, "BOOTSTRAP_SETUP_FAILED\n") << "this build carries no edition";
  const std::string log2 = slurp(dir / "logs/dravenholt_vozeva_002.log");
  EXPECT_NE(log2.find("this build carries no translated game code"), std::string::npos) << log2;
  EXPECT_EQ(log2.find("the launcher"), std::string::npos) << "--run never calls the launcher";
}

TEST_F(Program, RunChoosesTheInstalledEdition) {
  fs::create_directories(dir / "game/versions/en-116");
  // This one small file under versions/en-116 is enough for the edition to count as installed. Its
  // content is no real image, and the run still ends with 1; what matters here is the log line
  // about the choice.
  std::ofstream(dir / "game/versions/en-116/guest.img") << "image";
  const Outcome r = run({"--run", "--version", "es-117"}, folders_env());
  EXPECT_EQ(r.code, 1);
  const std::string log = slurp(dir / "logs/dravenholt_vozeva_001.log");
  EXPECT_NE(
      log.find("[game-version] the selected version es-117 is not installed or this build cannot run it: "
               "en-116 is used\n"),
      std::string::npos)
      << log;
  EXPECT_NE(log.find(", from " + (dir / "game/versions/en-116").string() + "; saves in "), std::string::npos)
      << log;

  // With the versions folder gone no edition is left to choose, and the run falls back on en-116
  // without refusing at this point. Its log is the second in the folder, so 002 is read.
  fs::remove_all(dir / "game/versions");
  const Outcome none = run({"--run"}, folders_env());
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(slurp(dir / "logs/dravenholt_vozeva_002.log")
                .find("no installed version this build can run in " + (dir / "game").string() +
                      ": using en-116 as a development layout"),
            std::string::npos);
}

TEST_F(Program, OptionsBeatTheEnvironmentForFolders) {
  const fs::path logs = dir / "other-logs";
  // folders_env() names other folders for the logs and the user data, and the options must beat
  // both, whether the value is a word of its own or follows an equals sign. The game folder still
  // comes from the environment and does not exist, so the dry run finds no guest image.
  const Outcome r =
      run({"--log-dir", logs.string(), "--user_data_root=" + (dir / "mine").string(), "--dry-run"},
          folders_env());
  EXPECT_EQ(r.code, 1) << "no guest image in the game folder";
  EXPECT_TRUE(fs::exists(logs / "dravenholt_vozeva_001.log"));
  EXPECT_TRUE(fs::is_directory(dir / "mine/saves"));
  // The folder named by the environment must not even be made, which a program that prepared its
  // folders before it read the options would do.
  EXPECT_FALSE(fs::exists(dir / "logs"));
  EXPECT_NE(slurp(logs / "dravenholt_vozeva_001.log").find("[boot] no guest image for en-116 under "),
            std::string::npos);
}

TEST_F(Program, StrayTopLogNumberDoesNotBlockTheStart) {
  fs::create_directories(dir / "logs");
  // The number of this file is far above that of any log the test makes. The new log must still be
  // 001: numbers are not simply counted on from the highest one found.
  std::ofstream(dir / "logs/dravenholt_vozeva_99999.log") << "stray\n";
  const Outcome r = run({"--bootstrap-headless", "--dry-run"}, folders_env());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "BOOTSTRAP_SETUP_FAILED\n") << "headless wins over the dry run";
  ASSERT_TRUE(fs::exists(dir / "logs/dravenholt_vozeva_001.log")) << r.err;
  EXPECT_NE(slurp(dir / "logs/dravenholt_vozeva_001.log").find("[boot] BOOTSTRAP_SETUP_FAILED: "),
            std::string::npos)
      << "the boot's summary line";
}

TEST_F(Program, FolderAndLogFailuresEndWithOne) {
  // A plain file stands where the user data folder should be, so a folder below it cannot be made.
  // The system's reason closes the message, and the path in it is that of the first folder tried,
  // launcher.
  std::ofstream(dir / "blocker") << "a file";
  const Outcome folders = run({"--user_data_root", (dir / "blocker").string()}, folders_env());
  EXPECT_EQ(folders.code, 1);
  EXPECT_EQ(folders.err, "dravenholt_vozeva: cannot create folder: " + (dir / "blocker/launcher").string() +
                            ": Not a directory\n");
  // A folder name's controls reach the terminal escaped.
  std::ofstream(dir / "odd\x1b[2J") << "a file";
  const Outcome odd = run({"--user_data_root", (dir / "odd\x1b[2J").string()}, folders_env());
  EXPECT_EQ(odd.code, 1);
  // The doubled backslash in this literal is one backslash in the output: the escape byte must
  // arrive as the four visible characters \x1b.
  EXPECT_EQ(odd.err, "dravenholt_vozeva: cannot create folder: " + (dir / "odd\\x1b[2J/launcher").string() +
                         ": Not a directory\n");

  // A folder cannot be opened as a file for writing, whoever runs the test, so this failure does
  // not depend on permissions.
  fs::create_directories(dir / "a-folder");
  const Outcome log = run({"--log-file", (dir / "a-folder").string()}, folders_env());
  EXPECT_EQ(log.code, 1);
  EXPECT_EQ(log.err, "dravenholt_vozeva: cannot open the log file " + (dir / "a-folder").string() + "\n");
}

TEST_F(Program, GivenLogFileIsAppendedTo) {
  std::ofstream(dir / "run.log") << "earlier\n";
  const Outcome r = run({"--log-file=" + (dir / "run.log").string()}, folders_env());
  EXPECT_EQ(r.code, 1);
  const std::string log = slurp(dir / "run.log");
  // The earlier line must still open the file. A log opened with truncation would hold the boot
  // lines but not this one.
  EXPECT_EQ(log.rfind("earlier\n", 0), 0u);
  EXPECT_NE(log.find("[boot] Linux x86_64 host"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "logs")) << "no log folder is made for a run with a log file";
}

// With a log file and the user data elsewhere, the program writes nothing beside itself, so it
// runs from a folder it may not write to.
TEST_F(Program, WithALogFileNothingIsWrittenBesideTheProgram) {
  const fs::path folder = dir / "program";
  fs::create_directories(folder);
  // The copy gets a folder to itself, so whatever the program puts beside its own file shows up in
  // the listing at the end.
  fs::copy_file(DVH_PROGRAM, folder / "dravenholt_vozeva");
  fs::permissions(folder / "dravenholt_vozeva", fs::perms::owner_all);
  const fs::path log_file = dir / "run.log";
  // folders_env() is not used because it names a log folder. Here the --log-file option alone says
  // where the log goes, and the program must not fall back on a folder of its own.
  std::vector<std::string> env = {"DRAVENHOLT_GAME_DIR=" + (dir / "game").string(),
                                  "DRAVENHOLT_USER_DATA_ROOT=" + (dir / "data").string()};
  const Outcome r = run_program((folder / "dravenholt_vozeva").string(),
                                {"--bootstrap-headless", "--log-file", log_file.string()}, env);
  EXPECT_EQ(r.out, "BOOTSTRAP_SETUP_FAILED\n") << r.err;
  EXPECT_NE(slurp(log_file).find("[boot] Linux x86_64 host"), std::string::npos);
  std::vector<std::string> beside;
  for (const auto &entry : fs::directory_iterator(folder)) beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"dravenholt_vozeva"});
}

// Every file below a folder with its size and bytes, links as their targets.
std::map<std::string, std::string> Snapshot(const fs::path &root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  // A folder that does not exist gives an empty map and no error, so the snapshots before and
  // after also agree when a folder was never made.
  if (!fs::exists(root, ec)) return files;
  // The iterator does not enter folders behind links unless told to, so a link out of the tree or
  // back into it cannot widen the walk.
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), root);
    // The link test comes first because is_directory() and the reading of a file both follow
    // links. A folder's key ends in "/", as in "saves/", which is how a later check tells a new
    // folder from a new file.
    if (it->is_symlink()) files[rel.string()] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) files[rel.string() + "/"] = "";
    else files[rel.string()] = slurp(it->path());
  }
  return files;
}

// Joins the name to the folder of the generated packages and does not check that it exists.
std::string Packages(const std::string &name) { return std::string(DVH_LEVEL_PACKAGES) + "/" + name; }

// The single-package mode over generated packages: where its report, log and result line go, and
// its exit codes. No log is opened for either mode.
TEST_F(Program, AnalysisOfOnePackageTellsWhatAnImportWouldDo) {
  // The exit code is 0 when the package can be installed and 1 when it cannot. In the text mode
  // the result line closes standard output and standard error stays empty. With --json a failure
  // puts that line on standard error, and standard output holds the report or, for a package
  // refused earlier, nothing at all, as the pair bomb_level.zip with and without --json shows.
  const struct {
    std::string package;
    bool json;
    int code;
    std::string out;  // found on standard output ("" for an empty one)
    std::string err;  // found on standard error ("" for an empty one)
  } cases[] = {
      {"packages/island", false, 0, "\nResult: can be installed\n", ""},
      {"packages/island.zip", false, 0, "\nResult: can be installed\n", ""},
      {"packages/island.7z", false, 0, "\nResult: can be installed\n", ""},
      {"packages/island.rar", false, 0, "\nResult: can be installed\n", ""},
      {"packages/island.zip", true, 0, "\"package_id\": \"island\"", ""},
      {"packages/loose_ready", false, 0, "\n  installed; levels ready 1, limited 0, invalid 0\n\nResult: can be installed\n", ""},
      {"packages/fan_mission_ready.rar", true, 0, "\"compatibility\": \"ready\"", ""},
      {"packages/island.7z", false, 0, "\n  installed; levels ready 0, limited 1, invalid 0\n\nResult: can be installed\n", ""},
      {"packages/data_folder_invalid.zip", false, 1,
       "\n  rejected, This level is missing required files (level1.scn); levels ready 0, limited 0, invalid 1\n"
       "\nResult: This level is missing required files: level1.scn\n",
       ""},
      {"packages/loose_invalid.7z", true, 1, "\"compatibility\": \"invalid\"",
       "\nResult: This level is missing required files: level1.scn\n"},
      {"packages/texts.zip", false, 1, "\nResult: No playable level was found\n", ""},
      {"packages/texts", true, 1, "", "\nResult: No playable level was found\n"},
      {"hostile/hostile.zip", false, 1, "\nResult: Unsafe path in archive: path traversal\n", ""},
      {"hostile/link.zip", false, 1, "\nResult: Unsafe path in archive: L/world.grf\n", ""},
      {"hostile/linked_folder", false, 1, "\nResult: Unsafe path in archive: L/world.grf\n", ""},
      {"hostile/deep.zip", false, 1, "\nResult: Unsafe path in archive: d0/d1/", ""},
      {"hostile/case_clash.zip", false, 1, "\nResult: Unsafe path in archive: maps/A.SCN\n", ""},
      {"hostile/file_folder.zip", false, 1, "\nResult: Unsafe path in archive: data\n", ""},
      {"hostile/encrypted.zip", false, 1, "\nResult: Unsupported archive. Extract it and use Import Folder: secret.txt\n", ""},
      {"hostile/bomb_level.zip", false, 1, "\nResult: The archive is damaged: L/readme.txt\n", ""},
      {"hostile/short_level.zip", false, 1, "\nResult: The archive is damaged: L/readme.txt\n", ""},
      {"hostile/bomb_level.zip", true, 1, "", "\nResult: The archive is damaged: L/readme.txt\n"},
      // Only the finishing pass reads this map picture; its failure fails the package too.
      {"hostile/short_map.zip", false, 1, "\nResult: The archive is damaged: Pack/pictures/maps/map01.bmp\n", ""},
      {"hostile/huge_level.7z", false, 1, "\nResult: The package is too large", ""},
      {"hostile/huge_copy.7z", false, 1, "\nResult: No playable level was found\n", ""},
      {"hostile/texts_only.zip", false, 1, "\nResult: No playable level was found\n", ""},
      {"hostile/empty.zip", false, 1, "\nResult: No playable level was found\n", ""},
      {"hostile/two_packages", false, 1,
       "\nResult: This folder holds several levels. Choose the folder of one of them\n", ""},
      {"hostile/junk.zip", false, 1, "files found: 601, accepted: 1, ignored: 512, rejected: 0\n  SCN (1):\n    L/level.scn\n  Ignored (1):\n    junk/ (512 files) - not level data, a text or a picture\n", ""},
      {"hostile/missing.zip", false, 1, "\nResult: The files could not be read\n", ""},
      {"hostile/missing.zip", true, 1, "", "\nResult: The files could not be read\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> words = {"--analyze-custom-level", Packages(c.package)};
    if (c.json) words.push_back("--json");
    const Outcome r = run(words, folders_env());
    const std::string what = c.package + (c.json ? " --json" : "");
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.out << r.err;
    if (c.out.empty()) EXPECT_EQ(r.out, "") << what;
    else EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
    if (c.err.empty()) EXPECT_EQ(r.err, "") << what;
    else EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    // An empty output belongs to a refused package and is checked above, so it is not parsed. The
    // reader is Python's json.tool, which ends with a nonzero code on bad syntax, so python3 must
    // be on the path.
    if (c.json && !r.out.empty()) {
      std::ofstream(dir / "out.json") << r.out;
      EXPECT_EQ(std::system(("python3 -m json.tool " + (dir / "out.json").string() + " >/dev/null").c_str()), 0)
          << what;
    }
  }
  // Every layout with a ready, a limited and an invalid level, as folder, ZIP, 7z and RAR. Only
  // the package that carries its own copy of the game leaves that copy out.
  const struct {
    const char *layout;
    std::string structure;
    bool own_game;
  } layouts[] = {
      {"loose", "\nStructure: loose\n", false},
      {"data_folder", "\nStructure: data_folder, mod folder Pack\n", false},
      {"fan_mission", "\nStructure: fan_mission, mod folder Mission\n", false},
      {"mod_tree", "\nStructure: mod_tree, mod folder Tree/missions/Mission\n", false},
      {"standalone", "\nStructure: standalone, mod folder Game/missions/Mission\n", true},
  };
  // The expected line is complete, with its reason, so the search below also fails when the copy
  // is ignored for another cause.
  const std::string own_game = "\n  ignore Game/data  [kv_mod.ini] the package's own copy of the game: the installed "
                               "game version is used instead\n";
  // Five layouts, three verdicts and four forms make 60 runs. The name of each package is put
  // together from the three, so the fixtures must keep to this naming: mod_tree, limited and .7z
  // give packages/mod_tree_limited.7z, and the empty form is the plain folder.
  for (const auto &l : layouts) {
    const struct {
      const char *verdict;
      int code;
      std::string counts, result;
    } verdicts[] = {
        {"ready", 0, "ready 1, limited 0, invalid 0", "can be installed"},
        {"limited", 0, "ready 0, limited 1, invalid 0", "can be installed"},
        {"invalid", 1, "ready 0, limited 0, invalid 1", "This level is missing required files: level1.scn"},
    };
    for (const auto &v : verdicts) {
      for (const char *form : {"", ".zip", ".7z", ".rar"}) {
        const std::string package = std::string("packages/") + l.layout + "_" + v.verdict + form;
        const Outcome r = run({"--analyze-custom-level", Packages(package)}, folders_env());
        EXPECT_EQ(r.code, v.code) << package;
        EXPECT_NE(r.out.find("; levels " + v.counts + "\n\nResult: " + v.result + "\n"), std::string::npos)
            << package << "\n" << r.out;
        EXPECT_NE(r.out.find(l.structure), std::string::npos) << package << "\n" << r.out;
        // Compares two truths, so the line must be there for the standalone layout and must be
        // absent for the other four.
        EXPECT_EQ(r.out.find(own_game) != std::string::npos, l.own_game) << package << "\n" << r.out;
      }
    }
  }
  // A world only the installed game has: found there when the first installed edition has it.
  const Outcome alone = run({"--analyze-custom-level", Packages("packages/game_world.zip")}, folders_env());
  EXPECT_EQ(alone.code, 1);
  EXPECT_NE(alone.out.find("\n    missing required: world1.grf\n"), std::string::npos) << alone.out;
  // The same level in another form now finds its world in the game copied here. The verdict turns
  // on the installed game alone, and the report says where the file was found.
  fs::copy(Packages("game"), dir / "game", fs::copy_options::recursive);
  const Outcome borrowed = run({"--analyze-custom-level", Packages("packages/game_world.7z")}, folders_env());
  EXPECT_EQ(borrowed.code, 0) << borrowed.out;
  EXPECT_NE(borrowed.out.find("\n    GRF world1.grf: the installed game\n"), std::string::npos) << borrowed.out;
  // Taken away again, so the run below works without an installed game, as those before it did.
  fs::remove_all(dir / "game");
  // The text mode ends with the import log and the result line.
  const Outcome island = run({"--analyze-custom-level", Packages("packages/island.zip")}, folders_env());
  EXPECT_NE(island.out.find("\nImport log\n  custom level import source: zip \"island.zip\", "), std::string::npos);
  // The counts must add up: 7 accepted, 1 ignored and 1 rejected are the 9 found.
  EXPECT_NE(island.out.find("\n  files found: 9, accepted: 7, ignored: 1, rejected: 1\n"), std::string::npos)
      << island.out;
  EXPECT_NE(island.out.find("\n    Island/setup.exe - a program or library\n"), std::string::npos);
  // is_empty throws when the folder is missing, so this also demands that logs exists: the
  // analysis prepares the run's folders and just opens no log in them.
  EXPECT_TRUE(fs::is_empty(dir / "logs")) << "no log for the analysis modes";
}

// Each mode's whole text output over generated packages, the fixtures' folder written as
// "<packages>".
TEST_F(Program, AnalysisTextsMatchTheirGoldenCopies) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--analyze-custom-level", Packages("packages/island.7z")}, "analyze_island_7z.txt"},
      {{"--analyze-custom-levels", Packages("corpus")}, "analyze_corpus.txt"},
  };
  for (const auto &[words, golden] : cases) {
    // Standard output alone is compared, since the golden copies hold nothing else.
    std::string out = run(words, folders_env()).out;
    const std::string root = DVH_LEVEL_PACKAGES;
    // The packages lie at a path that differs from one build folder to the next, so it must go
    // before the comparison. The search goes on from the place just replaced and ends when no copy
    // of the path is left.
    for (std::size_t at = out.find(root); at != std::string::npos; at = out.find(root, at))
      out.replace(at, root.size(), "<packages>");
    // A golden file that cannot be read comes back empty, so a wrong path shows as a mismatch and
    // not as a pass.
    EXPECT_EQ(out, slurp(std::string(DVH_TEST_SOURCE_DIR) + "/host/entry/golden/" + golden)) << golden;
  }
}

// An analysis writes nothing: not into the user data, the game folder or beside the package.
TEST_F(Program, AnalysisOfOnePackageWritesNothing) {
  // The analysis works on copies, so a run that did write would not spoil the fixtures of the
  // other tests. copy_symlinks keeps links as links; without it the copy would follow them, and
  // the linked package would lose what it is there to test.
  fs::copy(Packages("packages"), dir / "pkgs", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(Packages("hostile"), dir / "pkgs" / "hostile", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  fs::copy(Packages("game"), dir / "game", fs::copy_options::recursive);
  // The user data folder has not been made yet, so its snapshot is empty and whatever appears
  // there later comes from the runs. The game and the packages are already in place and must stay
  // the same byte for byte.
  const auto before_data = Snapshot(dir / "data"), before_game = Snapshot(dir / "game"),
             before_pkgs = Snapshot(dir / "pkgs"), before_tmp = Snapshot(dir / "tmp");
  for (const char *package :
       {"island", "island.zip", "island.7z", "island.rar", "texts.zip", "fan_mission_limited.7z", "loose_invalid.rar",
        "hostile/hostile.zip", "hostile/bomb.zip", "hostile/bomb_level.zip", "hostile/encrypted.zip",
        "hostile/huge_copy.7z", "hostile/huge_level.7z", "hostile/link.zip", "hostile/linked_folder",
        "hostile/two_packages", "hostile/junk.zip"}) {
    // TMPDIR leads temporary files into the test's folder, where they can be compared too. Some of
    // these packages are accepted and others refused, so both ways out of an analysis are covered.
    const Outcome r = run({"--analyze-custom-level", (dir / "pkgs" / package).string()},
                          {"DRAVENHOLT_GAME_DIR=" + (dir / "game").string(),
                           "DRAVENHOLT_USER_DATA_ROOT=" + (dir / "data").string(),
                           "DRAVENHOLT_LOG_DIR=" + (dir / "logs").string(), "TMPDIR=" + (dir / "tmp").string()});
    // A run that stopped before the analysis would write nothing either, so the result line must
    // be there for the run to prove something. The exit code is left open, since it differs
    // between the packages.
    EXPECT_NE(r.out.find("\nResult: "), std::string::npos) << package << r.err;
  }
  EXPECT_EQ(Snapshot(dir / "game"), before_game);
  EXPECT_EQ(Snapshot(dir / "pkgs"), before_pkgs);
  EXPECT_EQ(Snapshot(dir / "tmp"), before_tmp) << "the readers' spool is gone";
  const auto after_data = Snapshot(dir / "data");
  // Keys that end in "/" are folders, which a start may make. A file is accepted if it was there
  // before, and with an empty snapshot that means no file at all.
  for (const auto &[path, bytes] : after_data)
    EXPECT_EQ(before_data.count(path) != 0 || path.back() == '/', true) << "written: " << path;
  EXPECT_FALSE(fs::exists(dir / "data" / "custom_levels"));
  // What docs/LINUX.md says it makes: the run's folders, as every start prepares them, and no more.
  std::vector<std::string> made;
  // The map gives its keys in sorted order, so the list can be compared directly with the three
  // names.
  for (const auto &[path, bytes] : after_data) made.push_back(path);
  EXPECT_EQ(made, (std::vector<std::string>{"cache/", "launcher/", "saves/"}));
  EXPECT_TRUE(fs::is_empty(dir / "logs"));
}

// A package folder holding a pipe, a socket or a device: the analysis names the entry and what
// it is, as Import Folder does, at once (a run still going after 20 s is killed and fails), in
// both modes.
TEST_F(Program, AnalysisNamesAPipeASocketOrADeviceInAPackageFolder) {
  for (const DvhOddKind kind : {DvhOddKind::Pipe, DvhOddKind::Socket, DvhOddKind::Device}) {
    const std::string what = DvhOddKindName(kind);
    SCOPED_TRACE(what);
    const fs::path package = dir / "corpus" / "Odd";
    // The folder is built anew for each kind, so that the odd entry of the last round is gone and
    // the new one can take its name.
    fs::remove_all(package);
    fs::create_directories(package / "L");
    // A real level lies beside the odd entry, so the refusal comes from that entry and not from a
    // package without a level.
    fs::copy_file(Packages("packages/island/Island/data/level1.scn"), package / "L" / "level.scn");
    // Making a device node is a right of root, so this failure is accepted for a device and the
    // round is skipped. For a pipe or a socket the assertion stops the test and shows the reason
    // from errno.
    if (!DvhMakeOddFile((package / "L" / "odd").string(), kind)) {
      ASSERT_EQ(kind, DvhOddKind::Device) << std::strerror(errno);
      std::printf("a character device is not planted: only root may make one here\n");
      continue;
    }
    const std::string named = "L/odd is " + what + "; a level folder holds only files and folders";
    for (const bool json : {false, true}) {
      // The arguments and the environment are put together by hand because run() passes no time
      // limit. They match what run() would use: the same PATH and HOME, with folders_env() behind
      // them.
      std::vector<std::string> args{DVH_PROGRAM, "--analyze-custom-level", package.string()};
      if (json) args.push_back("--json");
      std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + dir.string()};
      for (const std::string &e : folders_env()) env.push_back(e);
      const int code = dvh_test::RunProgram(args, env, (dir / ".stdout").string(), (dir / ".stderr").string(),
                                            std::chrono::seconds(20));
      const std::string out = slurp(dir / ".stdout"), err = slurp(dir / ".stderr");
      // A code of -1 means the run was killed at the limit. Opening a pipe that has no writer
      // blocks, so a program that opened the entry before asking what it is would end here.
      ASSERT_NE(code, -1) << "the analysis waited on " << what;
      EXPECT_EQ(code, 1);
      // The result line is the same in both modes and goes to different places: to standard error
      // with --json, where standard output stays empty, and otherwise to the end of the text,
      // behind the import log. Both streams are compared whole, so an extra line fails too.
      const std::string result = "\nResult: The files could not be read: " + named + "\n";
      if (json) {
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, result);
      } else {
        EXPECT_EQ(out, "\nImport log\n  refused: " + named + "\n" + result);
        EXPECT_EQ(err, "");
      }
    }
    // The folder mode's report names it the same way.
    const int code = dvh_test::RunProgram({DVH_PROGRAM, "--analyze-custom-levels", (dir / "corpus").string()},
                                          {"PATH=/usr/bin:/bin", "HOME=" + dir.string()}, (dir / ".stdout").string(),
                                          (dir / ".stderr").string(), std::chrono::seconds(20));
    // In this report the package is L itself, so the entry is named from there: substr(2) takes
    // the "L/" off "L/odd is ..." and leaves "odd is ...". The code is 0 because a package that
    // cannot be read is a finding of the report and not a failure of the folder run.
    const std::string report = slurp(dir / ".stdout");
    EXPECT_EQ(code, 0) << slurp(dir / ".stderr");
    // Its package is the folder of the level, L.
    EXPECT_NE(report.find("\nOdd/L  [folder]\n  The files could not be read: " + named.substr(2) + "\n"),
              std::string::npos)
        << report;
  }
}

// A package's own texts reach the terminal cleaned of controls and bad bytes.
TEST_F(Program, PackageTextsReachTheTerminalCleaned) {
  // The name holds an escape byte that begins a terminal sequence and a byte 0xff, which is not
  // valid in UTF-8. Linux allows both in a file name. In the literal the first hex escape ends at
  // the "[" because that is no hex digit.
  const fs::path package = dir / "Esc\x1b[2Jape\xff";
  fs::create_directories(package / "L");
  fs::copy_file(Packages("packages/island/Island/data/level1.scn"), package / "L" / "level.scn");
  std::ofstream(package / "L" / "read\x07me.txt") << "x";
  const Outcome r = run({"--analyze-custom-level", package.string()}, folders_env());
  // The raw bytes must be gone, and the last check shows that they were written out as visible
  // text and not dropped: a reader can still tell what the folder is called.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.out.find('\x07'), std::string::npos);
  EXPECT_NE(r.out.find("Esc\\x1b[2Jape\\xff"), std::string::npos) << r.out;
}

// The folder mode's report file holds the cleaned text standard output shows, not the raw
// escape, control and invalid bytes of the packages' file names; a line feed in a name starts no
// line of its own, in the report or in the progress on standard error.
TEST_F(Program, FolderReportFileIsCleanedAsTheTerminalText) {
  const fs::path folder = dir / "hostile names";
  // A line feed and a carriage return join the other bytes. A report that printed the name as it
  // is would show "line" at the start of a line, where it could be taken for an entry of its own.
  const fs::path package = folder / "Esc\x1b[2Jape\xff\nline\rfeed";
  fs::create_directories(package / "L");
  fs::copy_file(Packages("packages/island/Island/data/level1.scn"), package / "L" / "level.scn");
  std::ofstream(package / "L" / "read\x07me\x9b.txt") << "x";
  const Outcome r =
      run({"--analyze-custom-levels", folder.string(), "--report", (dir / "out").string()}, folders_env());
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string file = slurp(dir / "out/custom_levels_report.txt");
  // The same bytes in both places: the file is not written from a text that skipped the cleaning,
  // and standard output shows nothing that the file lacks.
  EXPECT_EQ(file, r.out);
  EXPECT_NE(file.find("Esc\\x1b[2Jape\\xff"), std::string::npos) << file;
  // The line feed is missing from this list because the report has its own line ends. The check
  // for "\nline" below covers it: after cleaning, the name holds a backslash and an n in that
  // place.
  for (const char raw : {'\x1b', '\x07', '\xff', '\x9b', '\r'})
    EXPECT_EQ(file.find(raw), std::string::npos) << int(raw);
  EXPECT_NE(file.find("\nEsc\\x1b[2Jape\\xff\\nline\\rfeed/L  [folder]\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("\nline"), std::string::npos) << file;
  // The progress goes to standard error by a separate path, so it is checked separately, with the
  // line feed of the name escaped and one real one behind the entry.
  EXPECT_NE(r.err.find("Esc\\x1b[2Jape\\xff\\nline\\rfeed/L\n"), std::string::npos) << r.err;
}

// The folder mode: its report on standard output, progress and the written files on standard
// error, and its exit codes. It wins over the single mode; neither opens a log.
TEST_F(Program, AnalysisOfAFolderReportsEveryPackage) {
  const std::string corpus = Packages("corpus");
  // Serves twice: as a path that is not a folder to analyse, and as the parent in file/sub, below
  // which no report can be written.
  std::ofstream(dir / "file") << "x";
  // Exit code 2 means that the path given is not a folder, and 1 that the report could not be
  // written; the report still appears on standard output then. A corpus with rejected packages
  // ends with 0. The progress case lists six names, in step with "archives: 6" in the totals, and
  // in the order of their paths.
  const struct {
    std::vector<std::string> words;
    int code;
    std::string out, err;
  } cases[] = {
      {{"--analyze-custom-levels", (dir / "missing").string()}, 2, "", (dir / "missing").string() + " is not a folder\n"},
      {{"--analyze-custom-levels", (dir / "file").string()}, 2, "", (dir / "file").string() + " is not a folder\n"},
      {{"--analyze-custom-level", "pkg.zip", "--analyze-custom-levels", (dir / "missing").string()}, 2, "",
       " is not a folder\n"},
      {{"--analyze-custom-levels", corpus}, 0, "\n  archives: 6\n  compatibility limited: 1\n  duplicates: 3\n",
       "deep/er/island.7z\ndeep/er/still/island.rar\ndeep/island copy.zip\nfake.rar\nisland.zip\ntexts.zip\n"},
      {{"--analyze-custom-levels", corpus, "--json"}, 0, "{\n \"totals\": {\n  \"REJECTED_UNSUPPORTED\": 1,\n  \"archives\": 6,", "fake.rar\n"},
      {{"--analyze-custom-levels", corpus, "--report", (dir / "reports/new").string()}, 0, "\nPackages\n",
       "wrote " + (dir / "reports/new/custom_levels_report.txt").string() + "\nwrote " +
           (dir / "reports/new/custom_levels_report.json").string() + "\n"},
      {{"--analyze-custom-levels", corpus, "--report", (dir / "file/sub").string()}, 1, "\nPackages\n",
       "could not write " + (dir / "file/sub/custom_levels_report.txt").string() + "\n"},
  };
  for (const auto &c : cases) {
    const Outcome r = run(c.words, folders_env());
    const std::string what = c.words.back();
    EXPECT_EQ(r.code, c.code) << what << "\n" << r.err;
    if (c.out.empty()) EXPECT_EQ(r.out, "") << what;
    else EXPECT_NE(r.out.find(c.out), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\n" << r.err;
    // Just the case with --json prints JSON on standard output, so the words are searched for the
    // option before the output is parsed.
    if (std::find(c.words.begin(), c.words.end(), "--json") != c.words.end()) {
      std::ofstream(dir / "corpus.json") << r.out;
      EXPECT_EQ(std::system(("python3 -m json.tool " + (dir / "corpus.json").string() + " >/dev/null").c_str()), 0);
    }
  }
  // Left by the case that named reports/new. Neither of the two folders existed before, so the
  // program must have made both.
  const std::string text = slurp(dir / "reports/new/custom_levels_report.txt");
  // The size is that of the generated archive, so a change to the generator that alters island.zip
  // must be followed here. The hash is left out of the comparison.
  EXPECT_NE(text.find("\nisland.zip  [zip, 2437 bytes, SHA-256 "), std::string::npos) << text;
  // The same level packed again elsewhere is recognised by its level files, though the archives
  // have different names.
  EXPECT_NE(text.find("]\n  the same level files as deep/island copy.zip\n"), std::string::npos);
  // The JSON report is written along with the text one even though that run did not ask for
  // --json.
  EXPECT_EQ(std::system(("python3 -m json.tool " + (dir / "reports/new/custom_levels_report.json").string() +
                         " >/dev/null").c_str()),
            0);
  // Needs the logs folder to exist, as is_empty throws otherwise: the runs above prepare it and
  // leave it empty. The folder for installed levels must not appear at all.
  EXPECT_TRUE(fs::is_empty(dir / "logs")) << "no log for the analysis modes";
  EXPECT_FALSE(fs::exists(dir / "data" / "custom_levels"));
}

}  // namespace
