/*
 * Runs the launcher's file chooser functions against real folders and environment variables. Tests
 * that need files build their own small tree in a TempDir, and tests whose result depends on the
 * environment set the variables through a ScopedEnv in their own block. The functions answer with
 * plain values, so each test compares whole lists, texts or flags without drawing anything.
 */
#include "file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Folders get a trailing slash, so one vector comparison checks the order and the kind of each
// entry together.
std::vector<std::string> Names(const dvh::FolderContents &c) {
  std::vector<std::string> names;
  for (const dvh::FolderEntry &e : c.entries) names.push_back(e.is_folder ? e.name + "/" : e.name);
  return names;
}

// Kilobytes round up to whole numbers, so 1025 bytes give "2 KB" and 1048575 still gives "1024
// KB". Megabytes start at exactly 1048576 with one decimal, and one byte below a gigabyte rounds
// to "1024.0 MB" instead of moving to the next unit.
TEST(FileChooser, FormatSizeAtEveryBound) {
  struct Case {
    std::uint64_t bytes;
    const char *text;
  };
  for (Case c : {Case{0, "0 KB"}, Case{1, "1 KB"}, Case{1024, "1 KB"}, Case{1025, "2 KB"}, Case{1048575, "1024 KB"},
                 Case{1048576, "1.0 MB"}, Case{1073741823, "1024.0 MB"}, Case{1073741824, "1.0 GB"},
                 Case{5368709120ull, "5.0 GB"}})
    EXPECT_EQ(dvh::FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(FileChooser, ListingFiltersAndOrders) {
  TempDir dir;
  const fs::path root = dir.path();
  // b.zip and B.zip are two files here, so the test needs a file system that tells case apart.
  for (const char *name : {"b.zip", "B.zip", "level.ZIP", "level.tar.gz", "noext", "a.7Z", ".hidden.zip", "c.rar"})
    WriteFile(root / name, "x");
  fs::create_directories(root / "zeta");
  fs::create_directories(root / "Alpha");
  fs::create_directories(root / ".secret");
  fs::create_directories(root / "real");
  // A link is judged by its target: this one is listed as a folder, while the dangling broken.zip
  // and the FIFO pipe.zip are left out although their names match the filter.
  fs::create_symlink(root / "real", root / "linked");
  fs::create_symlink(root / "missing", root / "broken.zip");
  ::mkfifo((root / "pipe.zip").c_str(), 0600);

  const dvh::FolderContents archives = dvh::ListFolder(root, ".zip;.7z;.rar", false);
  EXPECT_TRUE(archives.opened);
  EXPECT_EQ(archives.folder, root);
  // Folders come before files, and each group is sorted without regard to case, with B.zip before
  // b.zip on a tie. The lower-case filter also takes a.7Z and level.ZIP.
  EXPECT_EQ(Names(archives), (std::vector<std::string>{"Alpha/", "linked/", "real/", "zeta/", "a.7Z", "B.zip",
                                                       "b.zip", "c.rar", "level.ZIP"}));
  // Entry 4 is a.7Z, the first after the four folders, and it holds the single byte "x".
  EXPECT_EQ(archives.entries[4].size, 1u);
  EXPECT_EQ(Names(dvh::ListFolder(root, "/", false)),
            (std::vector<std::string>{"Alpha/", "linked/", "real/", "zeta/"}));
  // An empty filter takes every regular file: four visible folders, .secret and eight files make
  // 13.
  const dvh::FolderContents all = dvh::ListFolder(root, "", true);
  EXPECT_EQ(Names(all).size(), 4u + 1 + 8) << "every regular file and the hidden ones";
  const dvh::FolderContents missing = dvh::ListFolder(root / "nowhere", "", false);
  EXPECT_FALSE(missing.opened);
  EXPECT_TRUE(missing.entries.empty());
}

TEST(FileChooser, PlacesFromTheEnvironment) {
  TempDir dir;
  const fs::path home = dir.path() / "home", other = dir.path() / "profile";
  fs::create_directories(home / "Downloads");
  fs::create_directories(home / "Documents");
  fs::create_directories(other);
  const fs::path program = dir.path() / "program";
  fs::create_directories(program);
  // Other labels are dropped, so places that depend on the machine cannot upset the comparison.
  auto labels = [](const std::vector<dvh::Place> &places) {
    std::vector<std::string> out;
    for (const dvh::Place &p : places)
      if (p.label == "Program folder" || p.label == "Home" || p.label == "Downloads" || p.label == "Desktop" ||
          p.label == "Documents" || p.label == "Computer")
        out.push_back(p.label);
    return out;
  };
  {
    zel_test::ScopedEnv env;
    env.Set("HOME", home.string());
    env.Set("USERPROFILE", other.string());
    const auto places = dvh::StandardPlaces(program);
    // Desktop is absent because home has no such folder: a place is listed when its folder exists.
    EXPECT_EQ(labels(places), (std::vector<std::string>{"Program folder", "Home", "Downloads", "Documents", "Computer"}));
    EXPECT_EQ(places[1].path, home);
    EXPECT_EQ(places.back().path, fs::path("/"));
  }
  {
    zel_test::ScopedEnv env;
    env.Set("HOME", "");
    env.Set("USERPROFILE", other.string());
    const auto places = dvh::StandardPlaces(program);
    ASSERT_GE(places.size(), 2u);
    EXPECT_EQ(places[1].label, "Home");
    EXPECT_EQ(places[1].path, other) << "an empty HOME gives way to USERPROFILE";
  }
  {
    zel_test::ScopedEnv env;
    env.Set("HOME", std::nullopt);
    env.Set("USERPROFILE", std::nullopt);
    env.Set("USER", std::nullopt);
    EXPECT_EQ(labels(dvh::StandardPlaces(program)), (std::vector<std::string>{"Program folder", "Computer"}));
  }
  {
    zel_test::ScopedEnv env;
    env.Set("HOME", program.string());
    const auto places = dvh::StandardPlaces(program);
    EXPECT_EQ(labels(places).front(), "Program folder");
    // The unfiltered list is counted, so a second entry for this path would show under whatever
    // label it had.
    EXPECT_EQ(std::count_if(places.begin(), places.end(), [&](const dvh::Place &p) { return p.path == program; }), 1)
        << "the home that is the program folder is listed once";
  }
}

TEST(FileChooser, StartingFolderPrefersAPlaceWithAMatchingFile) {
  TempDir dir;
  const fs::path a = dir.path() / "a", b = dir.path() / "b";
  fs::create_directories(a / "sub");
  fs::create_directories(b);
  WriteFile(b / "level.zip", "x");
  // The first place holds a subfolder but no archive, so the search has to pass on to the second.
  const std::vector<dvh::Place> places = {{"Program folder", a}, {"Downloads", b}};
  EXPECT_EQ(dvh::StartingFolder(places, ".zip;.7z;.rar"), b);
  EXPECT_EQ(dvh::StartingFolder(places, "/"), a) << "folders only: the first place";
  EXPECT_EQ(dvh::StartingFolder({}, ".iso"), fs::current_path());
}

TEST(FileChooser, PreferenceAndChoice) {
  struct Pref {
    std::optional<std::string> env;
    const char *preference;
  };
  // The value is matched without regard to case and returned in lower case; an unknown one such as
  // "zenity" counts as no preference.
  for (const Pref &p : {Pref{std::nullopt, ""}, Pref{"BuiltIn", "builtin"}, Pref{"NATIVE", "native"},
                        Pref{"zenity", ""}, Pref{"", ""}}) {
    zel_test::ScopedEnv env;
    env.Set("DVH_FILE_CHOOSER", p.env);
    EXPECT_EQ(dvh::FileChooserPreference(), p.preference) << p.env.value_or("(unset)");
  }
  struct Case {
    bool native_only, gamescope, picker;
    const char *preference;
    bool builtin;
  };
  // A stated preference wins over the flags. Without one, native_only rules out the built-in
  // chooser, then gamescope selects it even with a picker present, and otherwise it steps in when
  // no picker exists.
  for (const Case &c : {Case{true, true, false, "builtin", true}, Case{false, true, false, "native", false},
                        Case{true, true, false, "", false}, Case{false, true, true, "", true},
                        Case{false, false, false, "", true}, Case{false, false, true, "", false}})
    EXPECT_EQ(dvh::UseBuiltInFileChooser(c.native_only, c.gamescope, c.picker, c.preference), c.builtin)
        << c.native_only << c.gamescope << c.picker << c.preference;
}

TEST(FileChooser, PickerProbeLooksForExecutablesOnThePath) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  WriteFile(bin / "kdialog", "#!/bin/sh\n");
  zel_test::ScopedEnv env;
  // The first PATH entry does not exist, so the probe must go on to the next one.
  env.Set("PATH", (dir.path() / "empty").string() + ":" + bin.string());
  EXPECT_FALSE(dvh::FilePickerAvailable()) << "not executable";
  fs::permissions(bin / "kdialog", fs::perms::owner_all);
  EXPECT_TRUE(dvh::FilePickerAvailable());
  env.Set("PATH", std::nullopt);
  EXPECT_FALSE(dvh::FilePickerAvailable()) << "an unset PATH means no picker";
}

}  // namespace
