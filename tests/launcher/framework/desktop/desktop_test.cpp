#include "desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_program.h"
#include "files.h"
#include "translate.h"

using fake::Join;

namespace {

const std::vector<zel::FileFilter> kLevelFilter = {
    {"Level packages (*.zip, *.7z, *.rar)", "*.zip;*.7z;*.rar"}};

// Openers are detached: wait (bounded) until the stand-in has written its record.
bool WaitUntilRan(const fake::Bin &bin, const std::string &name) {
  // 500 rounds of 10 ms give a slow machine about five seconds before the wait gives up.
  for (int i = 0; i < 500; ++i) {
    // The script's shell creates the record by redirection before it writes to it, so a file that
    // exists may still be empty. A program run without arguments would never satisfy this.
    if (bin.Ran(name) && !bin.ArgsOf(name).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

const char *Shout(const char *text) {
  // Static, because the caller keeps using the returned pointer after this function has ended.
  static const std::string all = "TODOS OS ARQUIVOS";
  return std::string(text) == "All files" ? all.c_str() : text;
}

}  // namespace

TEST(ZelDesktopPickers, ZenityGetsExactArgumentsAndItsAnswer) {
  fake::Bin bin;
  // The doubled backslash leaves "\n" in the script's printf format, so the program prints a real
  // line end, which the picker must strip.
  bin.Add("zenity", "/home/u/level.zip\\n", 0);
  bin.Add("kdialog", "/wrong\\n", 0);
  bin.UseOnly();
  EXPECT_EQ(zel::BrowseForFile("Pick", kLevelFilter), "/home/u/level.zip");
  EXPECT_EQ(Join(bin.ArgsOf("zenity")),
            "[--file-selection][--title=Pick]"
            "[--file-filter=Level packages (*.zip, *.7z, *.rar) | *.zip *.7z *.rar]"
            "[--file-filter=All files | *]");
  EXPECT_FALSE(bin.Ran("kdialog"));
}

TEST(ZelDesktopPickers, HostileTextsStayArguments) {
  fake::Bin bin;
  bin.Add("zenity", "", 1);
  bin.UseOnly();
  // Quotes, substitutions, a separator and a pipe: had a shell read the title, it would not arrive
  // unchanged in the record.
  const std::string title = "it's \"$(touch pwned)\" `id`; rm -rf ~ | $HOME";
  EXPECT_EQ(zel::BrowseForFolder(title), "");
  EXPECT_EQ(Join(bin.ArgsOf("zenity")), "[--file-selection][--directory][--title=" + title + "]");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ZelDesktopPickers, CancelInZenityDoesNotTryKdialog) {
  fake::Bin bin;
  // Exit code 1 is the user's cancel. It counts as an answer, so a second dialog must not follow.
  bin.Add("zenity", "", 1);
  bin.Add("kdialog", "/wrong\\n", 0);
  bin.UseOnly();
  EXPECT_EQ(zel::BrowseForFile("Pick", kLevelFilter), "");
  EXPECT_TRUE(bin.Ran("zenity"));
  EXPECT_FALSE(bin.Ran("kdialog"));
}

TEST(ZelDesktopPickers, KdialogWhenZenityIsMissingOrBroken) {
  struct Case {
    bool zenity_present;
    int zenity_code;
  };
  // In the last two cases zenity prints "/wrong" and then fails, so the text of a failed program
  // has to be dropped before kdialog is asked.
  for (Case c : {Case{false, 0}, Case{true, 2}, Case{true, 127}}) {
    fake::Bin bin;
    if (c.zenity_present) bin.Add("zenity", "/wrong\\n", c.zenity_code);
    bin.Add("kdialog", "/data/disc.iso\\n", 0);
    bin.UseOnly();
    EXPECT_EQ(zel::BrowseForFile("Pick", {}), "/data/disc.iso") << "zenity code " << c.zenity_code;
    EXPECT_EQ(Join(bin.ArgsOf("kdialog")), "[--title][Pick][--getopenfilename][.][*]") << "no filters give *";
  }
  fake::Bin bin;
  bin.Add("kdialog", "/a\\n", 0);
  bin.UseOnly();
  // kdialog gets one pattern list, so the patterns of both filters are merged and their semicolons
  // become spaces.
  zel::BrowseForFile("T", {{"A", "*.zip;*.7z"}, {"B", "*.iso"}});
  EXPECT_EQ(Join(bin.ArgsOf("kdialog")), "[--title][T][--getopenfilename][.][*.zip *.7z *.iso]");
  // The script truncates its record at each run, so the arguments below are this call's alone.
  zel::BrowseForFolder("Where");
  EXPECT_EQ(Join(bin.ArgsOf("kdialog")), "[--title][Where][--getexistingdirectory][.]");
}

TEST(ZelDesktopPickers, NeitherProgramGivesEmpty) {
  fake::Bin bin;
  bin.UseOnly();
  EXPECT_EQ(zel::BrowseForFile("Pick", kLevelFilter), "");
  EXPECT_EQ(zel::BrowseForFolder("Pick"), "");
}

TEST(ZelDesktopPickers, AnswerIsReadWholeAndRefusedRatherThanCut) {
  // The slash and kMaxPickerAnswer - 1 letters make exactly the longest accepted answer; the row
  // with one more "x" is refused.
  const std::string long_path = "/" + std::string(zel::kMaxPickerAnswer - 1, 'p');
  struct Case {
    std::string printed;  // printf format
    std::string expected;
  };
  const Case cases[] = {
      {"/a b/c.zip\\r\\n", "/a b/c.zip"},
      {"/no/newline", "/no/newline"},
      {"/two\\n/lines\\n", ""},
      {"/inner\\rcr\\n", ""},
      {"\\n", ""},
      {long_path + "\\n", long_path},
      {long_path + "x\\n", ""},
      {"/trailing/blank \\n", "/trailing/blank "},
  };
  for (const Case &c : cases) {
    fake::Bin bin;
    bin.Add("zenity", c.printed, 0);
    bin.UseOnly();
    std::string got = zel::BrowseForFolder("T");
    EXPECT_EQ(got, c.expected) << "printed " << c.printed.substr(0, 40) << " (" << got.size() << " bytes)";
  }
  // Output much larger than any pipe buffer: the program must not block and nothing is cut.
  fake::Bin bin;
  std::string huge(200000, 'x');
  bin.Add("zenity", "/" + huge + "\\n", 0);
  bin.UseOnly();
  EXPECT_EQ(zel::BrowseForFolder("T"), "");
}

TEST(ZelDesktopPickers, AllFilesEntryIsTranslated) {
  fake::Bin bin;
  bin.Add("zenity", "", 1);
  bin.UseOnly();
  zel::SetTranslator(&Shout);
  zel::BrowseForFile("Pick", {});
  zel::SetTranslator(nullptr);
  EXPECT_EQ(Join(bin.ArgsOf("zenity")),
            "[--file-selection][--title=Pick][--file-filter=TODOS OS ARQUIVOS | *]");
}

TEST(ZelDesktopOpeners, UrlAndFolderReachXdgOpenAsOneArgument) {
  {
    fake::Bin bin;
    bin.Add("xdg-open", "", 0);
    bin.UseOnly();
    const std::string url = "https://example.invalid/a?b=1&c='2' $(id)";
    zel::OpenUrl(url);
    ASSERT_TRUE(WaitUntilRan(bin, "xdg-open"));
    EXPECT_EQ(Join(bin.ArgsOf("xdg-open")), "[" + url + "]");
  }
  {
    fake::Bin bin;
    bin.Add("xdg-open", "", 0);
    bin.UseOnly();
    std::filesystem::path file = bin.dir() / "some file.txt";
    // The unnamed stream closes at the end of this statement, so the file exists before the opener
    // looks at it.
    std::ofstream(file) << "x";
    zel::OpenInFileManager(file.string());
    ASSERT_TRUE(WaitUntilRan(bin, "xdg-open"));
    EXPECT_EQ(Join(bin.ArgsOf("xdg-open")), "[" + bin.dir().string() + "]") << "a file opens its folder";
  }
  {
    fake::Bin bin;
    bin.Add("xdg-open", "", 0);
    bin.UseOnly();
    zel::OpenInFileManager("/no/such/place");
    ASSERT_TRUE(WaitUntilRan(bin, "xdg-open"));
    EXPECT_EQ(Join(bin.ArgsOf("xdg-open")), "[/no/such/place]") << "a missing path passes unchanged";
  }
}

TEST(ZelDesktopOpeners, OptionLikeTextsAreNotPassedAsOptions) {
  fake::Bin bin;
  bin.Add("xdg-open", "", 0);
  bin.UseOnly();
  // The record must show the second call's path made absolute: it then starts with "/" and cannot
  // be taken for an option.
  zel::OpenUrl("--help");
  zel::OpenInFileManager("--manual");
  ASSERT_TRUE(WaitUntilRan(bin, "xdg-open"));
  EXPECT_EQ(Join(bin.ArgsOf("xdg-open")), "[" + zel::AbsolutePath("--manual") + "]");
}

TEST(ZelDesktop, TranslateAndShift) {
  const char *text = "Play";
  // On char pointers EXPECT_EQ compares the addresses, not the text.
  EXPECT_EQ(zel::Translate(text), text) << "no translator: the same pointer";
  EXPECT_EQ(zel::Translate(nullptr), nullptr);
  zel::SetTranslator(&Shout);
  EXPECT_STREQ(zel::Translate("All files"), "TODOS OS ARQUIVOS");
  // Shout builds a std::string from its argument, so a null must be returned before the translator
  // is called.
  EXPECT_EQ(zel::Translate(nullptr), nullptr);
  zel::SetTranslator(nullptr);
  EXPECT_FALSE(zel::ShiftHeld());
}
