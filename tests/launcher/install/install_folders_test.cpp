/*
 * Exercises installation from chosen folders: the edition is identified by its files, then copied
 * under versions in a scratch game folder. Some tests call IdentifyFolders alone and inspect the
 * plan it returns; others run InstallFromFolders and check status, message and the files on disk.
 * Hooks reach into a run: the stage hook receives the stage's text and lets a test alter a source
 * between identification and copy, while the progress hook answers whether to go on. Sources
 * changed by the fixture's tests live in a scratch folder apart from the game folder, so an empty
 * game folder speaks for the installer alone.
 */
#include "install_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "dvh_hash_blocks.h"
#include "edition_fixture.h"
#include "install_disc.h"
#include "install_runs.h"
#include "launcher_text.h"

namespace dvh {
namespace {

using test::Editions;
using test::Fixture;
using test::ScratchFolder;

using test::Describe;

// GoogleTest builds a new fixture object for each test, so the scratch folders and the collected
// log lines start fresh and no test depends on another's installation.
class FolderInstall : public ::testing::Test {
 protected:
  // Sets only the log and reinstall hooks; a test that needs stage or progress calls
  // InstallFromFolders itself. Log lines pile up in lines across the calls of one test, so a
  // search there may also meet an earlier call's output.
  InstallResult Install(const std::vector<std::filesystem::path> &folders, bool reinstall = false) {
    InstallHooks hooks;
    hooks.log = [this](const std::string &l) { lines.push_back(l); };
    hooks.reinstall = reinstall;
    return InstallFromFolders(folders, root.path(), hooks, editions.profiles());
  }
  // A copy of a fixture disc folder that a test may change.
  std::filesystem::path CopyDisc(const char *name) {
    // The copy goes to work, never to root: a source inside the version folder would be refused,
    // and root has to stay empty for the tests that check it.
    const auto to = work.path() / name;
    std::filesystem::copy(Fixture(std::string("disc/") + name), to, std::filesystem::copy_options::recursive);
    return to;
  }
  // Only builds the path. It neither creates the folder nor tells whether the edition is
  // installed.
  std::filesystem::path Version(const char *id) { return root.path() / "versions" / id; }

