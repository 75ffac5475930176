// The installer's failures as the launcher shows them in Brazilian Portuguese: every sentence
// reads whole in Portuguese around the paths, labels and counts it names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "dvh_game_version.h"
#include "edition_fixture.h"
#include "install_disc.h"
#include "install_folders.h"
#include "launcher_text.h"

namespace dvh {
namespace {

using test::Editions;
using test::Fixture;
using test::ScratchFolder;

// Words of the installer's English that no Portuguese text of it holds.
const std::set<std::string> kEnglishWords = {
    "the",       "these",    "this",       "that",     "file",       "files",    "folder",     "folders",
    "found",     "were",     "was",        "cannot",   "not",        "image",    "disc",       "opened",
    "read",      "with",     "from",       "of",       "is",         "are",      "in",         "an",
    "and",       "lies",     "outside",    "holds",    "hold",       "damaged",  "cabinet",    "directory",
    "record",    "too",      "many",       "lists",    "create",     "write",    "finish",     "copy",
    "copied",    "full",     "size",       "another",  "has",        "its",      "named",      "denied",
    "permission", "such",    "build",      "without",  "all",        "disk",     "table",      "version",
    "installed", "truncated", "chosen",    "changed",  "nothing",    "again",    "import",     "differ",
    "pressed",   "or",       "first",      "identical", "repair",    "them",     "they",       "known",
    "unsupported", "fingerprints", "log",  "carries",  "value",      "for",      "so",         "verified",
    "executable", "string",  "resources",  "readable", "source",     "path",     "names",      "close",
    "anything",  "using",    "needed",     "free",     "large",      "expected", "lacks",      "made",
    "game",      "missing",  "there",      "other",    "contents",   "patched",  "modified",   "add",
    "complete",  "retail",   "itself",     "cancelled", "guest",     "text",     "into",       "place",
    "new",       "previous", "levels",     "symbolic", "device",   "regular",    "error",
    "moved",     "could",    "be",
};

// Failures that the fixtures do not produce, composed as the installer composes them.
const char *const kComposed[] = {
    "the file size cannot be read",
    "cannot create data/x.bin in the installation folder",
    "cannot write data/x.bin (disk full?)",
    "cannot finish data/x.bin",
    "cannot read data/x.bin from the image",
    "cannot read /p/x.exe: Permission denied",
    "cannot read /p/x.exe: the file is too large",
    "cannot read /p/x.exe: is a folder",
    "cannot read /p/x.exe: is a character device",
    "cannot read /p/x.exe: is a block device",
    "cannot read /p/x.exe: is a socket",
    "cannot read /p/x.exe: is not a regular file",
    "cannot read /p/x.exe: Too many levels of symbolic links",
    "cannot read /p/x.exe: Input/output error",
    "cannot copy /p/x.bin",
    "cannot create /p/v.install-temp",
    "1024 MB needed, 12 MB free",
    "the install table names a path outside the version folder: ../x",
    "no source for data/x.bin",
    "the new installation could not be moved into place",
    "the new installation could not be moved into place; the previous installation is in /p/v.install-backup",
    "the version folder is in use (close anything using /p/v)",
    "x.bin in the cabinet is damaged",
    "x.bin in the cabinet has 3 bytes, expected 4",
    "the cabinet's file table is damaged",
    "the cabinet's folder names are damaged",
    "the executable has no string resources",
    "the file has no readable resources",
    "Lbl: this build carries no SHA-256 value for data/x.bin, so the installed copy cannot be verified",
    "data/x.bin is damaged (its SHA-256 differs)",
    "missing data/x.bin",
    "data/x.bin has 3 bytes, expected 4",
    "no guest image in /p/v",
    "data/x.bin changed while they were copied. Nothing was installed; import the folder again",
    "cancelled",
};

// The fixture sets Portuguese before a test body runs and gathers the data that may stand
// untranslated in a message. A test collects the English text of failed runs, translates it and
// passes the result to EnglishLeft, which takes out that data and returns the installer's English
// words still found. A word missing from kEnglishWords goes unnoticed, so new English wording in
// the installer needs its words added there.
class InstallTextPortuguese : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values the messages carry untranslated: the places of the run and the editions' data.
    for (const std::filesystem::path &place : {Fixture(""), root.path(), work.path()}) values.push_back(place.string());
    for (const GameProfile &profile : editions.profiles()) {
      values.push_back(profile.version->label);
      for (const Disc &disc : profile.discs) values.push_back(disc.description);
      for (const InstallFile &row : profile.install_table) {
        // A row may have no source, and a std::string cannot be built from a null pointer, so such
        // a row adds only its target.
        if (row.source) values.push_back(row.source);
        values.push_back(row.target);
      }
    }
    // Longest first, because EnglishLeft removes the values in this order. With "ab" ahead of
    // "abc", the text "abc" would lose only "ab" and leave a stray "c" to be read as a word of its
    // own.
    std::sort(values.begin(), values.end(), [](const std::string &a, const std::string &b) {
      return a.size() > b.size();
    });
    SetLauncherLanguage("pt-BR");
  }
  // The language outlives the fixture, so it goes back to English for whatever test runs next in
  // the same process.
  void TearDown() override { SetLauncherLanguage("en"); }

