// dvh::ScrubText over a 10 MiB log made of the test excerpt's lines, timed in turns with a
// PCRE2 pass (JIT-compiled) that makes the scrubber's replacements with regular expressions:
// one substitution over the whole text per pattern, in the scrubber's order, the facts' folders
// and names included. The row's "ratio" is the scrubber's time over PCRE2's; the goal is 1 or
// less. The expressions come as close to the scrubber's rules as a regular expression can; what
// they cannot say (see bench/README.md) they leave out, which makes the peer's work lighter.
// The BM_ScrubRunVsLetters rows pair a 256 KiB line of one byte (or "/a") with one of letters:
// their "ratio" is the run's time over the letters' (the bound of each row in bench/README.md).
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_paired.h"
#include "incident_package.h"
#include "scrub_text.h"

#include <unistd.h>

namespace {

const std::string &Log() {
  static const std::string log = [] {
    std::ifstream in(DVH_FIXTURES_DIR "/reports/game_log_excerpt.txt", std::ios::binary);
    const std::string excerpt(std::istreambuf_iterator<char>(in), {});
    std::string text;
    text.reserve((10u << 20) + excerpt.size());
    while (text.size() < (10u << 20)) text += excerpt;
    return text;
  }();
  return log;
}

dvh::PrivateFacts Facts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kai", "kai.smith"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt",
                           "/home/kai/Games/Dravenholt/game", "/home/kai/.cache/dravenholt"};
  return facts;
}

// A word byte of the scrubber: ASCII letters, digits, "_" and every byte of 0x80 or above.
#define W "A-Za-z0-9_\\x80-\\xff"
// Label, value terminator and path stop classes.
#define NOT_TERMINATOR "[^\\t \"&'),;\\]}\\n]"
#define NAME_BYTE "[^\"),/:<>\\\\\\n]"
#define PATH_BYTE "[^/\\\\\\s\"<>|*?]"

// One substitution: the pattern, what replaces a match, and whether the replacement uses the
// extended syntax (a conditional on a group).
struct Rule {
  std::string pattern;
  std::string replacement;
  bool extended = false;
  bool caseless = false;
};

std::string FolderPattern(std::string_view folder) {
  std::string out = "(?<![" W "])";
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i];
    if (c == '/' || c == '\\') {
      out += "[/\\\\]+";
      while (i + 1 < folder.size() && (folder[i + 1] == '/' || folder[i + 1] == '\\')) ++i;
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      out += '\\';
      out += c;
    }
  }
  return out + "(?![" W "])";
}

