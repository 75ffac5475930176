// The stand-in's scenario table in docs/LINUX.md, run as documented: every row headless and
// windowed from the walkthrough's layout, with what the row lays out first and its options; each run
// must end as the row says and log the row's lines. A documented run that stops being true fails
// here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dvh_run_program.h"
#include "dvh_temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, which is not an error here: run() polls for a log
// the program may not have created yet.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The texts between pairs of backquotes, in order and without the quotes; prose outside them is
// dropped, so a cell may explain itself freely.
std::vector<std::string> code_spans(const std::string &cell) {
  std::vector<std::string> spans;
  static const std::regex span("`([^`]*)`");
  for (std::sregex_iterator it(cell.begin(), cell.end(), span), end; it != end; ++it)
    spans.push_back((*it)[1].str());
  return spans;
}

// How a run should end. An exit_code left at -1 means that the cell gave no number, and -1 is also
// what run() reports for a program killed by a signal.
struct Ending {
  std::string status;
  int exit_code = -1;
  bool on_sigterm = false;
};

// Takes the first code span as the status and the first number after "exit ": "`BOOTSTRAP_EXITED`,
// exit 42" gives that status, 42 and no signal. Further spans in the cell are ignored.
Ending parse_ending(const std::string &cell) {
  Ending e;
  const std::vector<std::string> spans = code_spans(cell);
  if (!spans.empty()) e.status = spans[0];
  std::smatch m;
  if (std::regex_search(cell, m, std::regex("exit (\\d+)"))) e.exit_code = std::stoi(m[1].str());
  e.on_sigterm = cell.find("on SIGTERM") != std::string::npos;
  return e;
}

// One table row. The options reach the program only in the windowed run, while laid_out is applied
// before both.
struct Row {
  std::string scenario;  // empty: unset
  std::vector<std::string> laid_out, options;
  Ending headless, windowed;
  std::vector<std::string> windowed_lines, headless_lines;
};

// The rows between the table's markers; a row whose cells cannot be read is a failure of its own.
std::vector<Row> documented_rows() {
  std::vector<Row> rows;
  const std::string docs = read_file(DVH_DOCS_FILE);
  const size_t begin = docs.find("<!-- scenarios -->"), end = docs.find("<!-- /scenarios -->");
  // Without both markers there are no rows, hence no scenario tests at all; the ScenarioTable test
  // turns that into a failure.
  if (begin == std::string::npos || end == std::string::npos) return rows;
  std::istringstream lines(docs.substr(begin, end - begin));
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    // Only lines that start with "| " are counted, so the first one counted is the header wherever
    // prose or blank lines precede it.
    if (line.rfind("| ", 0) != 0 || ++n <= 1) continue;  // the header
    if (line.rfind("|---", 0) == 0) continue;
    std::vector<std::string> cells;
    // Starts past the leading bar and ends each cell at " |": "| a | b |" gives " a" and " b". A
    // cell whose own text holds " |" would be cut in two and fail the count below.
    for (size_t at = 1; at < line.size();) {
      const size_t bar = line.find(" |", at);
      if (bar == std::string::npos) break;
      cells.push_back(line.substr(at, bar - at));
      at = bar + 2;
    }
    if (cells.size() != 7) {
      ADD_FAILURE() << "a scenario row without its seven cells: " << line;
      continue;
    }
    Row row;
    const std::vector<std::string> name = code_spans(cells[0]);
    row.scenario = name.empty() ? "" : name[0];
    row.laid_out = code_spans(cells[2]);
    // Options are split at white space, so "`--renderer software`" becomes two argument words. No
    // shell is involved, so quotes would not keep a value with spaces together.
    for (const std::string &span : code_spans(cells[3])) {
      std::istringstream words(span);
      for (std::string word; words >> word;) row.options.push_back(word);
    }
    row.headless = parse_ending(cells[4]);
    row.windowed = parse_ending(cells[5]);
    // Spans before the word "headless:" belong to the windowed run and those after it to the
    // headless one. Without that word the whole cell is windowed.
    const size_t split = cells[6].find("headless:");
    row.windowed_lines = code_spans(cells[6].substr(0, split));
    if (split != std::string::npos) row.headless_lines = code_spans(cells[6].substr(split));
    rows.push_back(row);
  }
  return rows;
}

// A row prints as its scenario in a failure's trace.
void PrintTo(const Row &row, std::ostream *os) {
  *os << (row.scenario.empty() ? "(unset)" : row.scenario);
}

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Outcome {
  std::string out, log;
  int exit_code = -1;
  bool timed_out = false;
};

// Each test makes one run in a temporary folder of its own, so the headless and windowed runs of a
// row share no saves, settings or logs.
class Scenario : public ::testing::TestWithParam<Row> {
 protected:
  // The walkthrough's layout, then what the row lays out first.
  void lay_out(const fs::path &root) {
    const fs::path edition = root / "game" / "versions" / "en-116";
    fs::create_directories(edition);
    for (const auto &entry : fs::directory_iterator(DVH_STANDIN_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), edition / entry.path().filename());
    // The step is a copy, so the placeholders expand without altering the row, which both tests of
    // the row use.
    for (std::string step : GetParam().laid_out) {
      step = replace_all(step, "GAME/", (root / "game").string() + "/");
      step = replace_all(step, "USER/", (root / "user").string() + "/");
      step = replace_all(step, "FIXTURES/", std::string(DVH_LEVELDATA_FIXTURES) + "/");
      step = replace_all(step, "FILES/", std::string(DVH_STANDIN_DIR) + "/");
      // "GAME/x < FILES/y" copies y over x, replacing a file that the layout above already put
      // there. This form is tried first, so a step that also holds ": " is still a copy.
      if (const size_t copy = step.find(" < "); copy != std::string::npos) {
        const fs::path target = step.substr(0, copy);
        fs::create_directories(target.parent_path());
        fs::copy_file(step.substr(copy + 3), target, fs::copy_options::overwrite_existing);
      } else if (const size_t colon = step.find(": "); colon != std::string::npos) {
        const fs::path file = step.substr(0, colon);
        fs::create_directories(file.parent_path());
        // Appends, so several steps can build up one settings file line by line, in the row's
        // order.
        std::ofstream(file, std::ios::app) << step.substr(colon + 2) << "\n";
      } else {
        ADD_FAILURE() << "a layout step that is neither a copy nor a settings line: " << step;
      }
    }
  }

