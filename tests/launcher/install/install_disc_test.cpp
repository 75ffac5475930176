/*
 * Runs the disc installer end to end on small made-up disc images and checks both the result it
 * returns and the files it leaves on disk. Each test hands InstallFromIso an image, a scratch
 * root, a table of editions and hooks; the hooks record stages, log lines and progress, or
 * interfere by cancelling, faking free space or failing renames. Successful runs are compared file
 * by file with the edition's table, and refused runs must leave nothing new behind. Later tests
 * fork an installer and kill it at spread-out moments, then repeat an installation of many files
 * on each runnable SHA-256 path.
 */
#include "install_disc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "dvh_hash_blocks.h"
#include "edition_fixture.h"
#include "install_internal.h"
#include "install_runs.h"

namespace dvh {
namespace {

using test::Editions;
using test::Fixture;
using test::ScratchFolder;

// Hooks that record what the installer reported.
struct Recorder {
  std::vector<std::string> stages, lines;
  uint64_t last_done = 0, last_total = 0;
  int progress_calls = 0;
  int cancel_after = -1;  // answer false on this report of the copy (the reads before it ask with 0 of 0)
  // The hooks capture this, so the recorder must outlive every run that uses them. What they
  // record accumulates over runs, which is why tests clear lines or stages before a run whose
  // output they examine on its own.
  InstallHooks Hooks(bool reinstall = false) {
    InstallHooks hooks;
    hooks.stage = [this](const char *s) { stages.push_back(s); };
    hooks.log = [this](const std::string &l) { lines.push_back(l); };
    hooks.progress = [this](uint64_t done, uint64_t total) {
      if (total == 0) return true;
      last_done = done;
      last_total = total;
      // The count is compared before it is raised: cancel_after 0 stops at the first counted
      // report, 2 at the third, and -1 matches no report because the count starts at 0.
      return progress_calls++ != cancel_after;
    };
    hooks.reinstall = reinstall;
    return hooks;
  }
};

using test::Describe;

// Every installed file of the profile has its table's size and digest, and nothing else is
// in the version folder.
void ExpectInstalled(const std::filesystem::path &folder, const GameProfile &profile) {
  std::vector<std::string> expected;
  for (const InstallFile &row : profile.install_table) {
    expected.push_back(row.target);
    const std::vector<uint8_t> bytes = test::ReadFile(folder / row.target);
    EXPECT_EQ(bytes.size(), row.size) << row.target;
    EXPECT_EQ(test::Sha256Of(bytes), row.sha256) << row.target;
  }
  std::sort(expected.begin(), expected.end());
  // Comparing whole listings catches a stray extra file as well as a missing one. The expected
  // side is sorted first because the table has an order of its own.
  EXPECT_EQ(test::ListTree(folder), expected);
  // Staging and backup folders lie beside the version folder, so the listing above cannot show
  // them and they are looked for separately.
  EXPECT_FALSE(std::filesystem::exists(StagingFolder(folder)));
  EXPECT_FALSE(std::filesystem::exists(BackupFolder(folder)));
}

// GoogleTest builds a new fixture for each test, so no installation carries over from one test to
// the next, while runs within one test share the root and see each other's results. Results point
// into editions, which the tests compare by address.
class DiscInstall : public ::testing::Test {
 protected:
  InstallResult Install(const char *iso, const InstallHooks &hooks) {
    return InstallFromIso(Fixture(std::string("iso/") + iso), root.path(), hooks, editions.profiles());
  }
  std::filesystem::path Version(const char *id) { return root.path() / "versions" / id; }

