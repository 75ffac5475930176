// Deleting, unlinking and rescanning installed packages in temporary user-data roots: each
// refuses what is not its kind of package, never touches a linked folder or a user's file, and
// an interrupted removal leaves nothing under the id that the next clean-up does not clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>

#include "level_maintenance.h"
#include "level_staging.h"
#include "package_link.h"
#include "temp_files.h"

using namespace dvh;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, because an ofstream does not, and replaces a file that
// already exists. The stream is a temporary, so it is closed at the end of the statement and the
// bytes can be read as soon as the call returns.
void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The starting tree of the tests: under custom_levels a real package folder, a records folder
// whose link points to elsewhere/My Level, and a plain symlink to the first. dir has to stay the
// first member, since levels and linked are initialised from it in declaration order.
struct Root {
  zel_test::TempDir dir{"dvh-maintain"};
  fs::path levels = dir.path() / "custom_levels";
  fs::path linked = dir.path() / "elsewhere/My Level";

  Root() {
    WriteFile(levels / "copied/data/level1.scn", "scene");
    WriteFile(levels / "copied/manifest.json", "{}");
    WriteFile(linked / "data/level1.scn", "scene");
    fs::create_directories(levels / "linked/.runtime");
    PackageLink link;
    link.path = linked;
    // This record makes the folder a linked package. RescanDropsOnlyTheCaches expects to find it
    // as external.link.
    EXPECT_TRUE(WritePackageLink(levels / "linked", link));
    WriteFile(levels / "linked/.runtime/listing.txt", "row");
    WriteFile(levels / "linked/.runtime/worlds.txt", "worlds");
    WriteFile(levels / "linked/manifest.json", "{}");
    // Following this entry leads to the files of copied, so a removal that followed symlinks would
    // destroy another package.
    fs::create_directory_symlink(levels / "copied", levels / "aliased");
  }
};

TEST(LevelMaintenance, DeleteAndUnlinkEachTakeOnlyTheirKindOfPackage) {
  struct Case {
    const char *id;
    bool unlink;
    // A null pointer leaves the tree as Root built it. The lambdas capture nothing, which lets
    // them convert to a plain function pointer.
    void (*before)(Root &);
    bool ok;
    std::string reason;  // the reason's start
  } cases[] = {
      {"copied", false, nullptr, true, ""},
      {"linked", false, nullptr, false, "not an installed package"},
      {"aliased", false, nullptr, false, "not an installed package"},
      {"../elsewhere", false, nullptr, false, "not an installed package"},
      {"missing", false, nullptr, false, "not an installed package"},
      {"linked", true, nullptr, true, ""},
      {"linked", true, [](Root &r) { WriteFile(r.levels / "linked/manifest.json.new", "{"); }, true, ""},
      {"linked", true, [](Root &r) { WriteFile(r.levels / "linked/save01.sav", "mine"); }, false,
       "its records folder holds other files: "},
      {"linked", true, [](Root &r) { fs::create_symlink(r.linked, r.levels / "linked/.runtime/x"); }, false,
       "its records folder holds other files: "},
      {"copied", true, nullptr, false, "not a linked package"},
      {"aliased", true, nullptr, false, "not a linked package"},
      // A leftover of an earlier removal of the same id goes first.
      {"copied", false, [](Root &r) { WriteFile(r.levels / ".removing-copied/old.txt", "old"); }, true, ""},
  };
  for (const Case &c : cases) {
    // A fresh tree for each row, since a removal that succeeds takes away folders later rows count
    // on.
    Root root;
    if (c.before) c.before(root);
    // symlink_status looks at the entry itself, so aliased counts by its link and not by its
    // target. "../elsewhere" resolves to a folder that does exist, so a refusal has to leave it in
    // place.
    const bool existed = fs::exists(fs::symlink_status(root.levels / c.id));
    std::string reason;
    const bool ok = c.unlink ? UnlinkLevelPackage(root.dir.path(), c.id, reason)
                             : DeleteLevelPackage(root.dir.path(), c.id, reason);
    EXPECT_EQ(ok, c.ok) << c.id << " " << c.unlink;
    // Only the start is compared, since the text may go on after it. An empty expected reason
    // gives substr(0, 0) and matches whatever was written.
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.id;
    // A success must remove the entry and a refusal must leave it as it was. For "missing" existed
    // is false, so nothing may appear under that id either.
    EXPECT_EQ(fs::exists(fs::symlink_status(root.levels / c.id)), existed && !ok) << c.id;
    // The linked folder and everything beside the package stay, and no removal is left behind.
    EXPECT_TRUE(fs::exists(root.linked / "data/level1.scn"));
    // Catches a removal of aliased or linked that reaches into copied. Rows that act on copied
    // itself are left to the check above.
    EXPECT_TRUE(fs::exists(root.levels / "copied/data/level1.scn") || std::string(c.id) == "copied");
    // rfind with position 0 can match only at the start of the name, so npos means the name lacks
    // the prefix.
    for (const auto &entry : fs::directory_iterator(root.levels))
      EXPECT_EQ(entry.path().filename().string().rfind(".removing-", 0), std::string::npos);
  }
}