  Outcome run(const char *mode, const Ending &ending) {
    TempFolder temp("dvh-scenario");
    const fs::path root = temp.path();
    lay_out(root);
    std::vector<std::string> words = {DVH_STANDIN_PROGRAM,
                                      mode,
                                      "--game",
                                      (root / "game").string(),
                                      "--user_data_root",
                                      (root / "user").string(),
                                      "--log-dir",
                                      (root / "logs").string()};
    if (std::string(mode) == "--run")
      words.insert(words.end(), GetParam().options.begin(), GetParam().options.end());
    const fs::path out_file = root / "stdout.txt";
    const pid_t child = ::fork();
    if (child == 0) {
      // The environment is changed in the child only, so no scenario leaks into later tests. An
      // unset row also clears a value inherited from the caller.
      if (!GetParam().scenario.empty())
        ::setenv("DVH_STANDIN_SCENARIO", GetParam().scenario.c_str(), 1);
      else
        ::unsetenv("DVH_STANDIN_SCENARIO");
      ::setenv("SDL_AUDIODRIVER", "dummy", 1);
      // Output goes to a file rather than a pipe, so the parent can poll without having to drain
      // it.
      std::freopen(out_file.c_str(), "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      std::vector<char *> argv;
      for (std::string &w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    Outcome r;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool signalled = false;
    for (;;) {
      // WNOHANG keeps this from blocking, so the same loop can send the signal and enforce the
      // time limit.
      if (::waitpid(child, &status, WNOHANG) == child) break;
      const auto waited = std::chrono::steady_clock::now() - start;
      // The signal is for the running game: one that came during the start-up would end the
      // start-up instead (a loaded machine can take longer than the wait to get there).
      if (ending.on_sigterm && !signalled && waited > std::chrono::milliseconds(1500) &&
          read_file(root / "logs" / "dravenholt_vozeva_001.log").find("] [Linux guest] entry ") !=
              std::string::npos) {
        ::kill(child, SIGTERM);
        // SIGTERM is sent once; a program that does not leave on it runs into the limit below.
        signalled = true;
      }
      if (waited > std::chrono::seconds(90)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        r.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A run killed at the limit did not exit normally, so it gives -1 as well; timed_out tells it
    // from other deaths by signal.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out_file);
    r.log = read_file(root / "logs" / "dravenholt_vozeva_001.log");
    return r;
  }

  // Standard output must be the status line and nothing else, while the log lines are plain
  // substrings, found in any order.
  void check(const char *mode, const Ending &ending, const std::vector<std::string> &lines) {
    SCOPED_TRACE(mode);
    ASSERT_FALSE(ending.status.empty()) << "the row names no status";
    const Outcome r = run(mode, ending);
    EXPECT_FALSE(r.timed_out) << "still running after 90 s";
    EXPECT_EQ(r.out, ending.status + "\n") << r.log;
    EXPECT_EQ(r.exit_code, ending.exit_code) << r.log;
    for (const std::string &line : lines)
      EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
  }
};

TEST_P(Scenario, EndsAsDocumentedHeadless) {
  check("--bootstrap-headless", GetParam().headless, GetParam().headless_lines);
}

TEST_P(Scenario, EndsAsDocumentedInAWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (the test command starts Xvfb)";
  check("--run", GetParam().windowed, GetParam().windowed_lines);
}

// The names come from the scenarios because gtest accepts only letters, digits and underscores.
// They must stay distinct after the replacement: "a-b" and "a_b" would collide.
INSTANTIATE_TEST_SUITE_P(Docs, Scenario, ::testing::ValuesIn(documented_rows()),
                         [](const ::testing::TestParamInfo<Row> &row) {
                           std::string name = row.param.scenario.empty() ? "unset" : row.param.scenario;
                           for (char &c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(ScenarioTable, IsThereAndItsCountsAreTheSelfChecks) {
  EXPECT_GE(documented_rows().size(), 20u) << "the table's markers or rows are gone";
  // The override counts the documentation gives are those the stand-in reports.
  const std::string docs = read_file(DVH_DOCS_FILE);
  // The match points into `docs`, which therefore has to outlive it.
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(docs, m, std::regex("`--self-check` reports `([^`]*)` under\\s+\"override_registry\"")))
      << "the documented self-check counts";
  std::FILE *p = ::popen((dvh_test::ShellWord(DVH_STANDIN_PROGRAM) + " --self-check 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string report;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) report += buf;
  ::pclose(p);
  // The pattern has no closing quote after the documented text, so that text need only be the
  // beginning of the reported detail.
  EXPECT_NE(report.find("\"override_registry\": {\"ok\": true, \"detail\": \"" + m[1].str()),
            std::string::npos)
      << m[1].str() << "\n"
      << report;
}

}  // namespace