  Editions editions;
  ScratchFolder root;
  Recorder rec;
};

TEST_F(DiscInstall, InstallsTheEnglishEdition) {
  const InstallResult r = Install("en.iso", rec.Hooks());
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  const GameProfile &en = editions.at(0);
  EXPECT_EQ(r.message, "Synthetic retail (UK), Synthetic English \xC2\xB7 Build 1");
  // Compared by address: the result must refer to the caller's own profile and disc row, not to
  // equal copies.
  EXPECT_EQ(r.profile, &en);
  EXPECT_EQ(r.disc, &en.discs[0]);
  EXPECT_EQ(r.folder, Version("syn-en"));
  EXPECT_EQ(r.files, en.install_table.size());
  uint64_t total = 0;
  for (const InstallFile &row : en.install_table) total += row.size;
  EXPECT_EQ(r.bytes, total);
  // The last report must reach the table's total exactly, so bytes of the reads before the copy
  // are not counted in it.
  EXPECT_EQ(rec.last_done, total);
  EXPECT_EQ(rec.last_total, total);
  ExpectInstalled(Version("syn-en"), en);
  EXPECT_EQ(rec.stages,
            (std::vector<std::string>{"Reading the disc image...", "Identifying the game version...",
                                      "Copying the game files...", "Checking the installed files...",
                                      "Activating the installation..."}));
  // Asserted, not just expected, because the next checks index the first two lines.
  ASSERT_GE(rec.lines.size(), 2u);
  // The comparison starts at ": volume", which leaves out whatever the line says before it.
  EXPECT_EQ(rec.lines[0].substr(rec.lines[0].find(": volume")),
            ": volume \"SYN_UK_1\", 9 files, Joliet names");
  EXPECT_EQ(rec.lines[1], "identified Synthetic retail (UK): Synthetic English \xC2\xB7 Build 1 (syn-en)");
}

TEST_F(DiscInstall, InstallsTheCabinetEditionWithItsStringsFile) {
  const InstallResult r = Install("ru.iso", rec.Hooks());
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  ExpectInstalled(Version("syn-ru"), editions.at(1));
  // Compares with a stored file directly, a check that does not lean on the digests of the install
  // table.
  EXPECT_EQ(test::ReadFile(Version("syn-ru") / "text" / "strings.dat"),
            test::ReadFile(Fixture("installed-ru/strings.dat")));
}

TEST_F(DiscInstall, GenisoimageDiscInstallsToo) {
  if (!std::filesystem::exists(Fixture("iso/en_genisoimage.iso"))) GTEST_SKIP() << "genisoimage missing";
  const InstallResult r = Install("en_genisoimage.iso", rec.Hooks());
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  ExpectInstalled(Version("syn-en"), editions.at(0));
}

TEST_F(DiscInstall, VolumeLabelOnlyChoosesTheDiscRow) {
  const GameProfile &en = editions.at(0);
  const InstallResult us = Install("en_us.iso", rec.Hooks());
  ASSERT_EQ(us.status, InstallStatus::Installed) << Describe(us);
  EXPECT_EQ(us.disc, &en.discs[2]) << "the last row whose label matches ignoring case";
  // The first run has already installed this edition, so without the reinstall flag the answer
  // would be AlreadyInstalled and not Installed.
  const InstallResult other = Install("en_other_label.iso", rec.Hooks(true));
  ASSERT_EQ(other.status, InstallStatus::Installed) << Describe(other);
  EXPECT_EQ(other.disc, &en.discs[0]);
}

TEST_F(DiscInstall, RecognitionFailures) {
  struct Case {
    const char *iso;
    InstallStatus status;
    std::string message;
    // Number of detail lines expected in the result; the same number must also reach the log hook
    // with the prefix "unsupported disc: ".
    size_t lines;
  } cases[] = {
      {"plain.iso", InstallStatus::UnsupportedDisc,
       "this is not a Dravenholt disc image (volume \"HOLIDAY\")", 1},
      {"unknown.iso", InstallStatus::UnsupportedBuild,
       "Unsupported Dravenholt build (volume \"OTHER\"); its fingerprints are in the log", 2},
      {"en_nodata.iso", InstallStatus::DamagedImage,
       "this is a Synthetic English \xC2\xB7 Build 1 disc without all of its files (the disc has no "
       "data/menu/amd.tga)",
       3},
      {"en_wrongsize.iso", InstallStatus::DamagedImage,
       "this is a Synthetic English \xC2\xB7 Build 1 disc without all of its files (another size of "
       "data/menu/amd.tga)",
       3},
      {"ru_nocab.iso", InstallStatus::DamagedImage,
       "this is a Synthetic Russian \xC2\xB7 Build 1 disc without all of its files (the disc has no "
       "setup/data1.cab)",
       3},
      {"ru_badcab.iso", InstallStatus::DamagedImage,
       "this is a Synthetic Russian \xC2\xB7 Build 1 disc without all of its files (not an InstallShield 5 "
       "cabinet)",
       3},
  };
  for (const Case &c : cases) {
    // The recorder is shared by all cases, so it is emptied here to make the count of logged lines
    // belong to this image alone.
    rec.lines.clear();
    const InstallResult r = Install(c.iso, rec.Hooks());
    EXPECT_EQ(r.status, c.status) << c.iso << ": " << Describe(r);
    EXPECT_EQ(r.message, c.message) << c.iso;
    EXPECT_EQ(r.lines.size(), c.lines) << c.iso << ": " << Describe(r);
    ASSERT_FALSE(r.lines.empty()) << c.iso;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(r.lines[0].rfind("volume \"", 0), 0u) << r.lines[0];
    size_t logged = 0;
    // The comparison yields 0 or 1, so the sum is the number of lines that begin with the prefix.
    for (const std::string &l : rec.lines) logged += l.rfind("unsupported disc: ", 0) == 0;
    EXPECT_EQ(logged, c.lines) << c.iso;
    // A refused disc must not even cause the parent folder of the installations to be created.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "versions")) << c.iso;
  }
  const InstallResult unknown = Install("unknown.iso", rec.Hooks());
  ASSERT_EQ(unknown.lines.size(), 2u);
  // The digest is computed here from the marker file's text, "some other build", whose 4 + 1 + 5 +
  // 1 + 5 characters give the 16 bytes named in the line.
  EXPECT_EQ(unknown.lines[1],
            "data/be.scn: 16 bytes, SHA-256 " +
                test::Sha256Of(std::vector<uint8_t>{'s', 'o', 'm', 'e', ' ', 'o', 't', 'h', 'e', 'r', ' ',
                                                    'b', 'u', 'i', 'l', 'd'}));
  // Calls the installer directly because Install looks below iso/, and this input is an ordinary
  // text file from another fixture folder.
  const InstallResult notiso =
      InstallFromIso(Fixture("pe/text.txt"), root.path(), rec.Hooks(), editions.profiles());
  EXPECT_EQ(notiso.status, InstallStatus::NotADiscImage);
  EXPECT_EQ(notiso.message, "not an ISO 9660 disc image");
}

// A missing executable has a status of its own, apart from the DamagedImage that other missing
// files give, and the message names what is made from it: the guest image for one edition, the
// game text for the other.
TEST_F(DiscInstall, MissingExecutables) {
  const InstallResult en = Install("en_noexe.iso", rec.Hooks());
  EXPECT_EQ(en.status, InstallStatus::DiscLacksFile) << Describe(en);
  EXPECT_EQ(en.message, "the disc lacks setup/kelvop6.exe, the file the guest image is made from");
  const InstallResult ru = Install("ru_noexe.iso", rec.Hooks());
  EXPECT_EQ(ru.status, InstallStatus::DiscLacksFile) << Describe(ru);
  EXPECT_EQ(ru.message, "the disc lacks SETUP/KELVOP6.EXE, the file the game text is made from");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "versions"));
}

