/*
 * Calls the command line parser lx_cli_parse in this process and checks what it leaves in its
 * record, on its two streams and in the exit code. A Line turns a list of words into an argv, and
 * its parse() gathers the results of a call into a Parsed, with both streams caught in memory.
 * usage() catches the help text in the same way, so the cases compare the parser's output with the
 * text itself and hold no copy of it. A Line must live as long as the record's values are read,
 * since they may point into its words.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lx_cli.h"

namespace {

struct Parsed {
  int go_on = 0;
  // Starts at -1, which no case here expects, so an exit code the parser left unwritten cannot
  // pass for a 0 or a 1.
  int exit_code = -1;
  std::string out, err;
  lx_cli_t cli{};
};

// Parses the words as a command line after the program's name; keeps the words alive.
class Line {
 public:
  // argv_ points into the strings of words_, so the program's name goes in first: an insertion
  // after the pointers are taken could move the strings and leave the pointers dangling.
  explicit Line(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "dravenholt_vozeva");
    for (auto &w : words_) argv_.push_back(w.data());
    // C ends argv with a null that argc does not count. For one word, words_.size() is 2 and argv_
    // has 3 entries.
    argv_.push_back(nullptr);
  }
  Parsed parse() {
    Parsed p;
    char *out_buf = nullptr, *err_buf = nullptr;
    size_t out_size = 0, err_size = 0;
    FILE *out = open_memstream(&out_buf, &out_size);
    FILE *err = open_memstream(&err_buf, &err_size);
    p.go_on = lx_cli_parse(&p.cli, static_cast<int>(words_.size()), argv_.data(), out, err, &p.exit_code);
    // open_memstream settles the buffer and its size at a flush or a close, so both streams are
    // closed before the texts are copied. The buffers then belong to the caller, who frees them.
    std::fclose(out);
    std::fclose(err);
    p.out.assign(out_buf, out_size);
    p.err.assign(err_buf, err_size);
    std::free(out_buf);
    std::free(err_buf);
    return p;
  }

 private:
  std::vector<std::string> words_;
  std::vector<char *> argv_;
};

std::string usage() {
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  lx_cli_usage(f);
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

TEST(CommandLine, UsageHasItsTwentySevenLines) {
  const std::string text = usage();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 27);
  EXPECT_EQ(text.rfind("usage: dravenholt_vozeva [options]\n", 0), 0u);
  EXPECT_NE(text.find("print what the Custom Levels import makes of a ZIP, 7z, RAR or folder; nothing\n"),
            std::string::npos);
  // Nine characters are two blanks, the six of --help and the line feed, so --help must close the
  // text.
  EXPECT_EQ(text.substr(text.size() - 9), "  --help\n");
}

TEST(CommandLine, EndingsAndTheirExitCodes) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    const char *err;
    bool usage;
  } cases[] = {
      {{"--help"}, 0, "", true},
      {{"-h"}, 0, "", true},
      {{"--help", "--bogus"}, 0, "", true},
      {{"--run", "--bogus"}, 1, "dravenholt_vozeva: unknown option --bogus\n", true},
      {{"--msaa"}, 1, "dravenholt_vozeva: --msaa needs a value\n", true},
      {{"--run", "--version"}, 1, "dravenholt_vozeva: --version needs a value\n", true},
      {{"--run=1"}, 1, "dravenholt_vozeva: unknown option --run=1\n", true},
      {{"-help"}, 1, "dravenholt_vozeva: unknown option -help\n", true},
      {{"--launcher-renderer", "vulkan"},
       1,
       "dravenholt_vozeva: --launcher-renderer needs auto or software\n",
       false},
      {{"--launcher-renderer="}, 1, "dravenholt_vozeva: --launcher-renderer needs auto or software\n", false},
  };
  for (Case &c : cases) {
    Line p_line(c.words);
    Parsed p = p_line.parse();
    SCOPED_TRACE(c.words[0]);
    EXPECT_EQ(p.go_on, 0);
    EXPECT_EQ(p.exit_code, c.exit_code);
    EXPECT_EQ(p.err, c.err);
    EXPECT_EQ(p.out, c.usage ? usage() : "");
  }
}

TEST(CommandLine, OptionValuesInBothForms) {
  // The word behind --game is its value even though it reads --help, and --log-file= gives an
  // empty value, not a missing one.
  Line p_line({"--game", "--help", "--version=es-117", "--log-dir", "/l", "--log-file=", "--renderer", "a",
               "--renderer=vulkan", "--launcher-renderer", "software", "--graphics-card=auto", "--report",
               "r", "--analyze-custom-levels=f", "--analyze-custom-level", "p", "--user_data_root", "/u"});
  Parsed p = p_line.parse();
  ASSERT_EQ(p.go_on, 1) << p.err;
  EXPECT_STREQ(p.cli.game, "--help");
  EXPECT_STREQ(p.cli.version, "es-117");
  EXPECT_EQ(p.cli.version_given, 1);
  EXPECT_STREQ(p.cli.log_dir, "/l");
  EXPECT_STREQ(p.cli.log_file, "");
  EXPECT_STREQ(p.cli.renderer, "vulkan") << "a later occurrence replaces an earlier one";
  EXPECT_STREQ(p.cli.launcher_renderer, "software");
  EXPECT_STREQ(p.cli.graphics_card, "auto");
  EXPECT_STREQ(p.cli.report, "r");
  EXPECT_STREQ(p.cli.analyze_levels, "f");
  EXPECT_STREQ(p.cli.analyze_level, "p");
  EXPECT_STREQ(p.cli.user_data_root, "/u");
}

TEST(CommandLine, DefaultsAndFlags) {
  Line none_line({});
  Parsed none = none_line.parse();
  ASSERT_EQ(none.go_on, 1);
  EXPECT_STREQ(none.cli.version, "en-116");
  EXPECT_EQ(none.cli.version_given, 0);
  EXPECT_EQ(none.cli.game, nullptr);

  Line p_line({"--dry-run", "--run", "--launcher", "--skip-launcher", "--bootstrap-headless", "--build-info",
               "--self-check", "--json", "--run"});
  Parsed p = p_line.parse();
  ASSERT_EQ(p.go_on, 1) << p.err;
  for (int32_t flag : {p.cli.dry_run, p.cli.run, p.cli.launcher, p.cli.skip_launcher, p.cli.headless,
                       p.cli.build_info, p.cli.self_check, p.cli.json})
    EXPECT_EQ(flag, 1);

  // The start request is cleared whatever the record held: an ordinary start.
  lx_cli_t dirty;
  // Nonzero bytes everywhere, so a part of the start request that the parser does not clear is
  // counted below.
  std::memset(&dirty, 0xA5, sizeof dirty);
  char program[] = "dravenholt_vozeva", flag[] = "--run";
  char *argv[] = {program, flag, nullptr};
  int exit_code = -1;
  ASSERT_EQ(lx_cli_parse(&dirty, 2, argv, stdout, stderr, &exit_code), 1);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&dirty.request);
  size_t nonzero = 0;
  for (size_t i = 0; i < sizeof dirty.request; ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(nonzero, 0u) << "bytes of the start request left set";
}

TEST(CommandLine, SettingOverridesKeepOrderAndStopAtThirtyTwo) {
  // A key is the option without its dashes in front and with underscores inside: --aspect-ratio
  // gives aspect_ratio. An empty value still takes a place.
  Line p_line({"--msaa=", "--vsync", "off", "--ambient-occlusion=1", "--aspect-ratio", "16:9"});
  Parsed p = p_line.parse();
  ASSERT_EQ(p.go_on, 1) << p.err;
  ASSERT_EQ(p.cli.override_count, 4);
  const char *keys[] = {"msaa", "vsync", "ambient_occlusion", "aspect_ratio"};
  const char *values[] = {"", "off", "1", "16:9"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(p.cli.override_keys[i], keys[i]) << i;
    EXPECT_STREQ(p.cli.override_values[i], values[i]) << i;
  }

  std::vector<std::string> words;
  for (int i = 0; i < 32; ++i) words.push_back("--show-fps=" + std::to_string(i));
  Line full_line(words);
  Parsed full = full_line.parse();
  ASSERT_EQ(full.go_on, 1) << full.err;
  EXPECT_EQ(full.cli.override_count, 32);
  EXPECT_STREQ(full.cli.override_values[31], "31");

  // This is the 33rd override, and the parse ends there: --bogus behind it is never reported, and
  // no usage is printed.
  words.push_back("--skip-intro");
  words.push_back("1");
  words.push_back("--bogus");
  Line over_line(words);
  Parsed over = over_line.parse();
  EXPECT_EQ(over.go_on, 0);
  EXPECT_EQ(over.exit_code, 1);
  EXPECT_EQ(over.err, "dravenholt_vozeva: too many setting options\n");
  EXPECT_EQ(over.out, "");
}

TEST(CommandLine, ArgumentOfLeavesTheIndexWhenNothingMatches) {
  char a0[] = "prog", a1[] = "--game", a2[] = "x", a3[] = "--gamex";
  char *argv[] = {a0, a1, a2, a3, nullptr};
  int i = 1;
  EXPECT_STREQ(argument_of(&i, 4, argv, "--game"), "x");
  // The index ends on the value, not behind it.
  EXPECT_EQ(i, 2);
  // --gamex begins with --game but is another option, so the whole name must match.
  i = 3;
  EXPECT_EQ(argument_of(&i, 4, argv, "--game"), nullptr);
  EXPECT_EQ(i, 3);
  i = 1;
  EXPECT_EQ(argument_of(&i, 2, argv, "--game"), nullptr) << "no word behind the option";
  EXPECT_EQ(i, 1);
}

}  // namespace
