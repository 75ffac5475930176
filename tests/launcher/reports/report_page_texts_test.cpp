/*
 * Checks the texts the Bug Report page shows for log dates, sizes and roles, for the preview
 * button and for the preview of an incident package. The tests walk tables of inputs and expected
 * strings, so a new case is usually a new row. Dates follow the process's time zone and the
 * preview follows its launcher language. Both outlive a single test, so PinnedZone restores the
 * zone and the preview test ends by setting English again.
 */
#include "report_page_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "launcher_text.h"

namespace {

// The process's time zone for one test; the previous one comes back afterwards.
class PinnedZone {
 public:
  // The old value is copied before setenv, which may overwrite the storage getenv points into.
  // tzset has to follow, because localtime_r need not read TZ again by itself.
  explicit PinnedZone(const char *zone) {
    const char *old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // An unset TZ and an empty one are different settings, so had_ decides between writing the old
  // text back and removing the variable.
  ~PinnedZone() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ReportPageTexts, LogDateInBothLanguagesAndZones) {
  struct Case {
    const char *zone;
    std::int64_t seconds;
    const char *english, *portuguese;
  } cases[] = {
      {"UTC0", 1741356300, "Mar 7, 2025 14:05", "07/03/2025 14:05"},
      {"UTC0", 0, "Jan 1, 1970 00:00", "01/01/1970 00:00"},
      {"UTC0", 1767225599, "Dec 31, 2025 23:59", "31/12/2025 23:59"},
      // Three hours behind: the same moment is the evening before, in another month and year.
      {"<-03>3", 1767225600 + 60, "Dec 31, 2025 21:01", "31/12/2025 21:01"},
  };
  // The zone object lives for one pass of the loop. In a POSIX zone string a positive number lies
  // west of UTC, so "<-03>3" turns 00:01 on 1 January 2026 into 21:01 on 31 December 2025.
  for (const Case &c : cases) {
    PinnedZone zone(c.zone);
    EXPECT_EQ(dvh::LogDateText(c.seconds, false), c.english) << c.zone << " " << c.seconds;
    EXPECT_EQ(dvh::LogDateText(c.seconds, true), c.portuguese) << c.zone << " " << c.seconds;
  }
  // A time localtime_r cannot break down formats the cleared record.
  PinnedZone zone("UTC0");
  // A zeroed tm has month 0, day 0 and a year counted from 1900, hence January, day 0, 1900.
  EXPECT_EQ(dvh::LogDateText(INT64_MAX, false), "Jan 0, 1900 00:00");
  EXPECT_EQ(dvh::LogDateText(INT64_MAX, true), "00/01/1900 00:00");
}

TEST(ReportPageTexts, LogSizeOnBothSidesOfEachBound) {
  struct Case {
    std::uint64_t bytes;
    const char *text;
  } cases[] = {
      {0, "1 KB"},         {511, "1 KB"},        {1535, "1 KB"},
      {1536, "2 KB"},      {1048575, "1024 KB"}, {1048576, "1.0 MB"},
      {1572864, "1.5 MB"}, {8388608, "8.0 MB"},  {UINT64_MAX, "17592186044416.0 MB"},
  };
  // Kilobytes round to the nearest, with 1 as the least: 1535 bytes are just under 1.5 KB and give
  // 1, while 1536 are exactly 1.5 and give 2. The unit changes at 1048576 bytes whatever the
  // rounded figure is, so 1048575 still reads 1024 KB.
  for (const Case &c : cases) EXPECT_EQ(dvh::LogSizeText(c.bytes), c.text) << c.bytes;
}

TEST(ReportPageTexts, RoleAndPreviewButton) {
  struct Case {
    dvh::LogRole role;
    const char *text;
  } cases[] = {
      {dvh::LogRole::None, nullptr},
      {dvh::LogRole::CurrentLauncher, "Current launcher session"},
      {dvh::LogRole::CurrentSession, "Current session \xC2\xB7 Launcher + gameplay"},
      {dvh::LogRole::LastGameplay, "Last gameplay"},
      {dvh::LogRole::GameplaySession, "Gameplay session"},
      {dvh::LogRole::LauncherOnly, "Launcher only"},
      {static_cast<dvh::LogRole>(6), nullptr},
      {static_cast<dvh::LogRole>(-1), nullptr},
  };
  for (const Case &c : cases) {
    const char *got = dvh::LogRoleText(c.role);
    if (!c.text)
      EXPECT_EQ(got, nullptr) << static_cast<int>(c.role);
    else
      EXPECT_STREQ(got, c.text);
  }
  EXPECT_STREQ(dvh::PreviewButtonText(true), "Close preview");
  EXPECT_STREQ(dvh::PreviewButtonText(false), "Open preview");
}

// Fills five fields by key and leaves the others as EmptyIncidentPackage made them; those are the
// ones the preview shows as "-".
dvh::IncidentPackage Package(const std::string &description, const std::string &log) {
  dvh::IncidentPackage p = dvh::EmptyIncidentPackage();
  for (dvh::IncidentField &f : p.fields) {
    if (f.key == "description") f.value = description;
    if (f.key == "launcher_version") f.value = "0.1.4";
    if (f.key == "log_file") f.value = "run_002.log";
    if (f.key == "log_clipped") f.value = "no";
    if (f.key == "log_text") f.value = log;
  }
  return p;
}

TEST(ReportPageTexts, PreviewReadsLikeThePackage) {
  dvh::IncidentPackage with_dump = Package("It froze\nat the gate", "[boot] ok");
  with_dump.crash_dump = dvh::CrashDump{"/x/run_002.dmp", "run_002.dmp", 1572864};
  dvh::IncidentPackage odd_key = Package("abc", "l");
  odd_key.fields[0].key = "descriptioN";  // same length, other letters: a one-line field
  dvh::IncidentPackage none;
  // The crash report's part brings its own blank line in front, so with no fields the text starts
  // with a newline.
  dvh::IncidentPackage only_dump;
  only_dump.crash_dump = dvh::CrashDump{"/x/a.dmp", "a.dmp", 10};
  struct Case {
    const char *what;
    dvh::IncidentPackage package;
    std::string text;
  } cases[] = {
      {"all eight fields", Package("It froze\nat the gate", "[boot] ok\n[gate] stop"),
       "Description:\nIt froze\nat the gate\n\nLauncher version: 0.1.4\nGame build: -\nGame version: -\n"
       "Operating system: -\nSelected log: run_002.log\nLog shortened to its end: no\n\n"
       "Log after privacy filtering:\n[boot] ok\n[gate] stop\n"},
      {"an empty description keeps its label line", Package("", ""),
       "Description:\n\n\nLauncher version: 0.1.4\nGame build: -\nGame version: -\nOperating system: -\n"
       "Selected log: run_002.log\nLog shortened to its end: no\n\nLog after privacy filtering:\n\n"},
      {"a crash dump by name and size", with_dump,
       "Description:\nIt froze\nat the gate\n\nLauncher version: 0.1.4\nGame build: -\nGame version: -\n"
       "Operating system: -\nSelected log: run_002.log\nLog shortened to its end: no\n\n"
       "Log after privacy filtering:\n[boot] ok\n\nCrash report: run_002.dmp (1.5 MB, sent as a file, not "
       "shown here)\n"},
      {"no fields", none, ""},
      {"only a dump", only_dump, "\nCrash report: a.dmp (1 KB, sent as a file, not shown here)\n"},
  };
  dvh::SetLauncherLanguage("en");
  for (const Case &c : cases) EXPECT_EQ(dvh::IncidentPreviewText(c.package), c.text) << c.what;
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test: the value stands on the label's line, not below it.
  EXPECT_EQ(dvh::IncidentPreviewText(odd_key).rfind("Description: abc\n", 0), 0u)
      << dvh::IncidentPreviewText(odd_key);
  dvh::SetLauncherLanguage("pt-BR");
  const std::string pt = dvh::IncidentPreviewText(with_dump);
  // Every line of the preview keeps a label of its own in Portuguese too.
  std::set<std::string> labels;
  // Tr uses the current language, so this loop has to run before English is set again. insert
  // reports false for a label that is already in the set.
  for (const dvh::IncidentField &f : with_dump.fields)
    EXPECT_TRUE(labels.insert(dvh::Tr(std::string(f.label))).second) << f.label << " shares its label: " << pt;
  dvh::SetLauncherLanguage("en");
  EXPECT_NE(pt.find("enviado como arquivo, n\xC3\xA3o mostrado aqui"), std::string::npos) << pt;
  EXPECT_EQ(pt.find("Crash report"), std::string::npos) << pt;
}

}  // namespace