TEST_F(DiscInstall, AlreadyInstalledUnlessReinstallOrInvalid) {
  ASSERT_EQ(Install("en.iso", rec.Hooks()).status, InstallStatus::Installed);
  // Emptied so that the search for the copy stage below sees the second run alone; the first run
  // did report that stage.
  rec.stages.clear();
  const InstallResult again = Install("en.iso", rec.Hooks());
  EXPECT_EQ(again.status, InstallStatus::AlreadyInstalled) << Describe(again);
  EXPECT_EQ(again.message,
            "Synthetic English \xC2\xB7 Build 1 is already installed in " + Version("syn-en").string());
  EXPECT_EQ(again.disc, &editions.at(0).discs[0]);
  // The second run must stop before copying, not copy everything again and then report the same
  // status.
  EXPECT_EQ(std::find(rec.stages.begin(), rec.stages.end(), "Copying the game files..."), rec.stages.end());
  const InstallResult re = Install("en.iso", rec.Hooks(true));
  EXPECT_EQ(re.status, InstallStatus::Installed) << Describe(re);
  // An installation whose files are invalid is installed over without asking: a file of
  // another size, or of the right size with one byte changed.
  std::filesystem::resize_file(Version("syn-en") / "Readme.txt", 3);
  const InstallResult over = Install("en.iso", rec.Hooks());
  EXPECT_EQ(over.status, InstallStatus::Installed) << Describe(over);
  ExpectInstalled(Version("syn-en"), editions.at(0));
  std::vector<uint8_t> bytes = test::ReadFile(Version("syn-en") / "data" / "be.scn");
  ASSERT_FALSE(bytes.empty());
  // Flipping one bit always changes the byte and keeps the file's length, so a check of sizes
  // cannot notice it.
  bytes[bytes.size() / 2] ^= 0x01;
  test::WriteFile(Version("syn-en") / "data" / "be.scn", bytes);
  // Shows that the folder check accepts the altered file. The reinstallation that follows
  // therefore has to come from the installer reading the contents.
  ASSERT_EQ(CheckGameFolder(Version("syn-en"), editions.at(0)).state, GameState::Ready) << "sizes alone pass";
  const InstallResult flipped = Install("en.iso", rec.Hooks());
  EXPECT_EQ(flipped.status, InstallStatus::Installed) << Describe(flipped);
  ExpectInstalled(Version("syn-en"), editions.at(0));
}

TEST_F(DiscInstall, CancellingLeavesNothingBehind) {
  uint64_t total = 0;
  for (const InstallFile &row : editions.at(0).install_table) total += row.size;
  // Stop at the first report, halfway through the copy, and at the last report after the check.
  for (uint64_t at : {uint64_t{1}, total / 2, total + 1}) {
    bool checked = false;
    InstallHooks hooks;
    // Once set, the flag stays set, so it also holds for reports that come after a later stage
    // begins.
    hooks.stage = [&](const char *s) { checked |= std::string(s) == "Checking the installed files..."; };
    // For 1 and total / 2 the answer turns false once that many bytes are reported; reports of 0
    // done, such as those of the first reads, go on. For total + 1 it turns false as soon as the
    // check stage has been announced.
    hooks.progress = [&](uint64_t done, uint64_t) { return at > total ? !checked : done < at; };
    const InstallResult r = Install("en.iso", hooks);
    EXPECT_EQ(r.status, InstallStatus::Cancelled) << at << ": " << Describe(r);
    EXPECT_EQ(r.message, "cancelled");
    EXPECT_TRUE(test::ListTree(root.path()).empty()) << at;
    // ListTree gives files and not folders, as the comparison in ExpectInstalled shows, so an
    // empty staging folder would escape the listing above and is tested by itself.
    EXPECT_FALSE(std::filesystem::exists(StagingFolder(Version("syn-en"))));
  }
}