  Editions editions;
  // root is the game folder that receives versions; work holds the altered sources.
  ScratchFolder root, work;
  std::vector<std::string> lines;
};

TEST_F(FolderInstall, InstallsFromADiscFolder) {
  const InstallResult r = Install({Fixture("disc/en")});
  // ASSERT rather than EXPECT: after a failed installation the digests below would only add noise
  // about files that were not installed.
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  // \xC2\xB7 is the middle dot in UTF-8, written as bytes so that the expected text does not
  // depend on the compiler's source encoding.
  EXPECT_EQ(r.message, "Synthetic English \xC2\xB7 Build 1, from 1 folder");
  for (const InstallFile &row : editions.at(0).install_table)
    EXPECT_EQ(Sha256File(Version("syn-en") / row.target), row.sha256) << row.target;
  // Guards lines[0] below, which is undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "game folder " + Fixture("disc/en").string());
}

// Cancel is seen by every read before the copy: the walk, the digests of the files it finds
// (an executable of several steps among them) and the cabinet read whole. Stopped at any of
// its questions, the installation ends there.
TEST_F(FolderInstall, CancelEndsTheReadsBeforeTheCopy) {
  const std::filesystem::path disc = CopyDisc("ru");
  // 5u << 20 is 5242880 bytes, large enough that one digest takes several steps.
  std::vector<uint8_t> big(5u << 20);
  // i * 7 alone repeats every 256 bytes; adding i >> 16 shifts the pattern by one in each further
  // 64 KiB. Byte 0 is 0 and byte 65536 is 1, so blocks at different offsets do not look alike.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
  test::WriteFile(disc / "tools" / "other.exe", big);
  const std::filesystem::path aside = work.path() / "other.exe";
  // Kept as a callable because the helpers below start the same installation many times over, each
  // time with hooks of their own.
  const test::InstallRun run = [&](const InstallHooks &hooks) {
    return InstallFromFolders({disc}, root.path(), hooks, editions.profiles());
  };
  // Counts the questions of one run, then removes versions, so that the next count does not meet
  // an edition already installed.
  auto asks_of_a_run = [&] {
    const int asks = test::AsksBeforeTheCopy(run);
    std::filesystem::remove_all(root.path() / "versions");
    return asks;
  };
  // The executable waits outside the disc folder, where the walk cannot find it. Counting the same
  // disc without and with it makes the difference the share of this one file.
  std::filesystem::rename(disc / "tools" / "other.exe", aside);
  const int without = asks_of_a_run();
  std::filesystem::rename(aside, disc / "tools" / "other.exe");
  const int asks = asks_of_a_run();
  // With no questions at all the difference below and the stops after it would prove nothing, so
  // the test ends here.
  ASSERT_GT(without, 0) << "the reads before the copy never ask whether to go on";
  // A lower bound: the additional file may cause other questions than those of its digest.
  EXPECT_GE(asks - without, 5) << "the digest of the 5 MiB executable asks before each step";
  // asks was counted with the executable back in place, and the disc must still be in that state
  // here, or the stops would not line up with the questions.
  test::ExpectEveryStopCancels(asks, root.path(), "the folders", run);
}

// A stop at the copy's first question, inside the whole read of a strings file, ends cancelled.
TEST_F(FolderInstall, AStopAtTheCopysFirstQuestionEndsCancelled) {
  test::ExpectAStopAtTheCopysFirstQuestionCancels(root.path(), "the folders", [&](const InstallHooks &hooks) {
    return InstallFromFolders({Fixture("disc/ru")}, root.path(), hooks, editions.profiles());
  });
}

// A file of the chosen folders that turns into a named pipe after the walk is refused when it is
// read, never waited on.
TEST_F(FolderInstall, AFileThatBecomesAPipeIsRefusedAtOnce) {
  const std::filesystem::path disc = CopyDisc("en");
  const std::filesystem::path readme = disc / "Readme.txt";
  ASSERT_TRUE(std::filesystem::exists(readme));
  InstallHooks hooks;
  // The stage text is the signal that identification is over. Changing the file any earlier would
  // let the walk see the pipe and test something else.
  hooks.stage = [&](const char *s) {
    if (std::string(s) != "Copying the game files...") return;
    // mkfifo fails with EEXIST on a name that is taken, so the regular file goes first.
    std::filesystem::remove(readme);
    // An ASSERT returns from the function it stands in. Here that is the hook, which must
    // therefore return void; the installation would still go on after a failure.
    ASSERT_EQ(mkfifo(readme.c_str(), 0600), 0);
  };
  // A blocking open of a pipe for reading waits until somebody opens it for writing, and nobody
  // does here. The watchdog is declared before the call and lives past it, so a hang becomes a
  // failure and not a stuck run.
  const test::Watchdog watchdog("copying from a named pipe", 20);
  const InstallResult r = InstallFromFolders({disc}, root.path(), hooks, editions.profiles());
  EXPECT_EQ(r.status, InstallStatus::CopyFailed) << Describe(r);
  EXPECT_EQ(r.message, "cannot read " + readme.string() + ": is a named pipe");
  EXPECT_TRUE(test::ListTree(root.path()).empty());
}

// The Russian disc folder lacks loose copies of some rows, so those are unpacked from its cabinet;
// the digests are checked on the installed files, whichever way they came.
TEST_F(FolderInstall, UsesTheCabinetWhenNoLooseCopyVerifies) {
  const InstallResult r = Install({Fixture("disc/ru")});
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  for (const InstallFile &row : editions.at(1).install_table)
    EXPECT_EQ(Sha256File(Version("syn-ru") / row.target), row.sha256) << row.target;
}

TEST_F(FolderInstall, ALooseCopyIsPreferredToTheCabinet) {
  const auto disc = CopyDisc("ru");
  // The executable lands in the top folder and not in setup, and comes from the other disc: an
  // executable row is matched by contents, so neither place nor origin matters.
  std::filesystem::copy_file(Fixture("disc/en/setup/kelvop6.exe"), disc / "kelvop6.exe");
  std::string message;
  const FolderMatch match = IdentifyFolders({disc}, editions.profiles(), message);
  ASSERT_EQ(match.profile, &editions.at(1)) << message;
  // A planned file has one of two sources. With cabinet_file null it is read from source_path,
  // otherwise from the cabinet. Index 0 is the game executable's row and index 6 that of
  // data/menu/amd.tga.
  EXPECT_EQ(match.files[0].source_path, disc / "kelvop6.exe");
  EXPECT_EQ(match.files[0].cabinet_file, nullptr);
  EXPECT_NE(match.files[6].cabinet_file, nullptr) << "menu/amd.tga has no loose copy";
}

TEST_F(FolderInstall, IdentificationKeepsItsCabinetAlive) {
  std::string message;
  // The match is used below after IdentifyFolders has returned, so the cabinet and the entries
  // that cabinet_file points to have to be kept by the match itself. Copying only the file
  // pointers out of it would not be enough.
  const FolderMatch match = IdentifyFolders({Fixture("disc/ru")}, editions.profiles(), message);
  ASSERT_EQ(match.profile, &editions.at(1)) << message;
  EXPECT_TRUE(match.missing.empty()) << message;
  int from_cabinet = 0;
  for (const PlannedInstallFile &file : match.files) {
    if (!file.cabinet_file) continue;
    ++from_cabinet;
    // Checked before cabinets[0] is touched, and it also shows that several files share one opened
    // cabinet.
    ASSERT_EQ(match.cabinets.size(), 1u);
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(match.cabinets[0]->Read(*file.cabinet_file, bytes, error)) << error;
    EXPECT_EQ(test::Sha256Of(bytes), file.row->sha256) << file.row->target;
  }
  // Keeps the loop from passing without having read anything: if no file came from the cabinet,
  // the checks inside would simply be skipped.
  EXPECT_EQ(from_cabinet, 3);
}

TEST_F(FolderInstall, TwoFoldersAndTheirOrder) {
  ASSERT_EQ(Install({Fixture("disc/en")}).status, InstallStatus::Installed);
  // An installed game without its executable plus the disc folder that has it.
  const auto installed = work.path() / "installed";
  // Copied out of root because the version folder itself is not accepted as a source.
  std::filesystem::copy(Version("syn-en"), installed, std::filesystem::copy_options::recursive);
  // guest.img is the installed name of the disc's setup/kelvop6.exe, which is why the second
  // folder can supply it under another name.
  std::filesystem::remove(installed / "guest.img");
  std::string message;
  const FolderMatch alone = IdentifyFolders({installed}, editions.profiles(), message);
  EXPECT_EQ(alone.status, InstallStatus::Incomplete);
  EXPECT_EQ(message,
            "Synthetic English \xC2\xB7 Build 1: 1 of its files is not in these folders (guest.img). The "
            "retail setup/kelvop6.exe of the disc is needed for the game itself. Add the folder of the "
            "original disc to complete it");
  // Emptied so that a failure below prints the text of the second call and not the one just
  // compared.
  message.clear();
  const FolderMatch both = IdentifyFolders({installed, Fixture("disc/en")}, editions.profiles(), message);
  ASSERT_TRUE(both.missing.empty()) << message;
  // Files present in both folders come from the earlier one.
  EXPECT_EQ(both.files[2].source_path, installed / "Readme.txt");
  // The first folder has no executable, so this row alone falls through to the second.
  EXPECT_EQ(both.files[0].source_path, Fixture("disc/en/setup/kelvop6.exe"));
  // The edition is already installed by the first line of the test; without reinstall the result
  // would be AlreadyInstalled.
  const InstallResult r = Install({installed, Fixture("disc/en")}, true);
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  EXPECT_EQ(r.message, "Synthetic English \xC2\xB7 Build 1, from 2 folders");
}

TEST_F(FolderInstall, NothingToInstall) {
  const auto empty = work.path() / "empty";
  std::filesystem::create_directories(empty);
  const auto file = work.path() / "file.txt";
  test::WriteFile(file, {1});
  // The target is a complete disc folder, so the message expected for this link can only come from
  // refusing the link itself.
  std::filesystem::create_directory_symlink(Fixture("disc/en"), work.path() / "link");
  // The second case pairs a good folder with a plain file: one unreadable choice refuses the whole
  // list, and the message names that choice.
  struct Case {
    std::vector<std::filesystem::path> folders;
    std::string message;
  } cases[] = {
      {{}, "no folder was chosen"},
      {{Fixture("disc/en"), file}, "not a folder that can be read: " + file.string()},
      {{work.path() / "link"}, "not a folder that can be read: " + (work.path() / "link").string()},
      {{work.path() / "absent"}, "not a folder that can be read: " + (work.path() / "absent").string()},
      {{empty}, "no Dravenholt game files were found in these folders"},
  };
  for (const Case &c : cases) {
    const InstallResult r = Install(c.folders);
    EXPECT_EQ(r.status, InstallStatus::NoGameFiles) << Describe(r);
    EXPECT_EQ(r.message, c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(root.path() / "versions"));
}

TEST_F(FolderInstall, UnknownBuildIsFingerprinted) {
  const auto other = work.path() / "other";
  // The path is that of a game data file, but its two bytes fit no edition, which separates this
  // result from NoGameFiles. The upper-case name is reported below as data/be.scn.
  test::WriteFile(other / "DATA" / "BE.SCN", {'x', 'y'});
  const InstallResult r = Install({other});
  EXPECT_EQ(r.status, InstallStatus::UnsupportedBuild) << Describe(r);
  EXPECT_EQ(r.message,
            "these folders hold no known version's data files: an unsupported Dravenholt build; its "
            "fingerprints are in the log");
  // Guards the two indexed reads that follow.
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "1 file in 1 folder");
  EXPECT_EQ(r.lines[1], "data/be.scn: 2 bytes, SHA-256 " + test::Sha256Of({'x', 'y'}));
}

TEST_F(FolderInstall, IncompleteAndPatchedSets) {
  const auto disc = CopyDisc("en");
  std::filesystem::remove(disc / "data" / "menu" / "amd.tga");
  InstallResult r = Install({disc});
  EXPECT_EQ(r.status, InstallStatus::Incomplete) << Describe(r);
  EXPECT_EQ(r.message,
            "Synthetic English \xC2\xB7 Build 1: 1 of its files is not in these folders "
            "(data/menu/amd.tga). Add the folder of the original disc to complete it");
  EXPECT_EQ(r.missing, std::vector<std::string>{"data/menu/amd.tga"});
  // The missing file has to reach the log as well as the result; the log is searched because its
  // other lines and their order do not matter here.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "game folder: missing data/menu/amd.tga"), lines.end());
  // A patched file with the retail name.
  test::WriteFile(disc / "data" / "menu" / "amd.tga", {1, 2, 3});
  r = Install({disc});
  EXPECT_EQ(r.message,
            "Synthetic English \xC2\xB7 Build 1: 1 of its files is not in these folders "
            "(data/menu/amd.tga); 1 of them is there with other contents (patched or modified). Add the "
            "folder of the original disc to complete it");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "versions"));
  // Only the marker of the cabinet edition: eight files missing, six named.
  const auto ru = work.path() / "ru-font";
  std::filesystem::create_directories(ru);
  std::filesystem::copy_file(Fixture("disc/ru/DRAVN.TTF"), ru / "dravn.ttf");
  // One recognised file is enough to choose the edition, although it is stored in lower case here.
  // Of the 8 missing files 6 are named, and the remaining 2 are only counted.
  r = Install({ru});
  EXPECT_EQ(r.status, InstallStatus::Incomplete) << Describe(r);
  EXPECT_EQ(r.message,
            "Synthetic Russian \xC2\xB7 Build 1: 8 of its files are not in these folders (guest.img, "
            "MSVCIRT.DLL, Readme.txt, text/strings.dat, data/be.scn, data/menu/amd.tga and 2 more). The "
            "retail setup/kelvop6.exe of the disc is needed for the game itself. Add the folder of the "
            "original disc to complete it");
}

