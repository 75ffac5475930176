// The plan of a package's entries, the several-packages test, package ids, the import log's
// grouping and the cleaning of package texts for a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyze_level.h"
#include "import_log.h"
#include "package_plan.h"

using namespace dvh;

namespace {

// A reader over listed entries only; the plan never extracts.
class ListedReader : public ArchiveReader {
 public:
  // entries belongs to the base class, so it is filled in the body; a member initializer could not
  // name it.
  explicit ListedReader(std::vector<ArchiveEntry> list) { entries = std::move(list); }
  // An extraction fails at once, so a plan that tried to read contents would get an error rather
  // than data.
  ArchiveError Extract(std::size_t, const std::function<bool(const unsigned char *, std::size_t)> &) override {
    return ArchiveError::Unreadable;
  }
};

// The three flags go by position in these helpers: folder, link, and an entry that cannot be
// extracted.
ArchiveEntry File(const std::string &name, std::uint64_t size = 10) { return {name, size, false, false, false}; }
ArchiveEntry Folder(const std::string &name) { return {name, 0, true, false, false}; }
ArchiveEntry Link(const std::string &name) { return {name, 0, false, true, false}; }
ArchiveEntry Locked(const std::string &name) { return {name, 10, false, false, true}; }

struct PlanCase {
  const char *what;
  std::vector<ArchiveEntry> entries;
  bool ok;
  ImportStatus status;
  std::string text;
  // The number of files in the plan when PlanFiles returns, also after a refusal: a traversal that
  // follows one good level leaves 1.
  std::size_t planned;
};

TEST(PackagePlan, RefusesWholePackagesWithTheirStatusAndText) {
  // The letters a to p make 16 folders, so this is the deepest path still taken; "z/" in front
  // gives the seventeenth slash and refuses the package.
  const std::string deep16 = "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/x.scn";  // 16 slashes
  // Success is told by the return value: a plan that succeeds still has the status
  // kImportUnreadable. The size cases sit on the limits: 536870912 bytes is the largest entry
  // taken, and four of those make 2147483648, so one more byte in a fifth entry is too much. An
  // entry that cannot be extracted refuses the package if it would be planned (L/a.txt), but not
  // if its kind is refused anyway (L/a.exe).
  const std::vector<PlanCase> cases = {
      {"a level with a program", {File("Level/level.scn"), File("Level/level.grf"), File("Level/setup.exe")},
       true, kImportUnreadable, "", 2},
      {"traversal", {File("L/a.scn"), File("../up.txt")}, false, kImportUnsafePath, "path traversal", 1},
      {"absolute", {File("/etc/a.scn")}, false, kImportUnsafePath, "absolute path", 0},
      {"a link", {File("L/a.scn"), Link("L/b.grf")}, false, kImportUnsafePath, "L/b.grf", 1},
      {"a link to a folder", {Link("L"), File("L/a.scn")}, false, kImportUnsafePath, "L", 0},
      {"16 slashes", {File(deep16)}, true, kImportUnreadable, "", 1},
      {"17 slashes", {File("z/" + deep16)}, false, kImportUnsafePath, "z/" + deep16, 0},
      {"names clashing by case", {File("Maps/a.scn"), File("maps/A.SCN")}, false, kImportUnsafePath, "maps/A.SCN", 1},
      {"a file beside a folder", {File("data"), File("Data/x.scn")}, false, kImportUnsafePath, "data", 1},
      {"a folder entry beside a file", {File("x.scn"), File("maps"), Folder("Maps")}, false, kImportUnsafePath,
       "maps", 1},
      {"an entry that cannot be extracted", {File("L/a.scn"), Locked("L/a.txt")}, false, kImportUnsupportedArchive,
       "L/a.txt", 1},
      {"a refused entry that cannot be extracted", {File("L/a.scn"), Locked("L/a.exe")}, true, kImportUnreadable,
       "", 1},
      {"one entry too large", {File("L/a.scn", 536870913)}, false, kImportTooLarge, "L/a.scn", 0},
      {"all entries too large",
       {File("a.scn", 536870912), File("b.grf", 536870912), File("c.grf", 536870912), File("d.grf", 536870912),
        File("e.grf", 1)},
       false, kImportTooLarge, "e.grf", 4},
      {"texts only", {File("readme.txt"), File("shot.png")}, false, kImportNoPlayableLevel, "", 2},
      {"empty", {}, false, kImportNoPlayableLevel, "", 0},
      {"a generated name is never planned", {File("manifest.json"), File(".runtime/a.scn")}, false,
       kImportNoPlayableLevel, "", 0},
  };
  for (const PlanCase &c : cases) {
    ListedReader reader(c.entries);
    std::vector<PlannedFile> planned;
    ImportResult result;
    EXPECT_EQ(PlanFiles(reader, ArchiveLimits{}, planned, result), c.ok) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    // The text names the offending entry in most refusals, and stays empty when the package just
    // holds no level.
    EXPECT_EQ(result.text, c.text) << c.what;
    EXPECT_EQ(planned.size(), c.planned) << c.what;
  }
}

TEST(PackagePlan, RefusedFilesCarryTheirReasonAndAreListedUpTo512) {
  std::vector<ArchiveEntry> entries = {File("L/level.scn"),   File("L/setup.exe"),    File("L/run.bat"),
                                       File("L/SaveGame.001"), File("L/savegame.txt"), File("readme"),
                                       File("notes"),          File("manifest.json"),  File("sub/manifest.json"),
                                       File(".runtime/listing.txt")};
  ListedReader reader(entries);
  std::vector<PlannedFile> planned;
  ImportResult result;
  ASSERT_TRUE(PlanFiles(reader, ArchiveLimits{}, planned, result));
  std::vector<std::string> names;
  for (const PlannedFile &file : planned) names.push_back(file.name);
  // A .txt file is kept even when it is called savegame, and "readme" passes without an extension
  // while "notes" does not.
  EXPECT_EQ(names, (std::vector<std::string>{"L/level.scn", "L/savegame.txt", "readme"}));
  // The launcher's own names are matched from the top of the package: manifest.json there is a
  // generated name, while sub/manifest.json is refused as an ordinary unknown file. RefusedNames
  // joins name and reason with " - ".
  EXPECT_EQ(RefusedNames(result.refused_files),
            (std::vector<std::string>{"L/setup.exe - a program or library", "L/run.bat - a script or shortcut",
                                      "L/SaveGame.001 - a saved game", "notes - not level data, a text or a picture",
                                      "manifest.json - a name this launcher generates",
                                      "sub/manifest.json - not level data, a text or a picture",
                                      ".runtime/listing.txt - a name this launcher generates"}));
  // Programs and scripts are marked dangerous, a saved game is not. ImportLog lists the dangerous
  // ones as rejected and the others as ignored.
  EXPECT_TRUE(result.refused_files[0].dangerous);
  EXPECT_TRUE(result.refused_files[1].dangerous);
  EXPECT_FALSE(result.refused_files[2].dangerous);

  // The one level keeps the package playable, so the 600 refused files alone do not make the plan
  // fail.
  std::vector<ArchiveEntry> junk = {File("L/level.scn")};
  for (int i = 0; i < 600; ++i) junk.push_back(File("junk/f" + std::to_string(i) + ".bin"));
  ListedReader many(junk);
  ImportResult more;
  // The vector still holds the first plan, so it is emptied before it is used again.
  planned.clear();
  EXPECT_TRUE(PlanFiles(many, ArchiveLimits{}, planned, more));
  // The counter goes on past the end of the list: 600 files are counted, 512 are kept with name
  // and reason.
  EXPECT_EQ(more.refused, 600u);
  EXPECT_EQ(more.refused_files.size(), 512u);
}

TEST(PackagePlan, SeveralPackagesSideBySide) {
  const struct {
    std::vector<ArchiveEntry> entries;
    bool several;
  } cases[] = {
      {{File("A/a.scn"), File("B/b.scn")}, true},
      {{File("A/a.scn"), File("B.zip")}, true},
      {{File("A/a.scn"), File("a2.scn")}, false},
      {{File("A/a.scn")}, false},
      {{File("A/a.scn"), File("A/b.scn")}, false},
  };
  // Two top folders with a level each count as several packages, and so does a level folder beside
  // an archive. A level in the root beside the folder, or two levels in one folder, is still a
  // single package.
  for (const auto &c : cases) {
    ListedReader reader(c.entries);
    std::vector<PlannedFile> planned;
    ImportResult result;
    PlanFiles(reader, ArchiveLimits{}, planned, result);
    // The first and last entry are printed because the cases have no names of their own.
    EXPECT_EQ(HoldsSeveralPackages(planned, reader), c.several) << c.entries[0].name << " " << c.entries.back().name;
  }
}

TEST(PackagePlan, RefusedScriptsAreNoted) {
  const struct {
    std::vector<std::string> names;
    bool noted;
  } cases[] = {
      {{"scripts/foo.nut - not level data, a text or a picture"}, true},
      {{"scripts/foo.nut"}, true},
      {{"a.exe - a program or library", "b.txt - x"}, false},
  };
  // The names come with or without a reason behind them, and a .nut script must be noted in both
  // forms; a refused program or text is not a script.
  for (const auto &c : cases) {
    PackageAnalysis analysis;
    NoteRefused(analysis, c.names);
    EXPECT_EQ(analysis.scripts_refused, c.noted) << c.names[0];
  }
}

TEST(PackagePlan, PackageIds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Island", "Island"},
      {"  --My Level (v2)", "My Level _v2_"},
      {"caf\xc3\xa9", "caf__"},
      {"...", "level"},
      {"", "level"},
      {"Level. . ", "Level"},
      {std::string(50, 'a'), std::string(44, 'a')},
      {"con", "level"},
  };
  // Leading spaces and dashes and trailing dots and spaces are dropped, and a name is cut to 44
  // characters. Replacement works on bytes, so the two UTF-8 bytes of an accented letter become
  // two underscores. A name with nothing left, or one that Windows reserves such as "con", becomes
  // "level".
  for (const auto &[name, id] : cases) EXPECT_EQ(PackageId(name), id) << name;
}