TEST_F(DiscInstall, APipeChosenAsTheImageIsRefusedAtOnce) {
  // The pipe and its link live in a folder of their own, so that the root can still be required to
  // be empty.
  ScratchFolder picked;
  const std::filesystem::path fifo = picked.path() / "disc.iso", link = picked.path() / "link.iso";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, link);
  // Opening a named pipe for reading normally blocks until somebody opens it for writing, and
  // nobody does here. The watchdog bounds the test should the installer wait on it.
  const test::Watchdog watchdog("installing from a named pipe", 20);
  // The link must give the same answer as the pipe, so the kind of file has to be judged after
  // following links.
  for (const std::filesystem::path &image : {fifo, link}) {
    rec.stages.clear();
    const InstallResult r = InstallFromIso(image, root.path(), rec.Hooks(), editions.profiles());
    EXPECT_EQ(r.status, InstallStatus::NotADiscImage) << image << ": " << Describe(r);
    EXPECT_EQ(r.message, "the file cannot be opened: is a named pipe") << image;
    EXPECT_EQ(rec.stages, std::vector<std::string>{"Reading the disc image..."}) << image;
    EXPECT_TRUE(test::ListTree(root.path()).empty()) << image;
  }
}

// A stop at the copy's first question, inside the whole read of a strings file, ends cancelled.
TEST_F(DiscInstall, AStopAtTheCopysFirstQuestionEndsCancelled) {
  test::ExpectAStopAtTheCopysFirstQuestionCancels(root.path(), "ru.iso",
                                                  [&](const InstallHooks &hooks) { return Install("ru.iso", hooks); });
}

// Cancel is seen by every read before the copy (the image's tree, the marker files, the
// cabinet read whole): stopped at any of its questions, the installation ends there.
TEST_F(DiscInstall, CancelEndsTheReadsBeforeTheCopy) {
  for (const char *iso : {"en.iso", "ru.iso"}) {
    // Wraps an installation as a function of its hooks, so that the helpers can repeat the same
    // run with hooks of their own.
    const test::InstallRun run = [&](const InstallHooks &hooks) { return Install(iso, hooks); };
    const int asks = test::AsksBeforeTheCopy(run);
    ASSERT_GT(asks, 1) << iso << ": the reads before the copy never ask whether to go on";
    // The counting run goes through the real installer, so whatever it installed is removed to let
    // the stopped runs start from nothing. Removing a path that does not exist is no error.
    std::filesystem::remove_all(root.path() / "versions");
    test::ExpectEveryStopCancels(asks, root.path(), iso, run);
  }
}

TEST_F(DiscInstall, ImageInsideTheInstallPlaces) {
  // Installing replaces the version folder and clears the staging folder, so an image lying in
  // either one would be destroyed by its own installation.
  for (const std::filesystem::path &place : {Version("syn-en"), StagingFolder(Version("syn-en"))}) {
    const auto copy = place / "disc.iso";
    std::filesystem::create_directories(place);
    std::filesystem::copy_file(Fixture("iso/en.iso"), copy);
    const InstallResult r = InstallFromIso(copy, root.path(), rec.Hooks(), editions.profiles());
    EXPECT_EQ(r.status, InstallStatus::ImageInsideGameFolder) << Describe(r);
    EXPECT_EQ(r.message, copy.string());
    // The one file is the image copied in above.
    EXPECT_EQ(test::ListTree(root.path()).size(), 1u) << "nothing was written";
    // Removed so that the count of one holds for the second place too.
    std::filesystem::remove_all(place);
  }
}

TEST_F(DiscInstall, FreeSpaceNeedsTheTotalAndAMargin) {
  uint64_t total = 0;
  for (const InstallFile &row : editions.at(0).install_table) total += row.size;
  // 64 times 2^20 is 67108864 bytes, that is 64 MB of 1048576 bytes each.
  const uint64_t margin = 64ull << 20;
  // The reinstall flag matters for the last run: it follows a successful one and would otherwise
  // end as AlreadyInstalled before showing anything about free space.
  InstallHooks hooks = rec.Hooks(true);
  // One byte short of the requirement must be refused, and the exact amount further down must be
  // accepted, which fixes the comparison at its boundary.
  hooks.free_space = [&](const std::filesystem::path &) { return std::optional<uint64_t>(total + margin - 1); };
  const InstallResult low = Install("en.iso", hooks);
  EXPECT_EQ(low.status, InstallStatus::NotEnoughSpace) << Describe(low);
  // Both figures are cut to whole megabytes, so they can read the same: with a total of 1000
  // bytes, 67109864 needed and 67109863 free both print as 64.
  EXPECT_EQ(low.message, std::to_string((total + margin) / 1048576) + " MB needed, " +
                             std::to_string((total + margin - 1) / 1048576) + " MB free");
  EXPECT_TRUE(test::ListTree(root.path()).empty());
  hooks.free_space = [&](const std::filesystem::path &) { return std::optional<uint64_t>(total + margin); };
  EXPECT_EQ(Install("en.iso", hooks).status, InstallStatus::Installed);
  hooks.free_space = [](const std::filesystem::path &) { return std::optional<uint64_t>(); };  // unknown: no check
  EXPECT_EQ(Install("en.iso", hooks).status, InstallStatus::Installed);
}

