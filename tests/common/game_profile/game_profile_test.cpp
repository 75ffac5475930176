/*
 * Builds game folders under a temporary root, damages or removes one thing at a time, and compares
 * the state, message or return value that the profile functions give. The sizes in the built-in
 * tables are enough to lay out a passing copy, so zero-filled files stand for the real ones; a
 * test that needs digests brings rows of its own. Scan results feed the choice of a version, and
 * hand-made entries feed the choice and the removal. Log lines collect in one global list that
 * outlives each test, so a test that counts them must clear it first.
 */
#include "game_profile.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_no_wait.h"
#include "dvh_other_user.h"
#include "dvh_temp_folder.h"

namespace fs = std::filesystem;

// The launcher's log, as this module reaches it: the lines are kept for the tests to read.
std::vector<std::string> g_logged;
namespace dvh {
// The attribute needs a declaration of its own, because GCC does not accept it after the
// parameters of a definition. It has the compiler check each call's arguments, from the second on,
// against the format.
void Log(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Stands in for the launcher's logger at link time, so its signature must match the one the module
// calls. A line longer than 1023 characters is cut, which matters to a test that compares a whole
// line with a long path in it.
void Log(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_logged.emplace_back(line);
}
}  // namespace dvh

namespace {

// The expected digest of bytes in memory, to hold against what the module computes from a file.
// The conversion to a string relies on the terminating null in hex.
std::string digest_of(const std::string &bytes) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(bytes.data(), bytes.size(), hex);
  return hex;
}

// Creates the missing parent folders and replaces a file already there, so a second call on the
// same path changes its contents.
void write(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Growing an empty file fills it with zeros without writing them, so a guest image of 2568192
// bytes costs next to nothing. The contents are therefore wrong for any check that compares real
// digests.
void sized(const fs::path &path, uint64_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

class GameFolderTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty root, paths such as
  // "versions/en-116" would be relative and land in the current folder.
  void SetUp() override {
    root_ = make_temp_folder("dvh-profile");
    ASSERT_FALSE(root_.empty());
  }
  // remove_all deletes symbolic links without following them, so links planted by a test do not
  // lead the cleanup elsewhere.
  void TearDown() override { fs::remove_all(root_); }

  // A complete en-116 copy: the guest image at its size, every other file present.
  fs::path install_en116() {
    const dvh::GameProfile &en = dvh::KnownProfiles()[0];
    const fs::path folder = root_ / "versions" / "en-116";
    for (const dvh::InstallFile &row : en.install_table) sized(folder / row.target, row.size);
    return folder;
  }

  fs::path root_;
};

// Other tests pick profiles by position, such as [0] for en-116 and [3] for ptbr-117, so this
// order is a contract for them too. A new edition needs an entry in each of the three arrays and a
// new count.
TEST(GameProfiles, KnownProfilesInOrder) {
  const auto profiles = dvh::KnownProfiles();
  ASSERT_EQ(profiles.size(), 4u);
  const char *ids[] = {"en-116", "ru-116", "es-117", "ptbr-117"};
  const size_t rows[] = {256, 258, 256, 255};
  const uint64_t guest[] = {2568192, 2568192, 2584576, 2592768};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_NE(profiles[i].version, nullptr);
    EXPECT_STREQ(profiles[i].version->id, ids[i]);
    EXPECT_EQ(profiles[i].install_table.size(), rows[i]) << ids[i];
    // The guest image must be the first row: its target, kind and size are read by index here,
    // without a search.
    const dvh::InstallFile &first = profiles[i].install_table[0];
    EXPECT_STREQ(first.target, "guest.img");
    EXPECT_EQ(first.kind, 1u);
    EXPECT_EQ(first.size, guest[i]) << ids[i];
  }
  EXPECT_STREQ(profiles[0].install_table[0].source, "setup/kelvop6.exe");
  EXPECT_STREQ(profiles[0].install_table[1].source, "setup/MSVCIRT.DLL");
  EXPECT_EQ(profiles[0].discs.size(), 2u);
  EXPECT_STREQ(profiles[1].cabinet, "setup/data1.cab");
  EXPECT_EQ(profiles[1].install_table[0].in_cabinet, 1u);
  EXPECT_STREQ(profiles[1].install_table[5].target, "text/strings.dat");
  EXPECT_EQ(profiles[1].install_table[5].kind, 2u);
  EXPECT_EQ(profiles[1].install_table[5].source_size, 2592768u);
  EXPECT_STREQ(profiles[1].install_table[6].target, "text/dravn.ttf");
  EXPECT_EQ(profiles[1].install_table[6].size, 158048u);
  int cabinet_members = 0;
  // in_cabinet is summed as a number, so each row from the cabinet adds 1. The total is the guest
  // image plus 194 others, 195 of the 258 rows; the remaining 63 come from outside it.
  for (const dvh::InstallFile &row : profiles[1].install_table) cabinet_members += row.in_cabinet;
  EXPECT_EQ(cabinet_members, 1 + 194);
  // The comparison is case-sensitive, so a row spelled with capitals would not count. The row's
  // position in the table is left open.
  bool lower_stream = false;
  for (const dvh::InstallFile &row : profiles[2].install_table)
    lower_stream = lower_stream || std::string(row.target) == "data/stream.kva";
  EXPECT_TRUE(lower_stream);
}

TEST(GameProfiles, ProfileByIdAndTitles) {
  const auto profiles = dvh::KnownProfiles();
  // The lookup ignores case but wants the whole id: "RU-116" matches, the prefix "ru" does not.
  // The result points into the profiles passed in, as the address comparison shows.
  EXPECT_EQ(dvh::ProfileById(profiles, "RU-116"), &profiles[1]);
  EXPECT_EQ(dvh::ProfileById(profiles, "ru"), nullptr);
  EXPECT_STREQ(dvh::GameStateTitle(dvh::GameState::Ready), "Ready to play");
  EXPECT_STREQ(dvh::GameStateTitle(dvh::GameState::NotInstalled), "Game not installed");
  EXPECT_STREQ(dvh::GameStateTitle(dvh::GameState::InvalidFiles), "Invalid game files");
  // A value without a title gives an empty string and not a null pointer; EXPECT_STREQ tells the
  // two apart.
  EXPECT_STREQ(dvh::GameStateTitle(static_cast<dvh::GameState>(3)), "");
  EXPECT_STREQ(dvh::CheckDepthName(dvh::CheckDepth::Digests), "digests");
}

TEST_F(GameFolderTest, CompleteCopyIsReady) {
  install_en116();
  // Only one of the four known editions has a folder here, so a single entry also shows that
  // absent editions are left out of the list.
  const auto found = dvh::FindInstalledVersions(root_, dvh::KnownProfiles());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, dvh::GameState::Ready) << found[0].message;
  EXPECT_EQ(found[0].message, "");
  EXPECT_EQ(found[0].folder, root_ / "versions" / "en-116");
}