// The scrubber's steps as regular expressions, for the facts of the bench.
std::vector<Rule> Rules(const dvh::PrivateFacts &facts) {
  std::vector<Rule> rules;
  // The text that is sent first: control sequences and two-byte escapes dropped whole (the
  // string sequences, which the log does not hold, are left out).
  rules.push_back({"\\x1b\\[[0-?]*[ -/]*[@-~]|\\x1b[ -/]*[0-~]", ""});
  // Import lines go with their line feed, chat lines lose their text, level quotes are cut.
  rules.push_back({"^[^\\n]*custom level import: \\|[^\\n]*\\n?", ""});
  rules.push_back({"^Chat:[^\\n]*", "Chat: <message removed>"});
  rules.push_back(
      {"^(?=[^\\n]*custom level)[^\\n]*?(?:readme_not_followed: |README_NOT_FOLLOWED package: |"
       "depends on: |(?:Dravenholt CE|KRV) (?:mentioned|optional|recommended|required): |"
       "(?:Dravenholt CE|KRV): required (\\())\\K[^\\n]*",
       "<level text removed>${1:+):}", true});
  // The known folders, the longer first: the install folders hold the home folder.
  std::vector<std::pair<std::string, std::string>> folders;
  for (const std::string &f : facts.home_folders) folders.push_back({f, "<home>"});
  for (const std::string &f : facts.install_folders) folders.push_back({f, "<install>"});
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  for (const auto &[folder, replacement] : folders)
    rules.push_back({FolderPattern(folder), replacement, false, true});
  // Profile and network paths.
  rules.push_back({"(?<![" W "])[A-Za-z]:[/\\\\]+users[/\\\\]+" NAME_BYTE "*", "<home>", false, true});
  rules.push_back(
      {"(?<![A-Za-z0-9._\\x80-\\xff])/(?:var/home|run/media|home|Users|media)/" NAME_BYTE "+", "<home>"});
  rules.push_back({"(?<![" W "/:\\\\])(?<!<home>)(?<!<install>)\\\\\\\\+[" W
                   "][^\\s\"<>|*?]*?(?=[/\\\\]" PATH_BYTE "*(?:[\\s\"<>|*?]|$))",
                   "<network-path>"});
  // Other local paths keep their last component; the system's folders stay.
  rules.push_back({"(?<![" W "])[A-Za-z]:(?![/\\\\]+(?:windows|program files|programdata)(?![" W
                   "]))(?:[/\\\\]+" PATH_BYTE "+)*?(?=[/\\\\]+" PATH_BYTE "*(?:[\\s\"<>|*?]|$))",
                   "<folder>", false, true});
  rules.push_back(
      {"(?:(?<=[\\t \"'(=])|^)(?!/(?:app0?|bin|boot|dev|etc|lib(?:32|64)?|nix|opt|proc|run|savedata0|sbin|"
       "snap|sys|system|temp0|tmp|usr|var)/)/[" W "]" PATH_BYTE "*(?:/" PATH_BYTE "+)*?(?=/" PATH_BYTE
       "*(?:[\\s\"<>|*?]|$))",
       "<folder>", false, true});
  // Labelled secrets, bearer and web tokens.
  rules.push_back({"(?<![" W "])authorization[" W "-]*[\"']?[ \\t]*[:=][ \\t]*[\"']?\\K" NOT_TERMINATOR
                   "[^\\n]*",
                   "<secret>", false, true});
  rules.push_back({"(?<![" W "])bearer \\K" NOT_TERMINATOR "*", "<secret>", false, true});
  rules.push_back({"(?<![" W "])eyJ(?=[" W ".-]{21})[" W "-]*\\.[" W "-]*\\.[" W ".-]*", "<secret>"});
  rules.push_back(
      {"(?<![" W "])(?:secret|password|passwd|passphrase|pwd|token|api_key|apikey|api-key|access_key|"
       "private_key|session_key|room_key|cookie|credential|friend_code|friend-code|friend code)[" W
       "-]*[\"']?[ \\t]*[:=][ \\t]*[\"']?\\K" NOT_TERMINATOR "+",
       "<secret>", false, true});
  // E-mail addresses, account ids, room codes.
  rules.push_back({"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]*[A-Za-z0-9]\\.[A-Za-z]{2,}(?![A-Za-z])", "<email>"});
  rules.push_back({"(?<![" W "])(peer |account )[0-9]{6,}", "$1<player>"});
  rules.push_back(
      {"(?<![" W "])code \\K(?=[2-9A-HJ-NP-Z]{0,5}[A-HJ-NP-Z])[2-9A-HJ-NP-Z]{6}(?![" W "])", "<room>"});
  // IPv6, then IPv4 but for loopback, the unspecified address and versions after a version word.
  const std::string h = "[0-9A-Fa-f]{1,4}";
  rules.push_back({"(?<![" W ".:])(?=[0-9A-Fa-f:.]*[0-9])(?:(?:" + h + ":){7}" + h + "|(?:" + h +
                       ":){1,7}:|(?:" + h + ":){1,6}:" + h + "|(?:" + h + ":){1,5}(?::" + h +
                       "){1,2}|(?:" + h + ":){1,4}(?::" + h + "){1,3}|(?:" + h + ":){1,3}(?::" + h +
                       "){1,4}|(?:" + h + ":){1,2}(?::" + h + "){1,5}|" + h + ":(?::" + h +
                       "){1,6}|:(?::" + h + "){1,7})(?:%[" W ".-]+)?(?![" W "])",
                   "<ipv6>"});
  rules.push_back(
      {"(?<![" W ".])(?<!amd[ (]|api[ (]|build[ (]|driver[ (]|intel[ (]|mesa[ (]|nvidia[ (]|radeon[ (]|"
       "sdk[ (]|ver[ (]|version[ (]|vulkan[ (])(?!0\\.|127\\.)(?:(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])\\.){3}"
       "(?:25[0-5]|2[0-4][0-9]|1?[0-9]?[0-9])(?![" W "]|\\.[0-9])",
       "<ipv4>", false, true});
  // The facts' names, the longer first, not inside "<" and ">".
  std::vector<std::pair<std::string, std::string>> names;
  for (const std::string &n : facts.user_names) names.push_back({n, "<user>"});
  for (const std::string &n : facts.computer_names) names.push_back({n, "<computer>"});
  std::stable_sort(names.begin(), names.end(),
                   [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
  for (const auto &[name, replacement] : names) {
    std::string quoted;
    for (char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) quoted += '\\';
      quoted += c;
    }
    rules.push_back({"(?<![" W "])(?<!<)" + quoted + "(?![" W "])", replacement, false, true});
  }
  // Controls dropped, the C1 ones too; a byte outside a valid UTF-8 sequence becomes "?".
  rules.push_back(
      {"([\\x00-\\x08\\x0b-\\x1f\\x7f]|\\xc2[\\x80-\\x9f])|(?>[\\xc2-\\xdf][\\x80-\\xbf]|\\xe0[\\xa0-\\xbf]"
       "[\\x80-\\xbf]|[\\xe1-\\xec\\xee\\xef][\\x80-\\xbf]{2}|\\xed[\\x80-\\x9f][\\x80-\\xbf]|\\xf0[\\x90-"
       "\\xbf]"
       "[\\x80-\\xbf]{2}|[\\xf1-\\xf3][\\x80-\\xbf]{3}|\\xf4[\\x80-\\x8f][\\x80-\\xbf]{2})(*SKIP)(*F)|"
       "[\\x80-\\xff]",
       "${1:+:?}", true});
  return rules;
}

#undef W
#undef NOT_TERMINATOR
#undef NAME_BYTE
#undef PATH_BYTE

// The rules compiled and JIT-compiled once; Run makes every substitution in turn.
class RegexScrubber {
 public:
  explicit RegexScrubber(const dvh::PrivateFacts &facts) : data_(pcre2_match_data_create(64, nullptr)) {
    for (const Rule &rule : Rules(facts)) {
      int code = 0;
      PCRE2_SIZE offset = 0;
      pcre2_code *compiled =
          pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rule.pattern.data()), rule.pattern.size(),
                        PCRE2_MULTILINE | (rule.caseless ? PCRE2_CASELESS : 0u), &code, &offset, nullptr);
      if (!compiled) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(code, message, sizeof message);
        throw std::runtime_error("pcre2: compile failed at " + std::to_string(offset) + ": " +
                                 reinterpret_cast<const char *>(message) + " in " + rule.pattern);
      }
      if (pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) != 0) throw std::runtime_error("pcre2: no JIT");
      rules_.push_back({compiled, rule.replacement, rule.extended});
    }
  }
  ~RegexScrubber() {
    for (const Compiled &rule : rules_) pcre2_code_free(rule.code);
    pcre2_match_data_free(data_);
  }
  RegexScrubber(const RegexScrubber &) = delete;
  RegexScrubber &operator=(const RegexScrubber &) = delete;

  std::string Run(const std::string &text) {
    std::string in = text, out;
    for (const Compiled &rule : rules_) {
      out.resize(in.size() + in.size() / 4 + 64);
      for (;;) {
        PCRE2_SIZE size = out.size();
        const int done = pcre2_substitute(
            rule.code, reinterpret_cast<PCRE2_SPTR>(in.data()), in.size(), 0,
            PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                (rule.extended ? PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY : 0u),
            data_, nullptr, reinterpret_cast<PCRE2_SPTR>(rule.replacement.data()), rule.replacement.size(),
            reinterpret_cast<PCRE2_UCHAR *>(out.data()), &size);
        if (done == PCRE2_ERROR_NOMEMORY) {
          out.resize(size);
          continue;
        }
        if (done < 0) throw std::runtime_error("pcre2: substitute failed");
        out.resize(size);
        break;
      }
      in.swap(out);
    }
    return in;
  }

 private:
  struct Compiled {
    pcre2_code *code;
    std::string replacement;
    bool extended;
  };
  std::vector<Compiled> rules_;
  pcre2_match_data *data_;
};