TEST_F(DiscInstall, DamagedCopiesAreRepairedFromAnotherEdition) {
  // Without another installed edition the damage stays.
  const InstallResult bad = Install("en_damaged_dll.iso", rec.Hooks());
  EXPECT_EQ(bad.status, InstallStatus::DamagedImage) << Describe(bad);
  EXPECT_EQ(
      bad.message,
      "the image is damaged: MSVCIRT.DLL differ from the pressed files. Use another copy of the disc, or "
      "install another version first: its identical files repair them");
  EXPECT_TRUE(test::ListTree(root.path()).empty());
  // The Russian edition carries the identical file.
  ASSERT_EQ(Install("ru.iso", rec.Hooks()).status, InstallStatus::Installed);
  // Emptied so that the two searches below cannot find lines logged by the earlier runs.
  rec.lines.clear();
  const InstallResult fixed = Install("en_damaged_dll.iso", rec.Hooks());
  ASSERT_EQ(fixed.status, InstallStatus::Installed) << Describe(fixed);
  // Counts files and not bytes: a single library was replaced.
  EXPECT_EQ(fixed.repaired, 1u);
  ExpectInstalled(Version("syn-en"), editions.at(0));
  EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(),
                      "MSVCIRT.DLL differs from the pressed file (damaged copy)"),
            rec.lines.end());
  EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(),
                      "repaired MSVCIRT.DLL from the installed Synthetic Russian \xC2\xB7 Build 1"),
            rec.lines.end());
  // Reinstalling from a disc with another damaged file repairs it from the installed copy.
  const InstallResult amd = Install("en_damaged.iso", rec.Hooks(true));
  EXPECT_EQ(amd.status, InstallStatus::Installed) << Describe(amd);
  EXPECT_EQ(amd.repaired, 1u);
  ExpectInstalled(Version("syn-en"), editions.at(0));
}

TEST_F(DiscInstall, DamagedStringsSourceIsRepairedFromTheInstalledStringsFile) {
  const InstallResult first = Install("ru_badexe.iso", rec.Hooks());
  EXPECT_EQ(first.status, InstallStatus::DamagedImage) << Describe(first);
  // The message names the installed target, text/strings.dat, although the damage is in the
  // executable it is made from, because the digest belongs to the made file.
  EXPECT_NE(first.message.find("text/strings.dat"), std::string::npos) << first.message;
  ASSERT_EQ(Install("ru.iso", rec.Hooks()).status, InstallStatus::Installed);
  // The intact edition is installed and valid, so the flag is needed to get past AlreadyInstalled.
  // The sound strings file can then come from the very folder that is being replaced.
  const InstallResult again = Install("ru_badexe.iso", rec.Hooks(true));
  ASSERT_EQ(again.status, InstallStatus::Installed) << Describe(again);
  EXPECT_EQ(again.repaired, 1u);
  ExpectInstalled(Version("syn-ru"), editions.at(1));
}

TEST_F(DiscInstall, LeftoverStagingAndBackupAreCleared) {
  test::WriteFile(StagingFolder(Version("syn-en")) / "junk" / "half.bin", {1, 2});
  ASSERT_EQ(Install("en.iso", rec.Hooks()).status, InstallStatus::Installed);
  // Here the backup lies beside a complete installation, so it is a leftover to delete. When the
  // version folder is missing, the backup is restored instead, as
  // InterruptedSwapIsRestoredByTheNextRun shows.
  test::WriteFile(BackupFolder(Version("syn-en")) / "junk", {3});
  ASSERT_EQ(Install("en.iso", rec.Hooks(true)).status, InstallStatus::Installed);
  ExpectInstalled(Version("syn-en"), editions.at(0));
}