// The three steps build on one another in the same folder: each adds damage to what the step
// before left.
TEST_F(GameFolderTest, MissingOrWrongSizedFiles) {
  const fs::path folder = install_en116();
  const dvh::GameProfile &en = dvh::KnownProfiles()[0];
  fs::remove(folder / "data/menu/loader.ddf");
  dvh::FolderCheck check = dvh::CheckGameFolder(folder, en);
  EXPECT_EQ(check.state, dvh::GameState::InvalidFiles);
  EXPECT_EQ(check.message, "missing data/menu/loader.ddf");
  EXPECT_EQ(check.checked, &en);
  // loader.ddf is still missing, yet the message now names the guest image: the first row is
  // reported ahead of a fault in a later one. One byte short of 2568192 is enough.
  fs::resize_file(folder / "guest.img", 2568191);
  check = dvh::CheckGameFolder(folder, en);
  EXPECT_EQ(check.message, "guest.img has 2568191 bytes, expected 2568192");
  // Without the guest image the folder counts as not installed rather than invalid, whatever else
  // is missing, and no profile is reported as checked.
  fs::remove(folder / "guest.img");
  check = dvh::CheckGameFolder(folder, en);
  EXPECT_EQ(check.state, dvh::GameState::NotInstalled);
  EXPECT_EQ(check.checked, nullptr);
  EXPECT_EQ(check.message, "no guest image in " + folder.string());
}

