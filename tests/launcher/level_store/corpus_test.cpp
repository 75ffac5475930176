// The corpus scan over generated trees: which candidates it finds, their order, copies, the
// counters and the reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// The folder of sample packages, named by a macro that the build must define. The tests here only
// copy from it into their own temporary folders, so one test cannot change what another scans.
const fs::path kPackages = DVH_LEVEL_PACKAGES;

// The parent folders are made first because fs::copy does not create them. With the recursive
// option one helper serves for a single archive and for a whole package folder. A target file that
// already exists makes fs::copy throw, which fails the test.
void Copy(const fs::path &from, const fs::path &to) {
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive);
}

TEST(Corpus, CandidatesOrderAndCopies) {
  zel_test::TempDir dir("dvh-corpus");
  const fs::path root = dir.path();
  // b.zip is written before A.zip but must end up as the copy: the first in the report's order is
  // the original, whatever order the files were made in.
  Copy(kPackages / "packages/island.zip", root / "b.zip");
  Copy(kPackages / "packages/island.zip", root / "A.zip");
  // The capital Z checks that the extension is matched in any case.
  Copy(kPackages / "packages/island.7z", root / "Levels/Pack.7Z");
  Copy(kPackages / "packages/island", root / "folder/island");   // the same level files, unpacked
  Copy(kPackages / "packages/texts.zip", root / "notes.7z.txt");  // passed over
  // Differs from A.zip only in case, so this tree needs a file system that tells case apart.
  Copy(kPackages / "packages/texts.zip", root / "a.zip");
  // Found by its extension alone and listed as a candidate. It fails only when it is opened, and
  // its 14 bytes are the size checked below.
  std::ofstream(root / "fake.rar") << "not an archive";
  // Neither link may add a candidate. If the scan followed them, link.zip would be one more copy
  // and linked/island/Island would repeat the folder package.
  fs::create_symlink(root / "b.zip", root / "link.zip");
  fs::create_directory_symlink(root / "folder", root / "linked");
  // A package folder hides what lies inside it.
  Copy(kPackages / "packages/texts.zip", root / "folder/island/Island/data/inner.zip");

  std::vector<std::string> progress;
  const CorpusReport report =
      ScanCorpus(root, fs::path(), CorpusLimits{}, [&](const std::string &name) { progress.push_back(name); });
  std::vector<std::string> paths, copies;
  for (const CorpusPackage &p : report.packages) {
    paths.push_back(p.path);
    copies.push_back(p.duplicate_of);
  }
  // Sorted without regard to case, so Levels comes after folder; by plain bytes it would come
  // before a.zip. Names equal but for case fall back to their bytes, which puts A.zip (65) before
  // a.zip (97).
  const std::vector<std::string> order = {"A.zip", "a.zip", "b.zip", "fake.rar", "folder/island/Island", "Levels/Pack.7Z"};
  EXPECT_EQ(paths, order);
  EXPECT_EQ(progress, order);
  // An empty text means the package is no copy. The ZIP, the 7z and the unpacked folder have
  // different bytes as files, yet all count as copies of A.zip, because the level files inside are
  // compared. Each names the first package, not the copy before it.
  EXPECT_EQ(copies, (std::vector<std::string>{"", "", "A.zip", "", "A.zip", "A.zip"}));
  // Copies and unreadable files count here too: A.zip, a.zip, b.zip, fake.rar and Pack.7Z make 5
  // archives, and with the one folder that gives the 6 candidates.
  EXPECT_EQ(report.totals.at("archives"), 5u);
  EXPECT_EQ(report.totals.at("folders"), 1u);
  EXPECT_EQ(report.totals.at("duplicates"), 3u);
  // Only the first copy of the island counts, with its one level of limited compatibility.
  const std::pair<const char *, std::uint64_t> counted[] = {
      {"packages", 1}, {"package REJECTED_UNSUPPORTED", 1}, {"levels", 1}, {"compatibility limited", 1},
      {"with_tga", 1}, {"with_dds", 0}, {"with_start_level", 0}, {"mention_ce", 1}, {"mention_krv", 0}};
  // The presence of the key is asserted first because at() throws on a missing one. It is also a
  // check of its own: with_dds, with_start_level and mention_krv must be in the totals even at 0.
  for (const auto &[name, count] : counted) {
    ASSERT_EQ(report.totals.count(name), 1u) << name;
    EXPECT_EQ(report.totals.at(name), count) << name;
  }
  for (const char *name : {"playable", "missing_resources", "use_game_resources"})
    EXPECT_EQ(report.totals.count(name), 0u) << name << ": named only when it grows";
  // The island is in the tree four times, but its scene version and actions are counted once.
  EXPECT_EQ(report.scene_versions, (std::map<std::int32_t, std::uint64_t>{{22, 1}}));
  EXPECT_EQ(report.actions, (std::map<std::int32_t, std::uint64_t>{{99, 1}, {102, 1}}));
  ASSERT_FALSE(report.categories.empty());
  EXPECT_EQ(report.categories[0].examples, std::vector<std::string>{"A.zip: Island/data/level1.scn"});
  // Index 3 is fake.rar in the order above, and index 1 further down is a.zip, which opens but
  // holds no level.
  const CorpusPackage &fake = report.packages[3];
  EXPECT_EQ(fake.analysis.source_type, "rar");
  EXPECT_EQ(fake.analysis.source_size, 14u);
  // A SHA-256 is 32 bytes, so 64 hex digits. A file that cannot be unpacked still gets its size
  // and hash.
  EXPECT_EQ(fake.analysis.source_sha256.size(), 64u);
  EXPECT_EQ(fake.analysis.result.status, kImportUnreadable);
  EXPECT_NE(fake.unread.find("extracted, it is analysed as a folder"), std::string::npos);
  EXPECT_EQ(report.packages[1].analysis.result.status, kImportNoPlayableLevel);

  const std::string text = CorpusText(report);
  // rfind from position 0 can match only at the start, so this tests how the report begins. The
  // totals are in byte order, with capitals before small letters.
  EXPECT_EQ(text.rfind("Totals\n  REJECTED_UNSUPPORTED: 1\n  archives: 5\n  compatibility limited: 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n  scene versions: 22 x1\n  actions of KRV and Dravenholt CE (levels with them): 99 x1 102 x1\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  level1.scn  REJECTED_UNSUPPORTED  scene 22  compatibility limited\n"
                      "    GRF world1.grf: Island/data/world1.grf\n"),
            std::string::npos);
  EXPECT_NE(text.find("\nb.zip  [zip, "), std::string::npos);
  EXPECT_NE(text.find("\n  the same level files as A.zip\n"), std::string::npos);
  EXPECT_NE(text.find("\nfolder/island/Island  [folder]\n"), std::string::npos);
  // The 250 bytes are the size of texts.zip itself, so rebuilding that sample with another size
  // changes this line.
  EXPECT_NE(text.find("\na.zip  [zip, 250 bytes, SHA-256 "), std::string::npos);
  EXPECT_NE(text.find("]\n  No playable level was found\n"), std::string::npos);
  const std::string json = CorpusJson(report);
  // The size is written as a JSON string, and a folder, which has no archive size, gives "0".
  EXPECT_NE(json.find("\"path\": \"folder/island/Island\",\n   \"type\": \"folder\",\n   \"bytes\": \"0\""), std::string::npos)
      << json;
}