  // Keeps a message only when the numeric status is above 1, so it depends on the order of the
  // InstallStatus enumerators. A result with status 0 or 1 is dropped without a failure; the count
  // check in the test notices when too few messages remain.
  void Failed(const InstallResult &r, const std::string &where) {
    if (static_cast<int>(r.status) > 1) messages.push_back({r.message, where});
  }

  // The English words left in the Portuguese text, with the values and the quoted volume
  // labels taken out first.
  std::vector<std::string> EnglishLeft(std::string text) const {
    // The search starts over from the front after each replacement, until the value is gone. The
    // empty check has to come before the find: an empty value is found at position 0 every time
    // and the loop would not end. The space put in keeps the words on either side from running
    // together.
    for (const std::string &value : values)
      for (size_t at; !value.empty() && (at = text.find(value)) != std::string::npos;)
        text.replace(at, value.size(), " ");
    // The quotes go together with what they enclose: in `disc "SYN_UK_1" is` the quotes stand at 5
    // and 14, so 14 - 5 + 1 = 10 characters are erased. A quote that is never closed takes the
    // rest of the text with it.
    for (size_t open; (open = text.find('"')) != std::string::npos;) {
      const size_t close = text.find('"', open + 1);
      text.erase(open, close == std::string::npos ? std::string::npos : close - open + 1);
    }
    std::vector<std::string> left;
    std::string word;
    // The loop runs one step past the end and sees a space there, so a word that ends the text is
    // checked like the others.
    for (size_t i = 0; i <= text.size(); ++i) {
      const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
      // Bytes from 0x80 up count as letters, which keeps accented UTF-8 words in one piece.
      // Otherwise "início" would split into "in" and "cio", and "in" would be reported as English.
      // The unsigned char matters as well, since std::isalpha is undefined for negative values.
      if (std::isalpha(c) || c >= 0x80) {
        word.push_back(static_cast<char>(std::tolower(c)));
        continue;
      }
      // Two separators in a row give an empty word, which is not in the set, so it needs no check
      // of its own.
      if (kEnglishWords.count(word)) left.push_back(word);
      word.clear();
    }
    return left;
  }

  Editions editions;
  // root is the folder that runs install into; work holds the inputs a test makes for itself.
  // Keeping them apart means that a run's output never becomes part of a later run's source.
  ScratchFolder root, work;
  std::vector<std::string> values;
  std::vector<std::pair<std::string, std::string>> messages;  // the text and how it came
};