// The open descriptors of this process.
int OpenDescriptors() {
  int n = 0;
  // The iterator's own descriptor is in the count as well. It is there on every call, so only
  // differences between two counts mean anything.
  for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A check opens every file of the edition and leaves none of them open: a launcher checks its
// editions at every start and after every install, and a game folder holds some hundred files.
TEST_F(GameFolderTest, ACheckLeavesNoFileOpen) {
  const fs::path folder = install_en116();
  const dvh::GameProfile &en = dvh::KnownProfiles()[0];
  const int before = OpenDescriptors();
  for (const dvh::CheckDepth depth : {dvh::CheckDepth::Sizes, dvh::CheckDepth::Digests}) {
    SCOPED_TRACE(dvh::CheckDepthName(depth));
    // Ready is expected at both depths although the files hold only zeros, so this test shows that
    // descriptors are closed, not that contents are compared.
    EXPECT_EQ(dvh::CheckGameFolder(folder, en, depth).state, dvh::GameState::Ready);
    EXPECT_EQ(OpenDescriptors(), before);
  }
  EXPECT_EQ(dvh::FindInstalledVersions(root_, dvh::KnownProfiles()).size(), 1u);
  EXPECT_EQ(OpenDescriptors(), before);
}

// A file of the right size that the player cannot read (another user's mode-600 copy) makes
// the version "Invalid game files" with the file and the cause named, never "Ready to play":
// the guest image as well as a data file, at either depth. Read as nobody when run as root,
// whose rights pass over every mode.
TEST_F(GameFolderTest, AFileThePlayerCannotReadIsNotReady) {
  if (::geteuid() == 0 && !dvh_can_become_nobody()) GTEST_SKIP() << kNoOtherUser;
  const dvh::GameProfile &en = dvh::KnownProfiles()[0];
  for (const char *target : {"guest.img", "data/menu/loader.ddf"}) {
    SCOPED_TRACE(target);
    // Starts each target from a fresh copy, so the modes set for the previous one do not carry
    // over.
    fs::remove_all(root_ / "versions");
    const fs::path folder = install_en116();
    const fs::path closed = folder / target;
    // The recursive iterator does not yield root_ itself, hence its separate chmod; without
    // passage through it, nobody could fail on the folder instead of on the one closed file.
    if (::geteuid() == 0) {
      // Everything else is open to the reader; the one file stays root's own.
      for (const auto &e : fs::recursive_directory_iterator(root_))
        ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
      ::chmod(root_.c_str(), 0755);
      ASSERT_EQ(::chown(closed.c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
    } else {
      // Mode 0 shuts out even the owner, which is enough when the test does not run as root.
      ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    }
    const std::string expected = std::string(target) + " cannot be read: " + std::strerror(EACCES);
    // Returns a number instead of using EXPECT, since as root it runs through dvh_run_as_nobody
    // and only its result is looked at afterwards. The order of the codes is the order of the
    // checks.
    const auto check = [&] {
      for (dvh::CheckDepth depth : {dvh::CheckDepth::Sizes, dvh::CheckDepth::Digests}) {
        const dvh::FolderCheck c = dvh::CheckGameFolder(folder, en, depth);
        if (c.state != dvh::GameState::InvalidFiles || c.checked != &en) return 1;
        if (c.message != expected) return 2;
      }
      const auto found = dvh::FindInstalledVersions(root_, dvh::KnownProfiles());
      // The version must still be listed when its guest image is unreadable, unlike when the image
      // is missing, so that the player sees the cause.
      if (found.size() != 1 || found[0].state != dvh::GameState::InvalidFiles || found[0].message != expected)
        return 3;
      return dvh::ChooseVersion(found, "en-116") == nullptr ? 0 : 4;
    };
    EXPECT_EQ(::geteuid() == 0 ? dvh_run_as_nobody(check) : check(), 0)
        << "1: another state, 2: another message, 3: listed otherwise, 4: chosen to play";
    ::chmod(closed.c_str(), 0644);
    // The same folder passes once the mode is restored: the mode was the only fault, and the
    // earlier verdict is not remembered.
    EXPECT_EQ(dvh::CheckGameFolder(folder, en).state, dvh::GameState::Ready) << "readable again";
  }
}

TEST_F(GameFolderTest, SameSizeCorruptionIsCaughtByDigests) {
  // A small profile of this test's own, with digests, as the installer's tables carry them.
  static const std::string guest = "guest image bytes", data = "level data";
  // The rows below keep bare pointers to these digests, so the strings must live at least as long
  // as the rows and the profile.
  static const std::string guest_digest = digest_of(guest), data_digest = digest_of(data);
  const dvh::InstallFile rows[] = {
      {0, "setup/kelvop6.exe", "guest.img", guest.size(), guest_digest.c_str(), 1, 0, nullptr},
      {0, "data/be.grf", "data/be.grf", data.size(), data_digest.c_str(), 0, 0, nullptr},
  };
  // Works on a copy, which leaves the built-in profile as it was for other tests. The copy's table
  // refers to the local rows and keeps the id en-116.
  dvh::GameProfile profile = dvh::KnownProfiles()[0];
  profile.install_table = rows;
  const fs::path folder = root_ / "versions" / "en-116";
  write(folder / "guest.img", guest);
  write(folder / "data/be.grf", data);
  EXPECT_EQ(dvh::CheckGameFolder(folder, profile, dvh::CheckDepth::Digests).state, dvh::GameState::Ready);
  write(folder / "data/be.grf", "level dat4");  // same size, other bytes
  // "level dat4" has the same 10 bytes as "level data", so the default depth, which compares
  // sizes, still passes it.
  EXPECT_EQ(dvh::CheckGameFolder(folder, profile).state, dvh::GameState::Ready) << "sizes only";
  const dvh::FolderCheck check = dvh::CheckGameFolder(folder, profile, dvh::CheckDepth::Digests);
  EXPECT_EQ(check.state, dvh::GameState::InvalidFiles);
  EXPECT_EQ(check.message, "data/be.grf is damaged (its SHA-256 differs)");
}

TEST_F(GameFolderTest, FoldersWithoutGuestImageAreNotListed) {
  write(root_ / "versions" / "es-117" / "data" / "x", "x");
  EXPECT_TRUE(dvh::FindInstalledVersions(root_, dvh::KnownProfiles()).empty());
  EXPECT_TRUE(dvh::FindInstalledVersions(root_ / "nothing", dvh::KnownProfiles()).empty());
  // The name guest.img exists here, so a test for mere existence would list this edition; it has
  // to be a file.
  fs::create_directories(root_ / "versions" / "ptbr-117" / "guest.img");  // a folder, not a file
  EXPECT_TRUE(dvh::FindInstalledVersions(root_, dvh::KnownProfiles()).empty());
}

// A version folder without a usable guest image is not listed, and one line says which file it
// is and what stands in its place; listing again does not say it again.
TEST_F(GameFolderTest, AFolderWithoutAUsableGuestImageIsNamedOnce) {
  const struct {
    const char *what;
    std::function<void(const fs::path &)> plant;  // given the guest image's path
    std::string said;                             // after "guest.img "; "" for no line
  } cases[] = {
      {"a named pipe", [](const fs::path &p) { EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe"},
      {"a folder", [](const fs::path &p) { fs::create_directory(p); }, "is a folder"},
      {"a link to a named pipe",
       [](const fs::path &p) {
         // The pipe lies beside the link under another name. The expected text describes what the
         // link leads to, not the link.
         EXPECT_EQ(::mkfifo((p.string() + ".pipe").c_str(), 0600), 0);
         fs::create_symlink("guest.img.pipe", p);
       },
       "is a named pipe"},
      {"a link to itself", [](const fs::path &p) { fs::create_symlink("guest.img", p); },
       std::string("cannot be looked at: ") + std::strerror(ELOOP)},
      {"nothing", [](const fs::path &) {}, "is missing"},
      {"a regular file", [](const fs::path &p) { write(p, "MZ"); }, ""},
  };
  const dvh::GameProfile &en = dvh::KnownProfiles()[0];
  for (const auto &c : cases) {
    // Each case gets a game folder of its own, so a line already logged for one path cannot
    // silence the line expected for another.
    const fs::path game = root_ / c.what;
    const fs::path folder = game / "versions" / "en-116";
    fs::create_directories(folder);
    c.plant(folder / "guest.img");
    g_logged.clear();
    const auto found = dvh::FindInstalledVersions(game, dvh::KnownProfiles());
    // The regular file holds 2 bytes, far from the size in the table, and is still listed: a wrong
    // size makes a version invalid, not absent.
    EXPECT_EQ(found.size(), c.said.empty() ? 1u : 0u) << c.what;
    const std::string line = "no guest image in " + folder.string() + ": guest.img " + c.said;
    if (c.said.empty()) {
      EXPECT_TRUE(g_logged.empty()) << c.what << ": " << (g_logged.empty() ? "" : g_logged[0]);
      continue;
    }
    ASSERT_EQ(g_logged.size(), 1u) << c.what;
    EXPECT_EQ(g_logged[0], line) << c.what;
    // The check itself gives the short message without the reason. It must not log either, as the
    // count of lines is still expected to be 1 after it.
    EXPECT_EQ(dvh::CheckGameFolder(folder, en).message, "no guest image in " + folder.string()) << c.what;
    EXPECT_TRUE(dvh::FindInstalledVersions(game, dvh::KnownProfiles()).empty()) << c.what;
    EXPECT_EQ(g_logged.size(), 1u) << c.what << ": said again";
  }
  g_logged.clear();
  EXPECT_TRUE(dvh::FindInstalledVersions(root_ / "nothing", dvh::KnownProfiles()).empty());
  // The message is evaluated only when the expectation fails, that is when the list has a first
  // line to show.
  EXPECT_TRUE(g_logged.empty()) << "no version folder, nothing to say: " << g_logged[0];
}

TEST(GameProfiles, ChooseVersion) {
  const auto p = dvh::KnownProfiles();
  using dvh::GameState;
  const std::vector<dvh::InstalledVersion> both = {
      {&p[0], "/g/versions/en-116", GameState::Ready, &p[0], ""},
      {&p[2], "/g/versions/es-117", GameState::Ready, &p[2], ""}};
  // The wanted id is matched without regard to case, and the result points into the list passed
  // in. An id that is not installed, or an empty one, falls back to the first ready entry.
  EXPECT_EQ(dvh::ChooseVersion(both, "ES-117"), &both[1]);
  EXPECT_EQ(dvh::ChooseVersion(both, "ptbr-117"), &both[0]);
  EXPECT_EQ(dvh::ChooseVersion(both, ""), &both[0]);
  const std::vector<dvh::InstalledVersion> invalid = {
      {&p[0], "/g/versions/en-116", GameState::InvalidFiles, &p[0], "missing x"},
      {nullptr, "/g/versions/x", GameState::Ready, nullptr, ""}};
  // Neither entry may be chosen: the first has invalid files, and the second is ready but has no
  // profile.
  EXPECT_EQ(dvh::ChooseVersion(invalid, "en-116"), nullptr);
  const std::vector<dvh::InstalledVersion> mixed = {
      {&p[0], "/g/versions/en-116", GameState::InvalidFiles, &p[0], "missing x"},
      {&p[3], "/g/versions/ptbr-117", GameState::Ready, &p[3], ""}};
  // Asking for an edition with invalid files gives another that is ready, so the caller cannot
  // assume that it got the id it asked for.
  EXPECT_EQ(dvh::ChooseVersion(mixed, "en-116"), &mixed[1]);
}

TEST_F(GameFolderTest, RemoveVersionRenamesThenDeletes) {
  const fs::path folder = root_ / "versions" / "en-116";
  write(folder / "guest.img", "x");
  write(folder / "data" / "menu" / "a.tga", "x");
  // This leaves the name that the removal renames to taken and not empty. POSIX rename fails onto
  // such a folder, so the leftovers have to be dealt with before the version can go.
  write(folder.string() + ".removing/old/leftover", "x");  // an interrupted removal
  const dvh::InstalledVersion version{&dvh::KnownProfiles()[0], folder, dvh::GameState::Ready, nullptr, ""};
  std::string error;
  ASSERT_TRUE(dvh::RemoveVersion(version, error)) << error;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(folder.string() + ".removing"));
  EXPECT_TRUE(fs::exists(root_ / "versions"));
}

TEST_F(GameFolderTest, RemoveVersionNeverLeavesTheVersionsFolder) {
  // Links inside the version folder point at files outside it: only the links go.
  const fs::path outside = root_ / "precious";
  write(outside / "keep.txt", "keep");
  const fs::path folder = root_ / "versions" / "en-116";
  write(folder / "guest.img", "x");
  // A deletion that followed this link would empty the outside folder, and keep.txt would be gone.
  fs::create_directory_symlink(outside, folder / "linked_dir");
  fs::create_symlink(outside / "keep.txt", folder / "linked_file");
  std::string error;
  const dvh::InstalledVersion version{&dvh::KnownProfiles()[0], folder, dvh::GameState::Ready, nullptr, ""};
  ASSERT_TRUE(dvh::RemoveVersion(version, error)) << error;
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_FALSE(fs::exists(folder));

  // A version folder that is itself a link: the link is removed, its target stays.
  fs::create_directory_symlink(outside, folder);
  ASSERT_TRUE(dvh::RemoveVersion(version, error)) << error;
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // symlink_status looks at the link itself. A plain exists follows it and would also say no for a
  // link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
}

TEST_F(GameFolderTest, RemoveVersionRefusesOtherFolders) {
  // The folder's name matches the id, but its parent is not called "versions"; that alone must be
  // enough to refuse.
  const fs::path old = root_ / "old" / "en-116";
  write(old / "guest.img", "x");
  std::string error;
  const auto &p = dvh::KnownProfiles();
  EXPECT_FALSE(dvh::RemoveVersion({&p[0], old, dvh::GameState::Ready, nullptr, ""}, error));
  EXPECT_EQ(error, "not a version folder: " + old.string());
  EXPECT_TRUE(fs::exists(old / "guest.img"));
  const fs::path other = root_ / "versions" / "es-117";
  write(other / "guest.img", "x");
  // A real version folder, but of es-117 while the profile is en-116: removing it would delete an
  // edition other than the one named.
  EXPECT_FALSE(dvh::RemoveVersion({&p[0], other, dvh::GameState::Ready, nullptr, ""}, error))
      << "id mismatch";
  EXPECT_FALSE(dvh::RemoveVersion({nullptr, other, dvh::GameState::Ready, nullptr, ""}, error));
  // Stricter than ProfileById and ChooseVersion, which both ignore case.
  EXPECT_FALSE(
      dvh::RemoveVersion({&p[2], root_ / "versions" / "ES-117", dvh::GameState::Ready, nullptr, ""}, error))
      << "the name must be exactly the id";
  EXPECT_TRUE(fs::exists(other / "guest.img"));
}

TEST_F(GameFolderTest, Sha256File) {
  write(root_ / "empty", "");
  // An empty file has a digest of its own; an empty string is returned only for what cannot be
  // read.
  EXPECT_EQ(dvh::Sha256File(root_ / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  write(root_ / "abc", "abc");
  EXPECT_EQ(dvh::Sha256File(root_ / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(dvh::Sha256File(root_ / "missing"), "");
  EXPECT_EQ(dvh::Sha256File(root_), "") << "a folder cannot be read";
  // A named pipe (or a link to one) has no digest, and the call does not wait for a writer.
  const std::string pipe = (root_ / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("pipe", root_ / "to-pipe");
  for (const fs::path &path : {fs::path(pipe), root_ / "to-pipe"}) {
    std::string digest = "unset";
    // Opening a named pipe for reading normally blocks until a writer comes. The starting value
    // "unset" lets the empty result below prove that the call finished and assigned it.
    EXPECT_TRUE(returns_without_waiting(pipe, [&] { digest = dvh::Sha256File(path); }))
        << path << ": the digest waited on the named pipe";
    EXPECT_EQ(digest, "") << path;
  }
  // More than one read block.
  const std::string big(3 * 1048576 + 5, 'z');
  // 3145733 bytes, three whole mebibytes and 5 more, so a reader that drops a short last block
  // gives another digest.
  write(root_ / "big", big);
  EXPECT_EQ(dvh::Sha256File(root_ / "big"), digest_of(big));
}

}  // namespace