// A package's name may hold any byte, line feeds too. The text report cleans every name as the
// terminal shows it, so each stays in its line: a tree named with the raw bytes reads exactly as
// the same tree named with the cleaned names. The JSON keeps the name itself.
TEST(Corpus, NamesOfAnyBytesStayInTheirLines) {
  // The leading digits fix the order, so both trees sort alike although their other bytes differ.
  // The literal is split after \x7f because a hex escape would otherwise take in the c and the 1.
  // The bytes c2 85 are a control character in UTF-8, and ff is never valid there.
  const struct {
    const char *package;
    std::string raw, shown;
  } names[] = {
      {"packages/island.zip", "1 line\nfeed.zip", "1 line\\nfeed.zip"},
      {"packages/island.7z", "2 return\r\x01\x7f" "c1\xc2\x85 bad\xff.7z", "2 return\\r\\x01\\x7f" "c1\\xc2\\x85 bad\\xff.7z"},
      {"packages/fan_mission_ready", "3 two\n\nlines", "3 two\\n\\nlines"},
  };
  zel_test::TempDir dir("dvh-corpus");
  for (const auto &name : names) {
    Copy(kPackages / name.package, dir.path() / "raw" / name.raw);
    Copy(kPackages / name.package, dir.path() / "shown" / name.shown);
  }
  const CorpusReport raw = ScanCorpus(dir.path() / "raw", fs::path(), CorpusLimits{}, nullptr);
  const CorpusReport shown = ScanCorpus(dir.path() / "shown", fs::path(), CorpusLimits{}, nullptr);
  ASSERT_EQ(raw.packages.size(), 3u);
  // The scan keeps the name as it is on disk; the cleaning happens when the text is made.
  EXPECT_EQ(raw.packages[0].path, names[0].raw);
  const std::string text = CorpusText(raw);
  EXPECT_EQ(text, CorpusText(shown));
  EXPECT_NE(text.find("\n1 line\\nfeed.zip  [zip, "), std::string::npos) << text;
  // A name is also printed away from its own entry: here in the line of the 7z that copies it, and
  // below as the example of a problem.
  EXPECT_NE(text.find("\n  the same level files as 1 line\\nfeed.zip\n"), std::string::npos);
  EXPECT_NE(text.find("(1 line\\nfeed.zip: Island/data/level1.scn"), std::string::npos);
  EXPECT_NE(text.find("\n2 return\\r\\x01\\x7f" "c1\\xc2\\x85 bad\\xff.7z  [7z, "), std::string::npos);
  EXPECT_NE(text.find("\n3 two\\n\\nlines/Mission  [folder]\n"), std::string::npos);
  EXPECT_NE(CorpusJson(raw).find("\"path\": \"1 line\\u000afeed.zip\""), std::string::npos);
}