TEST_F(InstallTextPortuguese, InstallerFailuresReadWhole) {
  InstallHooks hooks;
  // The disc road over every fixture image, a text file, a pipe, a folder and a missing path.
  for (const char *dir : {"iso", "hostile"})
    for (const auto &entry : std::filesystem::directory_iterator(Fixture(dir))) {
      // A new target for each image, so that what one run leaves behind cannot change the message
      // of the next.
      ScratchFolder fresh;
      Failed(InstallFromIso(entry.path(), fresh.path(), hooks, editions.profiles()), entry.path().string());
    }
  const std::filesystem::path fifo = work.path() / "pipe.iso";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(work.path() / "folder.iso");
  {
    // Opening a pipe that has no writer can block for good, so the watchdog turns a hang into a
    // failure. The braces end its life before the folder runs begin.
    const test::Watchdog watchdog("installing from a named pipe", 20);
    for (const std::filesystem::path &image :
         {Fixture("pe/text.txt"), fifo, work.path() / "folder.iso", work.path() / "absent.iso"})
      Failed(InstallFromIso(image, root.path(), hooks, editions.profiles()), image.string());
  }
  // The folder road: nothing chosen, not a folder, no game files, an unknown build, an
  // incomplete set and a file changed while it was copied.
  const std::filesystem::path empty = work.path() / "empty", other = work.path() / "other",
                              incomplete = work.path() / "incomplete", changing = work.path() / "changing";
  std::filesystem::create_directories(empty);
  test::WriteFile(other / "data" / "be.scn", {'x'});
  // This set and the one below start as full copies of the English disc. The first loses a file
  // before its run; the second is still whole when its run starts and is altered only by the hook.
  std::filesystem::copy(Fixture("disc/en"), incomplete, std::filesystem::copy_options::recursive);
  std::filesystem::remove(incomplete / "Readme.txt");
  std::filesystem::copy(Fixture("disc/en"), changing, std::filesystem::copy_options::recursive);
  for (const std::vector<std::filesystem::path> &folders : std::vector<std::vector<std::filesystem::path>>{
           {}, {work.path() / "absent"}, {empty}, {other}, {incomplete}})
    Failed(InstallFromFolders(folders, root.path(), hooks, editions.profiles()), "folders");
  InstallHooks changer;
  changer.stage = [&](const char *s) {
    // The hook compares the stage text exactly. It overwrites Readme.txt only once the run
    // announces its copy, so the change comes after the folder was accepted; written any earlier,
    // it would just make another unsuitable folder.
    if (std::string(s) == "Copying the game files...") test::WriteFile(changing / "Readme.txt", {'c', 'h'});
  };
  Failed(InstallFromFolders({changing}, root.path(), changer, editions.profiles()), "changed folder");
  // Counted before the composed texts are added, so only real runs reach the 30. Without this
  // check the test could pass on hardly any real messages.
  ASSERT_GE(messages.size(), 30u) << "the fixtures no longer fail as they did";
  for (const char *text : kComposed) messages.push_back({text, "composed"});

  std::set<std::string> seen;
  for (const auto &[english, where] : messages) {
    // Many images fail with the same words. Each distinct English text is checked once, and a
    // failure names the first run that gave it.
    if (!seen.insert(english).second) continue;
    const std::string portuguese = TrMessage(english);
    const std::vector<std::string> left = EnglishLeft(portuguese);
    std::string words;
    for (const std::string &w : left) words += " " + w;
    EXPECT_TRUE(left.empty()) << where << "\n  English:    " << english << "\n  Portuguese: " << portuguese
                              << "\n  English words left:" << words;
    // EnglishLeft cannot catch this one, because "pasta" is not among the English words; it needs
    // a search of its own.
    EXPECT_EQ(portuguese.find("(pasta)"), std::string::npos) << portuguese;
  }
}

// A message that names a version names it as the Play page does, in either language: the
// synthetic English edition under each real version's record, installed from a disc short of a
// file and from a folder short of one.
TEST_F(InstallTextPortuguese, TheVersionAMessageNamesReadsAsThePlayPageNamesIt) {
  const std::filesystem::path incomplete = work.path() / "incomplete";
  std::filesystem::copy(Fixture("disc/en"), incomplete, std::filesystem::copy_options::recursive);
  std::filesystem::remove(incomplete / "Readme.txt");
  for (const dvh_game_version_t &version : dvh_game_versions) {
    // A fresh copy for each version: only the first profile's version pointer is swapped, and the
    // fixture's own profiles stay as they were for the next round.
    std::vector<GameProfile> profiles(editions.profiles().begin(), editions.profiles().end());
    profiles[0].version = &version;
    InstallHooks hooks;
    const InstallResult results[] = {InstallFromIso(Fixture("iso/en_nodata.iso"), root.path(), hooks, profiles),
                                     InstallFromFolders({incomplete}, root.path(), hooks, profiles)};
    for (const InstallResult &r : results) {
      // The message has to carry the English label whatever language is set: the first round's
      // installs run under Portuguese from SetUp, later ones under English from the end of this
      // loop.
      ASSERT_NE(r.message.find(version.label), std::string::npos) << r.message;
      SetLauncherLanguage("pt-BR");
      const std::string portuguese = TrInstallMessage(r.message);
      // Both checks are needed. The first wants the translated label present, the second wants the
      // English one gone, so a label whose translation still contains its English form fails.
      EXPECT_NE(portuguese.find(Tr(version.label)), std::string::npos) << portuguese;
      EXPECT_EQ(portuguese.find(version.label), std::string::npos) << "the English label is left: " << portuguese;
      EXPECT_TRUE(EnglishLeft(portuguese).empty()) << portuguese;
      SetLauncherLanguage("en");
      // In English the translation must hand the message back unchanged.
      EXPECT_EQ(TrInstallMessage(r.message), r.message);
    }
  }
}

}  // namespace
}  // namespace dvh