// A named pipe by a file's name is named as a named pipe, not as a file gone; the counts take
// their number in both languages, at one and at two.
TEST_F(FolderInstall, ANamedPipeIsNamedAndCountsTakeTheirNumber) {
  ASSERT_EQ(Install({Fixture("disc/en")}).status, InstallStatus::Installed);
  const auto installed = work.path() / "installed";
  std::filesystem::copy(Version("syn-en"), installed, std::filesystem::copy_options::recursive);
  std::filesystem::remove(installed / "guest.img");
  ASSERT_EQ(::mkfifo((installed / "guest.img").c_str(), 0600), 0);
  // The patched folder keeps its executable, so its messages end without the sentence about
  // setup/kelvop6.exe, while those for the installed copy carry it.
  const auto patched = CopyDisc("en");
  test::WriteFile(patched / "data" / "menu" / "amd.tga", {1, 2, 3});
  test::WriteFile(patched / "Readme.txt", {1, 2, 3});
  const std::string label = "Synthetic English \xC2\xB7 Build 1: ";
  const std::string pipe = "; guest.img: the file cannot be opened: is a named pipe";
  const std::string pipe_pt =
      "; guest.img: n\xC3\xA3o foi poss\xC3\xADvel abrir o arquivo: \xC3\xA9 um pipe nomeado";
  const std::string add = ". Add the folder of the original disc to complete it";
  const std::string add_pt = ". Adicione a pasta do disco original para complet\xC3\xA1-la";
  const std::string disc = ". The retail setup/kelvop6.exe of the disc is needed for the game itself" + add;
  const std::string disc_pt =
      ". O setup/kelvop6.exe comercial do disco \xC3\xA9 necess\xC3\xA1rio para o pr\xC3\xB3prio jogo" +
      add_pt;
  const std::string one_pt = " dos seus arquivos n\xC3\xA3o est\xC3\xA1 nestas pastas (";
  const std::string two_pt = " dos seus arquivos n\xC3\xA3o est\xC3\xA3o nestas pastas (";
  const std::string patched_list = "Readme.txt, data/menu/amd.tga); ";
  // The cases run in order and build on each other's changes: the second still has the first one's
  // pipe, the fourth still has the third one's patched amd.tga. The literals broken after \xBA
  // must stay broken, because a hex escape takes in as many hex digits as follow and would swallow
  // the d of "do".
  const struct {
    const char *what;
    std::function<void()> change;
    std::filesystem::path folder;
    std::string english, portuguese;
  } cases[] = {
      {"a pipe in the guest image's place", [] {}, installed,
       label + "1 of its files is not in these folders (guest.img)" + pipe + disc,
       label + "1" + one_pt + "guest.img)" + pipe_pt + disc_pt},
      {"and another file gone", [&] { std::filesystem::remove(installed / "Readme.txt"); }, installed,
       label + "2 of its files are not in these folders (guest.img, Readme.txt)" + pipe + disc,
       label + "2" + two_pt + "guest.img, Readme.txt)" + pipe_pt + disc_pt},
      {"two patched files", [] {}, patched,
       label + "2 of its files are not in these folders (" + patched_list +
           "2 of them are there with other contents (patched or modified)" + add,
       label + "2" + two_pt + patched_list +
           "2 deles est\xC3\xA3o l\xC3\xA1 com outro conte\xC3\xBA"
           "do (com patch ou modificados)" +
           add_pt},
      {"one patched file", [&] { std::filesystem::remove(patched / "Readme.txt"); }, patched,
       label + "2 of its files are not in these folders (" + patched_list +
           "1 of them is there with other contents (patched or modified)" + add,
       label + "2" + two_pt + patched_list +
           "1 deles est\xC3\xA1 l\xC3\xA1 com outro conte\xC3\xBA"
           "do (com patch ou modificado)" +
           add_pt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Runs before identification. In the last case removing Readme.txt leaves 2 files missing but
    // only 1 with other contents, so the two counts, and their singular or plural, are seen to be
    // independent.
    c.change();
    std::string message;
    const FolderMatch match = IdentifyFolders({c.folder}, editions.profiles(), message);
    EXPECT_EQ(match.status, InstallStatus::Incomplete);
    EXPECT_EQ(message, c.english);
    // The finished English message is translated afterwards, so one text serves both checks. The
    // language is not tied to any object here and is put back before the next case; the EXPECT
    // between the calls does not return, so that line is reached.
    SetLauncherLanguage("pt-BR");
    EXPECT_EQ(TrMessage(message), c.portuguese);
    SetLauncherLanguage("en");
  }
}

TEST_F(FolderInstall, WalkLimitsAndLinks) {
  const auto disc = CopyDisc("en");
  // The file ends up nine folders below the disc: x, then d0 to d7. The walk leaves it out, says
  // so in its first line and still identifies the edition.
  std::filesystem::path deep = disc / "x";
  for (int i = 0; i < 8; ++i) deep /= "d" + std::to_string(i);
  test::WriteFile(deep / "too-deep.txt", {1});
  std::filesystem::create_symlink(Fixture("disc/ru/DRAVN.TTF"), disc / "dravn.ttf");
  std::string message;
  const FolderMatch match = IdentifyFolders({disc}, editions.profiles(), message);
  ASSERT_FALSE(match.lines.empty());
  EXPECT_EQ(match.lines[0], "9 files in 1 folder, more were not read (too many or too deep)");
  EXPECT_EQ(match.profile, &editions.at(0)) << "the linked marker of the other edition is not followed";
}

TEST_F(FolderInstall, FolderInsideTheVersionFolderIsRefused) {
  ASSERT_EQ(Install({Fixture("disc/en")}).status, InstallStatus::Installed);
  const InstallResult again = Install({Fixture("disc/en")});
  EXPECT_EQ(again.status, InstallStatus::AlreadyInstalled) << Describe(again);
  // The installed folder itself holds every file (the guest image under its installed name is
  // accepted: an executable row takes any name).
  const InstallResult r = Install({Version("syn-en")}, true);
  EXPECT_EQ(r.status, InstallStatus::ImageInsideGameFolder) << Describe(r);
  EXPECT_EQ(r.message, Version("syn-en").string());
}

TEST_F(FolderInstall, FilesChangedDuringTheCopyInstallNothing) {
  const auto disc = CopyDisc("en");
  InstallHooks hooks;
  hooks.stage = [&](const char *stage) {
    if (std::string(stage) != "Copying the game files...") return;
    // Same size, other contents: identification saw the right file, the copy does not.
    std::vector<uint8_t> bytes = test::ReadFile(disc / "Readme.txt");
    // Flipping one bit guarantees other contents at an unchanged size, so a comparison of sizes
    // alone would not notice.
    bytes[0] ^= 1;
    test::WriteFile(disc / "Readme.txt", bytes);
  };
  const InstallResult r = InstallFromFolders({disc}, root.path(), hooks, editions.profiles());
  EXPECT_EQ(r.status, InstallStatus::CopyFailed) << Describe(r);
  EXPECT_EQ(r.message,
            "Readme.txt changed while they were copied. Nothing was installed; import the folder again");
  EXPECT_TRUE(test::ListTree(root.path()).empty());
}

TEST_F(FolderInstall, TiesGoToTheEarlierEdition) {
  // Two editions recognised by the same marker and missing as many files.
  dvh_game_version_t twin_version{"syn-twin", "Twin \xC2\xB7 Build 1"};
  std::vector<GameProfile> profiles(editions.profiles().begin(), editions.profiles().end());
  // The twin differs from the first profile in its version only, so the two tie on marker and
  // missing files, and their place in the list is what decides.
  GameProfile twin = profiles[0];
  twin.version = &twin_version;
  profiles.insert(profiles.begin() + 1, twin);
  std::string message;
  const FolderMatch match = IdentifyFolders({Fixture("disc/en")}, profiles, message);
  EXPECT_EQ(match.profile, &profiles[0]) << message;
  // match.profile points into this vector, so erasing makes it stale; it must be compared before
  // this line and not used after. The twin moves to index 0.
  profiles.erase(profiles.begin());
  const FolderMatch second = IdentifyFolders({Fixture("disc/en")}, profiles, message);
  EXPECT_EQ(second.profile, &profiles[0]);
  EXPECT_STREQ(second.profile->version->id, "syn-twin");
}

TEST_F(FolderInstall, ExecutableNotes) {
  const auto disc = CopyDisc("en");
  std::vector<uint8_t> big(1 << 20, 7);
  // 1 << 20 bytes, the 1048576 of the expected line. The file sits beside the real executable and
  // is reported, not taken for it.
  test::WriteFile(disc / "setup" / "other.exe", big);
  std::string message;
  const FolderMatch match = IdentifyFolders({disc}, editions.profiles(), message);
  bool noted = false;
  for (const std::string &l : match.lines)
    noted |= l == "setup/other.exe: not a retail executable this port knows (1048576 bytes, SHA-256 " +
                      test::Sha256Of(big) + "): not used";
  EXPECT_TRUE(noted);
}

// The edition of many files from its folder: grouped like a disc's, on every SHA-256 path the
// processor runs; a file changed during the copy is told apart from its neighbours in its
// group, and a cancel keeps the previous installation.
TEST(FolderInstallGroups, ManyFilesInstallAndAChangedFileIsFoundOnEveryPath) {
  test::ManyFiles many;
  // The span only refers to many.profile, and a matched profile points there too, so many must
  // outlive the results.
  const std::span<const GameProfile> profiles(&many.profile, 1);
  const std::filesystem::path changed = many.disc / "data" / "f12.bin";
  const std::vector<uint8_t> original = test::ReadFile(changed);
  for (const char *path : test::RunnableSha256Paths()) {
    SCOPED_TRACE(path);
    // The choice of path is process-wide and is returned to the default after the loop with
    // nullptr.
    ASSERT_EQ(dvh_sha256_use_path(path), 1);
    ScratchFolder root;
    InstallHooks hooks;
    uint64_t done = 0;
    // Remembers the last report, which must equal the sum of the row sizes once the installation
    // is complete.
    hooks.progress = [&](uint64_t bytes, uint64_t) {
      done = bytes;
      return true;
    };
    const InstallResult r = InstallFromFolders({many.disc}, root.path(), hooks, profiles);
    ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
    uint64_t total = 0;
    for (const InstallFile &row : many.rows) {
      EXPECT_EQ(Sha256File(root.path() / "versions" / "many-1" / row.target), row.sha256) << row.target;
      total += row.size;
    }
    EXPECT_EQ(done, total);
    // Into a game folder of its own: the installed copy would repair the changed file.
    hooks.stage = [&](const char *stage) {
      if (std::string(stage) != "Copying the game files...") return;
      std::vector<uint8_t> bytes = original;
      // Flips a bit in the middle of the file, so neither its size nor its first bytes give the
      // change away.
      bytes[bytes.size() / 2] ^= 1;
      test::WriteFile(changed, bytes);
    };
    ScratchFolder other;
    const InstallResult bad = InstallFromFolders({many.disc}, other.path(), hooks, profiles);
    // Restored at once: the cancelled run below and the next path need the disc intact.
    test::WriteFile(changed, original);
    EXPECT_EQ(bad.status, InstallStatus::CopyFailed) << Describe(bad);
    EXPECT_TRUE(test::ListTree(other.path()).empty());
    // Meant for the third run, which goes into root, where the edition is already installed.
    hooks.reinstall = true;
    EXPECT_EQ(bad.message,
              "data/f12.bin changed while they were copied. Nothing was installed; import the folder again");
    // Cancelled at the first report: the workers may copy everything before a later one.
    hooks.stage = nullptr;
    // Goes on while the second number is zero and refuses at the first report that has one: (0, 0)
    // continues, (0, 4096) cancels.
    hooks.progress = [](uint64_t, uint64_t of) { return of == 0; };
    const InstallResult stopped = InstallFromFolders({many.disc}, root.path(), hooks, profiles);
    EXPECT_EQ(stopped.status, InstallStatus::Cancelled) << Describe(stopped);
    // The files of the first run must still verify, which shows that the cancelled reinstall
    // worked beside them and not on them.
    for (const InstallFile &row : many.rows)
      EXPECT_EQ(Sha256File(root.path() / "versions" / "many-1" / row.target), row.sha256) << row.target;
    EXPECT_FALSE(std::filesystem::exists(StagingFolder(root.path() / "versions" / "many-1")));
  }
  dvh_sha256_use_path(nullptr);
}

}  // namespace
}  // namespace dvh