TEST_F(DiscInstall, CopyAndCheckFailures) {
  // The staging folder cannot be created: "versions" is a file.
  test::WriteFile(root.path() / "versions", {0});
  const InstallResult r = Install("en.iso", rec.Hooks());
  EXPECT_EQ(r.status, InstallStatus::CopyFailed) << Describe(r);
  EXPECT_EQ(r.message, "cannot create " + StagingFolder(Version("syn-en")).string());
  std::filesystem::remove(root.path() / "versions");
  // Two rows writing one target: each copy verifies, the whole folder does not.
  std::vector<InstallFile> rows(editions.at(0).install_table.begin(), editions.at(0).install_table.end());
  InstallFile clash = rows[3];  // data/be.scn's bytes...
  clash.target = "Readme.txt";  // ...over the readme
  rows.push_back(clash);
  GameProfile odd = editions.at(0);
  odd.install_table = rows;
  const InstallResult check =
      InstallFromIso(Fixture("iso/en.iso"), root.path(), rec.Hooks(), std::span<const GameProfile>(&odd, 1));
  EXPECT_EQ(check.status, InstallStatus::InvalidCopies) << Describe(check);
  // The file ends up with the size of rows[3], the row added last, while the table's own readme
  // row, rows[2], still asks for its size.
  EXPECT_EQ(check.message, "Readme.txt has " + std::to_string(rows[3].size) + " bytes, expected " +
                               std::to_string(rows[2].size));
  EXPECT_TRUE(test::ListTree(root.path()).empty());
  // A table target that would leave the version folder is refused before anything is written.
  rows.pop_back();
  InstallFile escape = rows[2];
  // Seen from versions/syn-en, two steps up is the root itself, outside the version folder.
  escape.target = "../../escaped.txt";
  rows.push_back(escape);
  odd.install_table = rows;
  const InstallResult out =
      InstallFromIso(Fixture("iso/en.iso"), root.path(), rec.Hooks(), std::span<const GameProfile>(&odd, 1));
  EXPECT_EQ(out.status, InstallStatus::CopyFailed) << Describe(out);
  EXPECT_TRUE(test::ListTree(root.path()).empty());
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escaped.txt"));
}

TEST_F(DiscInstall, EditionsWithoutDigestsAreNeverInstalledUnchecked) {
  // The built-in editions of this build carry no digests: a disc is reported, not installed.
  const InstallResult known =
      InstallFromIso(Fixture("iso/en.iso"), root.path(), rec.Hooks(), KnownProfiles());
  EXPECT_EQ(known.status, InstallStatus::UnsupportedBuild) << Describe(known);
  size_t plain = 0;
  // Each comparison adds 0 or 1, so the sum counts the lines with this reason; one is expected for
  // every built-in edition.
  for (const std::string &line : known.lines)
    plain += line.find(
                 ": this build carries no SHA-256 values for its files, so it cannot be recognised or "
                 "verified") != std::string::npos;
  EXPECT_EQ(plain, KnownProfiles().size()) << Describe(known);
  // A recognised edition with one row lacking its digest is refused before anything is written.
  std::vector<InstallFile> rows(editions.at(0).install_table.begin(), editions.at(0).install_table.end());
  // A null pointer stands for a missing digest. The other rows keep theirs, so the edition is
  // still recognised and the refusal comes from this row.
  rows[3].sha256 = nullptr;
  GameProfile partial = editions.at(0);
  partial.install_table = rows;
  const InstallResult r = InstallFromIso(Fixture("iso/en.iso"), root.path(), rec.Hooks(),
                                         std::span<const GameProfile>(&partial, 1));
  EXPECT_EQ(r.status, InstallStatus::CopyFailed) << Describe(r);
  EXPECT_EQ(r.message,
            "Synthetic English \xC2\xB7 Build 1: this build carries no SHA-256 value for data/be.scn, so "
            "the installed copy cannot be verified");
  EXPECT_TRUE(test::ListTree(root.path()).empty());
}

TEST_F(DiscInstall, ActivationFailureKeepsTheOldInstallation) {
  ASSERT_EQ(Install("en.iso", rec.Hooks()).status, InstallStatus::Installed);
  // This file is in no table, so it survives only if the folder itself is the old one, not a fresh
  // copy with the same contents.
  test::WriteFile(Version("syn-en") / "old-marker", {1});
  InstallHooks hooks = rec.Hooks(true);
  // Fails every rename made through the hook with a "busy" error, as a folder held open by another
  // program might, so the checked new files cannot be put in place.
  hooks.rename = [](const std::filesystem::path &, const std::filesystem::path &, std::error_code &ec) {
    ec = std::make_error_code(std::errc::device_or_resource_busy);
    return false;
  };
  const InstallResult r = Install("en.iso", hooks);
  EXPECT_EQ(r.status, InstallStatus::ActivationFailed) << Describe(r);
  EXPECT_EQ(r.message,
            "the version folder is in use (close anything using " + Version("syn-en").string() + ")");
  EXPECT_TRUE(std::filesystem::exists(Version("syn-en") / "old-marker"));
  EXPECT_FALSE(std::filesystem::exists(StagingFolder(Version("syn-en"))));
}

TEST_F(DiscInstall, InterruptedSwapIsRestoredByTheNextRun) {
  ASSERT_EQ(Install("en.iso", rec.Hooks()).status, InstallStatus::Installed);
  // A run killed between moving the old folder aside and moving the new one in.
  std::filesystem::rename(Version("syn-en"), BackupFolder(Version("syn-en")));
  test::WriteFile(StagingFolder(Version("syn-en")) / "partial", {1});
  rec.lines.clear();
  // Run without the reinstall flag, yet Installed is expected: bringing the old folder back does
  // not end the run as AlreadyInstalled.
  const InstallResult r = Install("en.iso", rec.Hooks());
  ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
  ExpectInstalled(Version("syn-en"), editions.at(0));
  EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(),
                      "restored the previous installation from " + BackupFolder(Version("syn-en")).string()),
            rec.lines.end());
}