TEST(LevelMaintenance, ARemovalHeldByAnotherLauncherIsNotStartedTwice) {
  Root root;
  const fs::path moved = root.levels / ".removing-copied";
  // The lock is taken on the path a removal moves the package to. Holder and remover share one
  // process here, so the lock must conflict within a process as well as between launchers.
  const int held = HoldLock(moved, true);
  ASSERT_GE(held, 0);
  std::string reason;
  EXPECT_FALSE(DeleteLevelPackage(root.dir.path(), "copied", reason));
  EXPECT_EQ(reason, "a file of the package is in use");
  // The refusal has to come before the first file is moved or deleted.
  EXPECT_TRUE(fs::exists(root.levels / "copied/data/level1.scn"));
  ReleaseLock(moved, held);
  // Once the lock is released the same call succeeds, so a refused attempt leaves nothing that
  // blocks a retry.
  EXPECT_TRUE(DeleteLevelPackage(root.dir.path(), "copied", reason));
}

TEST(LevelMaintenance, RescanDropsOnlyTheCaches) {
  Root root;
  EXPECT_TRUE(RescanLevelPackage(root.dir.path(), "linked"));
  EXPECT_FALSE(fs::exists(root.levels / "linked/.runtime/listing.txt"));
  EXPECT_FALSE(fs::exists(root.levels / "linked/.runtime/worlds.txt"));
  EXPECT_TRUE(fs::exists(root.levels / "linked/external.link"));
  EXPECT_TRUE(fs::exists(root.levels / "linked/manifest.json"));
  EXPECT_FALSE(RescanLevelPackage(root.dir.path(), "copied"));  // no records folder
  // An id that climbs out of custom_levels is refused even though the folder it names exists.
  EXPECT_FALSE(RescanLevelPackage(root.dir.path(), "../elsewhere"));
}

TEST(LevelMaintenance, AReadmeOpensOnlyAsARegularFileInsideThePackage) {
  Root root;
  WriteFile(root.levels / "copied/readme.txt", "read me");
  WriteFile(root.linked / "readme.txt", "read me");
  WriteFile(root.dir.path() / "outside/readme.txt", "not ours");
  fs::create_symlink(root.dir.path() / "outside/readme.txt", root.levels / "copied/info.txt");
  fs::create_directory_symlink(root.dir.path() / "outside", root.levels / "copied/docs");
  struct Case {
    const char *id;
    fs::path root;
    const char *readme;
    bool opens;
  } cases[] = {
      {"copied", root.levels / "copied", "readme.txt", true},
      {"copied", root.levels / "copied/", "readme.txt", true},
      {"linked", root.linked, "readme.txt", true},
      {"linked", root.levels / "linked", "readme.txt", false},  // a linked package reads its own folder
      {"copied", root.levels / "copied", "", false},
      {"copied", root.levels / "copied", "data/level1.scn", false},  // not a readme by its name
      {"copied", root.levels / "copied", "../../outside/readme.txt", false},
      {"copied", root.levels / "copied", "info.txt", false},         // became a link
      {"copied", root.levels / "copied", "docs/readme.txt", false},  // through a folder link
      {"copied", root.levels / "copied", "missing.txt", false},
      {"../copied", root.levels / "copied", "readme.txt", false},
  };
  for (const Case &c : cases) {
    // The fields are filled in by hand, so ResolveReadme gets ids, roots and names no scan has
    // filtered and must check each of them itself.
    LevelPackage package;
    package.id = c.id;
    package.root = c.root;
    package.readme = c.readme;
    fs::path found;
    EXPECT_EQ(ResolveReadme(root.dir.path(), package, found), c.opens) << c.id << " " << c.readme;
    if (c.opens) {
      EXPECT_EQ(found, c.root / c.readme);
    }
  }
}