// Every text of the report that comes from a package may hold a line feed or an escape byte: each
// reaches the text report cleaned, so a report holding it reads exactly as one holding the
// cleaned text.
TEST(Corpus, PackageTextsOfAnyBytesStayInTheirLines) {
  // The escape sequence would clear a terminal's screen. The cleaned form must pass through
  // unchanged, so the cleaning may not escape a backslash again, or the two reports would differ.
  const std::string raw = "a\nb\x1b[2Jc";
  const std::string shown = "a\\nb\\x1b[2Jc";
  const auto level = [](CorpusPackage &p) -> LevelScene & { return p.analysis.scenes[0]; };
  // Each row overwrites one text of the report that the lambda below builds. The setters index
  // into it without checks, so the base report must hold every package, scene, resource, world,
  // issue and problem they touch.
  const struct {
    const char *field;
    std::function<void(CorpusReport &, const std::string &)> set;
  } rows[] = {
      {"package path", [](CorpusReport &r, const std::string &t) { r.packages[0].path = t; }},
      {"mod folder", [](CorpusReport &r, const std::string &t) { r.packages[0].analysis.analysis.mod_root = t; }},
      {"start level", [](CorpusReport &r, const std::string &t) { r.packages[0].analysis.analysis.start_level = t; }},
      {"level file", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).file_name = t; }},
      {"loaded by", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).leads_to = {t}; }},
      {"resource name", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).resources[0].name = t; }},
      {"resource place", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).resources[0].place = t; }},
      {"resource why", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).resources[1].why = t; }},
      {"world file", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).worlds[0].file = t; }},
      {"issue subject", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).issues[0].subject = t; }},
      {"issue detail", [&](CorpusReport &r, const std::string &t) { level(r.packages[0]).issues[0].detail = t; }},
      {"problem signature", [](CorpusReport &r, const std::string &t) { r.problems[0].signature = t; }},
      {"problem example", [](CorpusReport &r, const std::string &t) { r.problems[0].examples = {t}; }},
      {"not analysed", [](CorpusReport &r, const std::string &t) { r.packages[1].unread = t; }},
      {"copy of", [](CorpusReport &r, const std::string &t) { r.packages[2].duplicate_of = t; }},
      {"import message", [](CorpusReport &r, const std::string &t) { r.packages[3].analysis.result.text = t; }},
  };
  // Starts from a new report on each call, so no row sees the text of another. The setter runs
  // last, over the filled fields.
  const auto report = [&](const std::function<void(CorpusReport &, const std::string &)> &set, const std::string &t) {
    CorpusReport r;
    r.problems.resize(1);
    r.problems[0].levels = 1;
    r.problems[0].examples = {"x"};
    r.packages.resize(4);
    for (CorpusPackage &p : r.packages) p.path = "p";
    r.packages[3].analysis.result.status = kImportNoPlayableLevel;
    LevelScene scene;
    scene.file_name = "level1.scn";
    // One resource has a place and the other a reason instead, so that each of these texts has a
    // row.
    scene.resources = {{"GRF", "world1.grf", "data/world1.grf", ""}, {"PID", "x.pid", "", "not needed"}};
    scene.worlds.resize(1);
    scene.worlds[0].file = "world1.grf";
    scene.issues = {{"MISSING_TEXTURES", "world1.grf", "it names textures the package lacks", kRejectedMissing}};
    r.packages[0].analysis.scenes = {scene};
    set(r, t);
    return CorpusText(r);
  };
  for (const auto &row : rows) {
    // The escape byte can be searched for directly. A stray line feed cannot, as the report has
    // its own, so the comparison with the cleaned text finds it.
    const std::string text = report(row.set, raw);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << row.field;
    EXPECT_EQ(text, report(row.set, shown)) << row.field;
  }
}