// A forked installer that writes one byte to a pipe when its installation has returned and
// then waits to be killed, so that every round ends by the signal.
class KilledInstaller {
 public:
  // The child never returns from here, it pauses or exits, so it runs none of the test's remaining
  // code. If the pipe or the fork fails, started() is false and callers must check it before
  // anything else.
  KilledInstaller(const std::filesystem::path &root, std::span<const GameProfile> profiles) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      InstallHooks hooks;
      // The edition is already installed when the rounds begin; without the flag the child would
      // stop early and there would be no swap to interrupt.
      hooks.reinstall = true;
      InstallFromIso(Fixture("iso/ru.iso"), root, hooks, profiles);
      const char done = 'd';
      // Uses _exit so that a failing child does not run the exit handlers and buffer flushes it
      // inherited from the test process.
      if (write(fds[1], &done, 1) != 1) _exit(1);
      // A handled signal makes pause return, hence the loop; the process is meant to end by
      // SIGKILL alone.
      for (;;) pause();
    }
    // The parent has to give up its copy of the write end. While it stayed open, reading the pipe
    // after the child's death would block and not report the end.
    close(fds[1]);
    done_fd_ = fds[0];
  }
  ~KilledInstaller() {
    if (pid_ > 0) {  // a round that stopped early leaves no child waiting
      bool finished;
      Kill(finished);
    }
    // Closed after Kill, which still reads from it.
    if (done_fd_ >= 0) close(done_fd_);
  }
  bool started() const { return pid_ > 0 && done_fd_ >= 0; }
  KilledInstaller(const KilledInstaller &) = delete;
  KilledInstaller &operator=(const KilledInstaller &) = delete;
  // Blocks until the child reports its installation done; false when it died first.
  bool WaitDone() {
    char c;
    return read(done_fd_, &c, 1) == 1;
  }
  // Kills the child and reaps it: its wait status, and whether it had finished its installation.
  int Kill(bool &finished) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    char c;
    finished = read(done_fd_, &c, 1) == 1;  // the write end is gone: a byte, or the end
    return status;
  }

 private:
  pid_t pid_ = -1;
  int done_fd_ = -1;
};

// Killing the installer at any moment leaves the old or the new installation, complete.
TEST_F(DiscInstall, KilledRunsLeaveOldOrNewNeverAMix) {
  ASSERT_EQ(Install("ru.iso", rec.Hooks()).status, InstallStatus::Installed);
  const GameProfile &ru = editions.at(1);
  const auto folder = Version("syn-ru");
  // The kill points come from the time a forked installer takes, measured as the rounds run it.
  test::WriteFile(folder / "old-marker", {1});
  KilledInstaller timed(root.path(), editions.profiles());
  ASSERT_TRUE(timed.started());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(timed.WaitDone());
  const auto work = std::chrono::steady_clock::now() - start;
  bool finished = false;
  // The flag means nothing here because WaitDone has already taken the byte; the call just ends
  // the child.
  timed.Kill(finished);
  ASSERT_FALSE(std::filesystem::exists(folder / "old-marker")) << "a finished run installed anew";
  test::WriteFile(folder / "old-marker", {1});
  // Spread over the work and a half again, so that runs end in both states.
  const int rounds = 24;
  int saw_old = 0, saw_new = 0, interrupted = 0;
  // A failed ASSERT inside the lambda returns from the lambda alone, so the loops ask
  // HasFatalFailure after each round. Leftovers of a killed round are not cleared here, so the
  // next child also has to cope with them.
  const auto round = [&](int i, std::chrono::steady_clock::duration delay) {
    KilledInstaller child(root.path(), editions.profiles());
    ASSERT_TRUE(child.started());
    std::this_thread::sleep_for(delay);
    const int status = child.Kill(finished);
    // Any other ending, such as the child's own exit with 1, would mean that the round did not
    // test a kill.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "round " << i << ": status " << status;
    interrupted += !finished;
    const FolderCheck check = CheckGameFolder(folder, ru);
    ASSERT_EQ(check.state, GameState::Ready) << "round " << i << ": " << check.message;
    // The folder check goes by sizes, so the digests are compared too: a mix of old and new files,
    // or a half-written one, has to show.
    for (const InstallFile &row : ru.install_table)
      ASSERT_EQ(Sha256File(folder / row.target), row.sha256) << "round " << i << ": " << row.target;
    if (std::filesystem::exists(folder / "old-marker")) {
      // Checked in this direction alone: a finished run must have swapped, but an unfinished one
      // may have swapped as well, just before it could report.
      ASSERT_FALSE(finished) << "round " << i << ": the finished run left the old installation";
      ++saw_old;
    } else {
      ++saw_new;
      // Marks the new folder as the old one for the next round.
      test::WriteFile(folder / "old-marker", {1});
    }
  };
  for (int i = 0; i < rounds; ++i) {
    // The delay runs from 0 to one and a half times the work, in 23 equal steps. With 460 ms of
    // work a step is 30 ms: round 15 waits 450 ms, round 16 waits 480 ms and round 23 waits 690
    // ms. Multiplying before dividing keeps the rounding small.
    round(i, work * 3 * i / (2 * (rounds - 1)));
    if (HasFatalFailure()) return;
  }
  // A loaded machine can stretch or shrink the runs against the measured one: go on at the end
  // that is missing (an immediate kill, or ever longer waits) before judging the spread.
  for (int i = rounds; i < 3 * rounds && (saw_old == 0 || saw_new == 0 || interrupted == 0); ++i) {
    // A missing old state or interruption is sought first, with no wait at all. If just the new
    // state is missing, the waits grow: twice the work in round 24, three times in round 25, and
    // so on.
    round(i, saw_old == 0 || interrupted == 0 ? work * 0 : work * (2 + i - rounds));
    if (HasFatalFailure()) return;
  }
  RecordProperty("rounds_old", saw_old);
  RecordProperty("rounds_new", saw_new);
  RecordProperty("rounds_interrupted", interrupted);
  EXPECT_GT(saw_old, 0) << "no round was killed before the swap";
  EXPECT_GT(saw_new, 0) << "no round got as far as the swap";
  EXPECT_GT(interrupted, 0) << "every round had finished before its kill";
  // The next run clears whatever the killed ones left beside the folder.
  ASSERT_EQ(Install("ru.iso", rec.Hooks(true)).status, InstallStatus::Installed);
  std::filesystem::remove(folder / "old-marker");
  ExpectInstalled(folder, ru);
  // Counts the files of everything under versions, so leftovers in a staging or backup folder
  // beside this edition would raise the number.
  EXPECT_EQ(test::ListTree(root.path() / "versions").size(), ru.install_table.size());
}