// The scrubber and the PCRE2 pass in turns, one row.
void BM_ScrubTextVsPcre2(benchmark::State &state) {
  const std::string &log = Log();
  const dvh::PrivateFacts facts = Facts();
  RegexScrubber regex(facts);
  // 1 when both give the same bytes over the log (they do over this one; see bench/README.md
  // for the rules the expressions only come near).
  state.counters["same_output"] = dvh::ScrubText(log, facts) == regex.Run(log) ? 1 : 0;
  bench::Paired(
      state, [&] { benchmark::DoNotOptimize(dvh::ScrubText(log, facts)); },
      [&] { benchmark::DoNotOptimize(regex.Run(log)); }, 0.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}

BENCHMARK(BM_ScrubTextVsPcre2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The facts of the rows below: the folders begin with either kind of slash and hold runs of
// them, and the names are ASCII and beyond, so every pass and every reading has work.
dvh::PrivateFacts RunFacts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kestrel", "player1", "\xE5\xB1\xB1\xE7\x94\xB0"};
  facts.computer_names = {"kestrel-pc"};
  facts.home_folders = {"/home/kestrel", "//home//kestrel", "C:\\Users\\kestrel"};
  facts.install_folders = {"/opt/dravenholt", "\\\\srv\\games\\dravenholt"};
  return facts;
}

// One line of the pattern repeated, 256 KiB unless told.
std::string RunLine(std::string_view pattern, std::size_t size = 256u << 10) {
  std::string line;
  line.reserve(size + pattern.size());
  while (line.size() < size) line += pattern;
  line.resize(size);
  return line;
}

// A line of one pattern against a line of letters of the same length, in turns: the "ratio" is
// the pattern's time over the letters'. The scan is linear, so no byte costs much more than a
// letter; a pass that walks a run again from each of its bytes shows here as a ratio in the
// hundreds.
void ScrubRun(benchmark::State &state, const std::string &pattern, const char *last = "",
              const dvh::PrivateFacts &facts = RunFacts()) {
  std::string run = RunLine(pattern);
  run.replace(run.size() - std::strlen(last), std::strlen(last), last);
  const std::string letters = RunLine("abcdefghijklmnopqrstuvwxyz");
  bench::Paired(
      state, [&] { benchmark::DoNotOptimize(dvh::ScrubText(run, facts)); },
      [&] { benchmark::DoNotOptimize(dvh::ScrubText(letters, facts)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * run.size()));
}

// The rows: runs of "/", of "\", of "/a", then of each byte value; then runs that every word of
// begins what a value masker reads on for (a web token, a label before its "="), ending so that
// the masker finds nothing; then escape strings that one terminator ends.
[[maybe_unused]] const bool kRunRows = [] {
  const auto add = [](const std::string &name, const std::string &pattern, const char *last = "") {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [pattern, last](benchmark::State &state) { ScrubRun(state, pattern, last); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(6);
  };
  add("BM_ScrubRunVsLetters/slash", "/");
  add("BM_ScrubRunVsLetters/backslash", "\\");
  add("BM_ScrubRunVsLetters/slash_a", "/a");
  for (int byte = 0; byte < 256; ++byte) {
    char name[64];
    std::snprintf(name, sizeof name, "BM_ScrubRunVsLetters/byte_%02x", byte);
    add(name, std::string(1, static_cast<char>(byte)));
  }
  add("BM_ScrubRunVsLetters/token", "eyJ-");
  add("BM_ScrubRunVsLetters/label", "secret-", "=");
  add("BM_ScrubRunVsLetters/authorization", "authorization-", "=");
  add("BM_ScrubRunVsLetters/bearer", "bearer ");
  add("BM_ScrubRunVsLetters/email", "a.@");
  add("BM_ScrubRunVsLetters/ipv4", "1.1.");
  add("BM_ScrubRunVsLetters/ipv6", "1:");
  add("BM_ScrubRunVsLetters/drive", "C:\\");
  // String starts, each with a UTF-16 letter a name begins with, and one terminator at the end.
  add("BM_ScrubRunVsLetters/string_starts", std::string("\x1b]k\0", 4), "\x07");
  // Lines of sequence starts that every look and the tokenizer read: APC, PM and DCS string
  // starts, string terminators; UTF-16 backslashes (a folder's slash takes a run of them) and
  // letters a name begins with; overstruck letters; OSC starts before a UTF-16 letter with no
  // terminator. None more than 10 times a line of letters.
  add("BM_ScrubRunVsLetters/esc_apc", "\x1b_");
  add("BM_ScrubRunVsLetters/esc_pm", "\x1b^");
  add("BM_ScrubRunVsLetters/esc_dcs", "\x1bP");
  add("BM_ScrubRunVsLetters/esc_st", "\x1b\\");
  add("BM_ScrubRunVsLetters/utf16_backslash", std::string("\\\0", 2));
  add("BM_ScrubRunVsLetters/utf16_k", std::string("k\0", 2));
  add("BM_ScrubRunVsLetters/backspace", "a\b");
  add("BM_ScrubRunVsLetters/osc_k", std::string("\x1b]k\0", 4));
  // Lines crowded with private strings and one byte the final pass changes, so that every look
  // reads the line and finds a string in nearly every word; and UTF-16 letters with a name
  // beginning above U+00FF among the facts. None more than 10 times a line of letters.
  const auto add_with = [](const std::string &name, const std::string &pattern, const char *last,
                           dvh::PrivateFacts facts) {
    benchmark::RegisterBenchmark(name.c_str(), [pattern, last, facts](benchmark::State &state) {
      ScrubRun(state, pattern, last, facts);
    })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
  };
  dvh::PrivateFacts al;
  al.user_names = {"Al"};
  add_with("BM_ScrubRunVsLetters/crowded_al", "Al ", "\x01", al);
  add_with("BM_ScrubRunVsLetters/crowded_kes_c0_trel", "kes\x01trel ", "", RunFacts());
  add_with("BM_ScrubRunVsLetters/crowded_kestrel_invalid", "kestrel ", "\xff", RunFacts());
  add_with("BM_ScrubRunVsLetters/crowded_yamada_cut", "\xE5\xB1\xB1\xE7\x94\xB0", "\xE7\x94", RunFacts());
  dvh::PrivateFacts cjk;
  cjk.user_names = {"kestrel", "\xE5\xB1\xB1\xE7\x94\xB0"};
  add_with("BM_ScrubRunVsLetters/utf16_k_cjk_name", std::string("k\0", 2), "", cjk);
  return true;
}();

// The rows of lines that a terminal would redraw (carriage returns, cursor moves, overstrike),
// of C1 controls and UTF-16 text, each against 256 KiB of letters with the same facts (at most
// 5), and each at 1 MiB against itself at 256 KiB (`BM_ScrubGrowth`, at most 5: linear is 4).
dvh::PrivateFacts LongFolderFacts() {
  dvh::PrivateFacts facts = RunFacts();
  std::string folder = "/srv/games";
  while (folder.size() < 264) folder += "/dravenholt";
  folder.resize(264);
  facts.install_folders.push_back(folder);
  return facts;
}

std::string Repeat(std::string_view piece, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += piece;
  return out;
}

void ScrubGrowth(benchmark::State &state, const std::string &pattern, const dvh::PrivateFacts &facts) {
  const std::string big = RunLine(pattern, 1u << 20), small = RunLine(pattern);
  bench::Paired(
      state, [&] { benchmark::DoNotOptimize(dvh::ScrubText(big, facts)); },
      [&] { benchmark::DoNotOptimize(dvh::ScrubText(small, facts)); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * big.size()));
}

[[maybe_unused]] const bool kRedrawRows = [] {
  const dvh::PrivateFacts facts = RunFacts(), long_folder = LongFolderFacts();
  const std::string letters200 = std::string(200, 'a') + "\r";
  struct Row {
    const char *name;
    std::string pattern;
    const char *last;
    dvh::PrivateFacts facts;
  } rows[] = {
      {"progress_kestrel", Repeat("kestrel ", 25) + "\r", "", facts},
      {"progress_kestrel_long_folder", Repeat("kestrel ", 25) + "\r", "", long_folder},
      {"progress_letters", letters200, "", facts},
      {"progress_letters_long_folder", letters200, "", long_folder},
      {"kestrel_cr", "kestrel\r", "", facts},
      {"kestrel_cursor_left", "kestrel\x1b[7D", "", facts},
      {"overstruck_name", "k\bke\bes\bst\btr\bre\bel\bl ", "", facts},
      {"csi_8bit", "\x9b", "", facts},
      {"c1_pairs", "\xC2\x85", "", facts},
      {"utf16_text", std::string("k\0e\0s\0t\0r\0e\0l\0 \0j\0o\0i\0n\0e\0d\0 \0", 30), "", facts},
      {"crowded_control_end", "kestrel ", "\x01", facts},
      {"folder_no_blank", "/opt/dravenholt", "", facts},
      {"alternating_kinds", "a@b.co/opt/dravenholt/", "", facts},
  };
  for (const Row &row : rows) {
    const std::string name = std::string("BM_ScrubRunVsLetters/") + row.name;
    benchmark::RegisterBenchmark(name.c_str(), [row](benchmark::State &state) {
      ScrubRun(state, row.pattern, row.last, row.facts);
    })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
    const std::string growth = std::string("BM_ScrubGrowth/") + row.name;
    benchmark::RegisterBenchmark(growth.c_str(), [row](benchmark::State &state) {
      ScrubGrowth(state, row.pattern, row.facts);
    })->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
  }
  return true;
}();

// The package of a 237 KB log holding one progress line (a display rewritten after carriage
// returns) against the same log with that line's carriage returns made blanks: at most 3.
void BM_PackageProgressLine(benchmark::State &state) {
  std::ifstream in(DVH_FIXTURES_DIR "/reports/game_log_excerpt.txt", std::ios::binary);
  const std::string excerpt(std::istreambuf_iterator<char>(in), {});
  std::string progress;
  for (int k = 0; progress.size() < 100000; ++k)
    progress += "Installing kestrel's levels to /home/kestrel/levels " + std::to_string(k % 100) + "%\r";
  std::string log;
  while (log.size() + progress.size() < 237000) log += excerpt;
  log.resize(237000 - progress.size() - 1);
  log.resize(log.rfind('\n') + 1);
  std::string blank = progress;
  std::replace(blank.begin(), blank.end(), '\r', ' ');
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench_scrub_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char *name, const std::string &line) {
    dvh::GameLog game_log;
    game_log.path = folder / name;
    game_log.name = name;
    std::ofstream(game_log.path, std::ios::binary) << log << line << "\n" << log.substr(0, 10000);
    game_log.size = std::filesystem::file_size(game_log.path);
    return game_log;
  };
  const dvh::GameLog with_cr = write("progress.log", progress), with_blanks = write("blanks.log", blank);
  const dvh::ReportFacts report{"0.1.4", "English", "116", "Linux"};
  const dvh::PrivateFacts facts = RunFacts();
  bench::Paired(
      state,
      [&] { benchmark::DoNotOptimize(dvh::BuildIncidentPackage("The game stops when I jump.", with_cr, report, facts, false)); },
      [&] {
        benchmark::DoNotOptimize(dvh::BuildIncidentPackage("The game stops when I jump.", with_blanks, report, facts, false));
      });
  std::filesystem::remove_all(folder);
}

BENCHMARK(BM_PackageProgressLine)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