TEST(LevelMaintenance, ALevelTextIsReadWholeFromARegularFileOnly) {
  Root root;
  const fs::path text = root.dir.path() / "readme.txt";
  // The byte e9 followed by a carriage return is not valid UTF-8, so the text can only be read
  // through a single-byte code page.
  WriteFile(text, "caf\xe9\r\n");
  std::string decoded;
  ASSERT_TRUE(ReadLevelText(text, decoded));
  EXPECT_EQ(decoded.rfind("caf\xc3\xa9", 0), 0u) << "Windows-1252 comes back as UTF-8";
  fs::create_symlink(text, root.dir.path() / "link.txt");
  EXPECT_FALSE(ReadLevelText(root.dir.path() / "link.txt", decoded));
  EXPECT_FALSE(ReadLevelText(root.dir.path() / "missing.txt", decoded));
  EXPECT_FALSE(ReadLevelText(root.dir.path(), decoded));
  // 8388608 bytes, 8 * 1024 * 1024, is the largest size accepted. One byte more makes the read
  // fail instead of returning a shortened text.
  for (const std::size_t size : {std::size_t(8388608), std::size_t(8388609)}) {
    WriteFile(root.dir.path() / "big.txt", std::string(size, 'a'));
    EXPECT_EQ(ReadLevelText(root.dir.path() / "big.txt", decoded), size == 8388608) << size;
  }
}

// A removal killed at any point leaves the package whole under its id or not there at all, and
// the next clean-up clears what it left aside.
TEST(LevelMaintenance, ARemovalKilledAnywhereLeavesNoHalfPackage) {
  constexpr int kFiles = 200;
  // The kill comes round * 150 microseconds after the fork, from 0 up to 3450, so it can strike at
  // different stages of the removal.
  for (int round = 0; round < 24; ++round) {
    Root root;
    for (int i = 0; i < kFiles; ++i) WriteFile(root.levels / "big/data" / ("f" + std::to_string(i) + ".txt"), "x");
    const pid_t child = ::fork();
    // A failed fork returns -1, and kill with -1 signals every process the user may signal, so the
    // test has to stop here.
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors. A normal return would let its
    // copy of Root delete the tree the parent still examines.
    if (child == 0) {
      std::string reason;
      ::_exit(DeleteLevelPackage(root.dir.path(), "big", reason) ? 0 : 1);
    }
    ::usleep(static_cast<useconds_t>(round * 150));
    ::kill(child, SIGKILL);
    // Until waitpid collects the child its pid cannot be reused, so the kill is harmless if the
    // child has already finished. After it nothing changes the tree any more.
    int status = 0;
    ::waitpid(child, &status, 0);
    const fs::path big = root.levels / "big";
    // Both outcomes are allowed, but if the id is still there all 200 files must be too.
    if (fs::exists(big)) {
      EXPECT_EQ(std::distance(fs::directory_iterator(big / "data"), fs::directory_iterator()), kFiles) << round;
    }
    CleanLevelStaging(root.dir.path());
    // Any name that begins with a dot counts as a leftover here, not just the removal prefix.
    for (const auto &entry : fs::directory_iterator(root.levels))
      EXPECT_EQ(entry.path().filename().string()[0] == '.', false) << round << " " << entry.path();
    std::string reason;
    // A package that survived the kill must still be removable after the clean-up.
    if (fs::exists(big)) {
      EXPECT_TRUE(DeleteLevelPackage(root.dir.path(), "big", reason)) << reason;
    }
    EXPECT_FALSE(fs::exists(big));
  }
}

}  // namespace