TEST(ImportLog, GroupsAndFoldersAreCutAsPeopleReadThem) {
  ImportRecord record;
  record.source_type = "zip";
  record.source_name = "pack.zip";
  record.source_size = 120;
  record.status = kImportNoPlayableLevel;
  for (int i = 0; i < 401; ++i) record.accepted.push_back("maps/m" + std::to_string(i) + ".scn");
  for (int i = 0; i < 7; ++i) record.refused.push_back({"junk/f" + std::to_string(i), "not level data", false});
  record.refused.push_back({"tool.exe", "a program or library", true});
  const std::vector<std::string> log = ImportLog(record);
  ASSERT_GE(log.size(), 8u);
  EXPECT_EQ(log[0], "custom level import source: zip \"pack.zip\", 120 bytes");
  EXPECT_EQ(log[1], "files found: 0, accepted: 401, ignored: 7, rejected: 1");
  EXPECT_EQ(log[2], "SCN (401):");
  EXPECT_EQ(log[403], "  ... and 1 more");
  EXPECT_EQ(log[404], "Ignored (1):");
  EXPECT_EQ(log[405], "  junk/ (7 files) - not level data");
  EXPECT_EQ(log[406], "Rejected (1):");
  EXPECT_EQ(log[407], "  tool.exe - a program or library");
  EXPECT_EQ(log.back(), "rejected, No playable level was found; levels ready 0, limited 0, invalid 0");
}