// The edition of many files on a disc made with genisoimage. Each SHA-256 path the processor
// runs installs it alike, and a damaged file is told apart from its neighbours in its group.
TEST(DiscInstallGroups, ManyFilesInstallAndDamageIsFoundOnEveryPath) {
  if (std::system("command -v genisoimage >/dev/null 2>&1") != 0) GTEST_SKIP() << "genisoimage missing";
  test::ManyFiles many;
  const std::vector<InstallFile> &rows = many.rows;
  const GameProfile &profile = many.profile;
  const std::filesystem::path iso = many.work.path() / "many.iso";
  const std::string command =
      "genisoimage -quiet -J -V MANY -o '" + iso.string() + "' '" + many.disc.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<InstallFile> damaged_rows = rows;
  // The row below keeps a pointer into this string, so it must live as long as the runs that use
  // the damaged table. Its 64 characters are the length of a SHA-256 in hexadecimal.
  const std::string wrong(64, '0');
  // The disc stays intact; changing the expected digest is enough to make data/f12.bin look
  // damaged while its neighbours still match.
  damaged_rows[12].sha256 = wrong.c_str();  // one of the small files, which go in groups
  GameProfile damaged = profile;
  damaged.install_table = damaged_rows;
  for (const char *path : test::RunnableSha256Paths()) {
    SCOPED_TRACE(path);
    // The choice holds for the hashing that follows, so it is made before the installation and
    // given back with a null pointer after the loop.
    ASSERT_EQ(dvh_sha256_use_path(path), 1);
    // A new root for each path makes the first installation copy everything instead of finding the
    // previous one.
    ScratchFolder root;
    Recorder rec;
    const InstallResult r =
        InstallFromIso(iso, root.path(), rec.Hooks(), std::span<const GameProfile>(&profile, 1));
    ASSERT_EQ(r.status, InstallStatus::Installed) << Describe(r);
    ExpectInstalled(root.path() / "versions" / "many-1", profile);
    uint64_t total = 0;
    for (const InstallFile &row : rows) total += row.size;
    EXPECT_EQ(rec.last_done, total);
    // A sound copy of the edition is already installed, but its f12.bin cannot match the altered
    // digest either, so no repair is possible and the run must fail.
    const InstallResult bad =
        InstallFromIso(iso, root.path(), rec.Hooks(true), std::span<const GameProfile>(&damaged, 1));
    EXPECT_EQ(bad.status, InstallStatus::DamagedImage) << Describe(bad);
    // The fixed start of the message names this one file, so another file reported with it from
    // the same group would fail the test.
    EXPECT_EQ(bad.message.rfind("the image is damaged: data/f12.bin differ from the pressed files", 0), 0)
        << bad.message;
    // Cancelled at the first report: the workers may copy everything before a later one.
    Recorder cancel;
    cancel.cancel_after = 0;
    const InstallResult stopped =
        InstallFromIso(iso, root.path(), cancel.Hooks(true), std::span<const GameProfile>(&profile, 1));
    EXPECT_EQ(stopped.status, InstallStatus::Cancelled) << Describe(stopped);
    ExpectInstalled(root.path() / "versions" / "many-1", profile);  // the old installation stays
  }
  dvh_sha256_use_path(nullptr);
}

}  // namespace
}  // namespace dvh