// Nests 13 folders with the same archive in each, p1.zip in d1 down to p13.zip in d13. The copies
// are listed and count towards the limit like other packages.
TEST(Corpus, DepthAndCountLimitsLeaveNotes) {
  zel_test::TempDir dir("dvh-corpus");
  fs::path deep = dir.path();
  for (int i = 1; i <= 13; ++i) {
    deep /= "d" + std::to_string(i);
    Copy(kPackages / "packages/texts.zip", deep / ("p" + std::to_string(i) + ".zip"));
  }
  CorpusLimits limits;
  limits.max_packages = 5;
  const CorpusReport report = ScanCorpus(dir.path(), fs::path(), limits, nullptr);
  // One scan must give both notes, so reaching five packages may not end the search before the
  // folder that is too deep is met.
  EXPECT_EQ(report.notes, (std::vector<std::string>{"folders too deep or too many were not searched",
                                                    "more than 5 packages: the rest is left out"}));
  EXPECT_EQ(report.packages.size(), 5u);
  const CorpusReport all = ScanCorpus(dir.path(), fs::path(), CorpusLimits{}, nullptr);
  EXPECT_EQ(all.packages.size(), 12u) << "folder level 12 is searched, 13 is not";
}

// Pins both reports in full: the headings and the JSON keys stay when there is nothing to list, so
// a reader of the JSON finds each of them.
TEST(Corpus, EmptyFolderGivesEmptyReports) {
  zel_test::TempDir dir("dvh-corpus");
  const CorpusReport report = ScanCorpus(dir.path(), fs::path(), CorpusLimits{}, nullptr);
  EXPECT_EQ(CorpusText(report),
            "Totals\n  scene versions:\n  actions of KRV and Dravenholt CE (levels with them):\n\nProblems by "
            "category\n\nThe most frequent problems\n\nPackages\n");
  EXPECT_EQ(CorpusJson(report),
            "{\n \"totals\": {},\n \"scene_versions\": {},\n \"actions\": {},\n \"notes\": [],\n \"categories\": [],\n"
            " \"problems\": [],\n \"packages\": []\n}\n");
}

TEST(Corpus, InventoryAndJoined) {
  CorpusPackage package;
  package.analysis.files = {{"a/x.scn", 1}, {"b/y.scn", 1}, {"c/Z.WTD", 1}, {"d.doc", 1}};
  // Files are counted by extension in lower case, whatever their folder: the two .scn files give
  // "scn 2" and Z.WTD gives "wtd 1". The .doc file is left out.
  EXPECT_EQ(Inventory(package), (std::vector<std::string>{"scn 2", "wtd 1"}));
  EXPECT_EQ(Joined({"a", "b", "c"}, ", "), "a, b, c");
  // An empty item is skipped together with its separator, so the result does not begin with a
  // comma.
  EXPECT_EQ(Joined({"", "b"}, ", "), "b");
  EXPECT_EQ(Joined({}, ", "), "");
}

}  // namespace