TEST(TerminalText, ControlsAndBadBytesAreShownEscaped) {
  // The text as a whole keeps its line feeds; one line (a name inside a line) does not.
  const struct {
    // The text given, its form as a whole text, and its form as one line, where a line feed
    // becomes \n too.
    std::string in, out, one_line;
  } cases[] = {
      {"plain\n", "plain\n", "plain\\n"},
      {"bell\x07 esc\x1b[31m", "bell\\x07 esc\\x1b[31m", "bell\\x07 esc\\x1b[31m"},
      {"tab\there\r\n", "tab\\there\\r\n", "tab\\there\\r\\n"},
      {"two\nlines\n\nthree", "two\nlines\n\nthree", "two\\nlines\\n\\nthree"},
      {"\n", "\n", "\\n"},
      {"", "", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff end", "bad\\xff end", "bad\\xff end"},
      {"cut\xc3", "cut\\xc3", "cut\\xc3"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b", "c1\\xc2\\x9b"},
      {"D:\\t.txt", "D:\\t.txt", "D:\\t.txt"},
      {std::string("nul\0end\n", 8), "nul\\x00end\n", "nul\\x00end\\n"},
  };
  // Valid UTF-8 passes, while a stray or cut-off byte is shown as \x and its value. The pair c2 9b
  // is valid UTF-8 but encodes a control that terminals may take as the start of a command, so
  // both bytes are escaped. A backslash is not doubled, so the result cannot be turned back into
  // the original text. The NUL case gives its length, 8, because a plain literal would end at the
  // NUL.
  for (const auto &c : cases) {
    EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
    EXPECT_EQ(TerminalText(c.in, true), c.one_line) << c.in;
  }
}

}  // namespace
