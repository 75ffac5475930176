/*
 * Checks how LauncherSettings reads, changes and rewrites an ini file, using real files in a
 * temporary folder. Three layers of values are involved: the ones saved in the file, the pending
 * ones from Set, and the defaults in the settings table, with Get choosing between them. A typical
 * test puts a file in place, constructs the object on it, makes changes, saves, and then looks at
 * the raw text or at a second object built on the same path. The failure tests also check that the
 * blocked file is left as it was and that the changes stay pending for a later save.
 */
#include "launcher_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dvh_settings.h"
#include "launcher_rules.h"
#include "temp_dir.h"

using dvh::LauncherSettings;

TEST(LauncherSettings, ReadsTheFileWithTheSettingsParser) {
  TempDir dir;
  // Mixes CRLF and LF endings with lines that must leave no entry. The long line is 7 + 1100 =
  // 1107 bytes, past the 1024 limit, and the last key has 130 characters.
  WriteFile(dir / "dravenholt.ini",
            "[launcher]\r\nshow_launcher = 0\nshow_launcher = 1\n"
            "custom_key = some value # trailing comment\r\n"
            "# window_x = 5\n; window_y = 6\nbad key = 1\n" +
                std::string("long = ") + std::string(1100, 'x') + "\n" + std::string(130, 'k') + " = 1\n");
  LauncherSettings s(dir / "dravenholt.ini");
  EXPECT_EQ(s.Get("show_launcher", "fb"), "1") << "the last line wins";
  EXPECT_EQ(s.Get("custom_key", "fb"), "some value");
  EXPECT_EQ(s.Get("window_x", "fb"), "fb") << "a '#' comment is no setting";
  EXPECT_EQ(s.Get("window_y", "fb"), "fb") << "a ';' comment is no setting";
  EXPECT_FALSE(s.Has("long")) << "a line of 1024 bytes or more is skipped";
  // Only show_launcher and custom_key remain: the section header, the comments, the key with a
  // space, the long line and the 130-character key add nothing, and the repeated show_launcher
  // counts once.
  EXPECT_EQ(s.saved().size(), 2u);
  EXPECT_EQ(s.on_word, "1");
  EXPECT_EQ(s.off_word, "0");
}

TEST(LauncherSettings, GetAnswersPendingThenValidSavedThenDefault) {
  TempDir dir;
  // One line for each way a saved value can be answered: empty, refused by the table, accepted by
  // the table, and a key the table does not have.
  WriteFile(dir / "dravenholt.ini", "show_launcher =\nmsaa = 17\nfov = 90\nmine = v\n");
  LauncherSettings s(dir / "dravenholt.ini");
  const char *show_default = dvh_default_value("show_launcher");
  ASSERT_NE(show_default, nullptr);
  EXPECT_EQ(s.Get("show_launcher", "fb"), show_default) << "an empty saved value gives the default";
  EXPECT_EQ(s.Get("msaa", "fb"), dvh_default_value("msaa")) << "a refused value gives the default";
  EXPECT_EQ(s.Get("fov", "fb"), "90");
  EXPECT_EQ(s.Get("mine", "fb"), "v");
  EXPECT_EQ(s.Get("never", "fb"), "fb") << "only keys outside the table use the fallback";
  s.Set("msaa", "not checked");
  EXPECT_EQ(s.Get("msaa", "fb"), "not checked") << "pending values are not checked";
  s.Set("mine", "");
  EXPECT_EQ(s.Get("mine", "fb"), "") << "a pending empty value is answered";
  EXPECT_FALSE(s.Has("mine")) << "an empty pending value hides the saved one";
  EXPECT_FALSE(s.Has("vsync")) << "a default alone does not count";
  EXPECT_TRUE(s.Has("fov"));
}

TEST(LauncherSettings, SetDropsChangesEqualToTheFile) {
  TempDir dir;
  WriteFile(dir / "dravenholt.ini", "fov = 90\n");
  LauncherSettings s(dir / "dravenholt.ini");
  s.Set("fov", "90");
  EXPECT_TRUE(s.pending().empty());
  // The first Set makes a change pending; the second has to remove that entry again, not merely
  // skip adding one.
  s.Set("fov", "100");
  s.Set("fov", "90");
  EXPECT_TRUE(s.pending().empty()) << "set back to the saved value: nothing pending";
}

TEST(LauncherSettings, SetRefusesWhatTheFileCannotHold) {
  TempDir dir;
  LauncherSettings s(dir / "dravenholt.ini");
  // Each pair would read back differently or not at all once written as a line. A newline would
  // start a second setting, and " #" would begin a comment. The last value just reaches the line
  // limit: "k = " is 4 bytes, and 4 + 1020 = 1024. The NUL case passes its length of 3 because the
  // string would otherwise end at "a".
  const std::pair<std::string, std::string> refused[] = {
      {"k", "a\nb = 1"},
      {"k", "a\rb"},
      {"k", std::string("a\0b", 3)},
      {"k", "x #y"},
      {"two words", "1"},
      {"k;", "1"},
      {"#k", "1"},
      {"", "1"},
      {std::string(128, 'k'), "1"},
      {"k", std::string(1020, 'v')},
  };
  // All the pairs go through the same object, so an entry that slipped in would also fail the
  // checks of the pairs after it.
  for (const auto &[key, value] : refused) {
    s.Set(key, value);
    EXPECT_TRUE(s.pending().empty()) << "key '" << key.substr(0, 20) << "' value '" << value.substr(0, 20)
                                     << "'";
  }
  // A '#' with no space before it is part of the value, so this one is accepted and must survive a
  // save and a fresh read.
  s.Set("k", "x#y");
  EXPECT_EQ(s.Get("k", ""), "x#y");
  ASSERT_TRUE(s.Save());
  LauncherSettings back(dir / "dravenholt.ini");
  EXPECT_EQ(back.Get("k", ""), "x#y");
}

TEST(LauncherSettings, SaveWritesThroughTheSettingsRewrite) {
  TempDir dir;
  // The launcher folder does not exist yet, so the first save that has something to write must
  // also create it.
  std::filesystem::path file = dir / "launcher" / "dravenholt.ini";
  LauncherSettings s(file);
  EXPECT_TRUE(s.Save()) << "nothing pending";
  EXPECT_FALSE(std::filesystem::exists(file)) << "and nothing written";
  s.Set("fov", "95");
  // With no file to read, on_word is expected to be "1". If it is not, the key becomes "x" and the
  // search for the vsync line below fails.
  s.Set(s.on_word == "1" ? "vsync" : "x", s.off_word);
  ASSERT_TRUE(s.Save());
  EXPECT_TRUE(s.pending().empty());
  std::string text = ReadAll(file);
  EXPECT_NE(text.find("fov = 95\n"), std::string::npos) << text;
  EXPECT_NE(text.find("vsync = 0\n"), std::string::npos) << "toggles write 0, not off: " << text;
  // The test never sets this key: the rewrite adds the version line by itself.
  EXPECT_NE(text.find("settings_version = 3\n"), std::string::npos) << text;
  LauncherSettings back(file);
  EXPECT_EQ(back.Get("fov", ""), "95");
  EXPECT_FALSE(back.GetBool("vsync", true));
}

TEST(LauncherSettings, SaveKeepsCommentsAndUnknownLines) {
  TempDir dir;
  std::filesystem::path file = dir / "dravenholt.ini";
  WriteFile(file, "; my notes\n[section]\nfov = 80 # wide\nodd line\n");
  LauncherSettings s(file);
  s.Set("fov", "85");
  ASSERT_TRUE(s.Save());
  std::string text = ReadAll(file);
  // The changed line keeps its place but loses its trailing "# wide"; the lines around it, even
  // the one that is no setting, come through unchanged and in order.
  EXPECT_NE(text.find("; my notes\n[section]\nfov = 85\nodd line\n"), std::string::npos) << text;
}

TEST(LauncherSettings, SaveNowWritesOnlyItsKeys) {
  TempDir dir;
  std::filesystem::path file = dir / "dravenholt.ini";
  LauncherSettings s(file);
  s.Set("fov", "99");
  ASSERT_TRUE(s.SaveNow({{"window_x", "10"}, {"window_y", "20"}}));
  EXPECT_EQ(s.pending().count("fov"), 1u) << "other changes stay pending";
  LauncherSettings back(file);
  EXPECT_EQ(back.Get("window_x", ""), "10");
  EXPECT_FALSE(back.Has("fov"));
  // The value handed to SaveNow wins over a pending one for the same key. The pending 11 must go,
  // or a later Save would put it over the 12 just written.
  s.Set("window_x", "11");
  ASSERT_TRUE(s.SaveNow({{"window_x", "12"}}));
  EXPECT_EQ(s.pending().count("window_x"), 0u);
}

TEST(LauncherSettings, FailedSaveKeepsEverything) {
  TempDir dir;
  // The settings folder is a file: neither the folder nor the temporary file can be made.
  WriteFile(dir / "launcher", "in the way");
  LauncherSettings s(dir / "launcher" / "dravenholt.ini");
  s.Set("fov", "70");
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(s.save_error, std::strerror(ENOTDIR));
  EXPECT_EQ(s.pending().count("fov"), 1u);
  // A failed save must not count its values as saved, or the retry below would find nothing left
  // to write.
  EXPECT_TRUE(s.saved().empty());
  // With the obstacle gone, the same object saves again without a new Set, which shows that the
  // pending change outlived the failure.
  std::filesystem::remove(dir / "launcher");
  ASSERT_TRUE(s.Save()) << "a later save writes it all";
  EXPECT_EQ(s.save_error, "");
  EXPECT_TRUE(s.pending().empty());
  EXPECT_EQ(s.saved().at("fov"), "70");
}

// Whatever stands in place of the settings file is refused at once: the launcher shows the
// defaults, says why, and a save names the same cause and replaces nothing.
TEST(LauncherSettings, WhatCannotBeReadShowsTheDefaultsAndIsNeverReplaced) {
  // plant puts the obstacle in place and returns the settings path. why is the text expected from
  // both read_error and save_error, and kind is the file type that must still be there afterwards.
  struct Case {
    const char *what;
    std::function<std::filesystem::path(const TempDir &)> plant;
    std::string why;
    std::filesystem::file_type kind;
  };
  using Kind = std::filesystem::file_type;
  const Case cases[] = {
      {"a named pipe",
       [](const TempDir &d) {
         // EXPECT is used in these lambdas because a fatal ASSERT returns nothing, which does not
         // compile in a function that returns a path.
         EXPECT_EQ(::mkfifo((d / "dravenholt.ini").c_str(), 0600), 0);
         return d / "dravenholt.ini";
       },
       "is a named pipe", Kind::fifo},
      {"a folder",
       [](const TempDir &d) {
         std::filesystem::create_directory(d / "dravenholt.ini");
         return d / "dravenholt.ini";
       },
       "is a folder", Kind::directory},
      {"a symbolic link to itself",
       [](const TempDir &d) {
         EXPECT_EQ(::symlink((d / "dravenholt.ini").c_str(), (d / "dravenholt.ini").c_str()), 0);
         return d / "dravenholt.ini";
       },
       std::strerror(ELOOP), Kind::symlink},
      // A regular file whose first read fails (page 0 of this process is never mapped): the
      // error is never taken for the end of the file.
      {"a link to a file whose reads fail",
       [](const TempDir &d) {
         EXPECT_EQ(::symlink("/proc/self/mem", (d / "dravenholt.ini").c_str()), 0);
         return d / "dravenholt.ini";
       },
       std::strerror(EIO), Kind::symlink},
  };
  ::alarm(30);  // a read that waits on the pipe ends the program rather than hanging it
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path file = c.plant(dir);
    LauncherSettings s(file);
    EXPECT_EQ(s.read_error(), c.why);
    EXPECT_TRUE(s.saved().empty());
    EXPECT_EQ(s.Get("fov", ""), dvh_default_value("fov"));
    s.Set("fov", "70");
    // Static, so that the lambda below can reach it without a capture. It therefore outlives each
    // round of the loop and has to be cleared.
    static std::vector<std::string> logged;
    logged.clear();
    dvh::SetLauncherLog([](const char *line) { logged.emplace_back(line); });
    EXPECT_FALSE(s.Save());
    dvh::SetLauncherLog(nullptr);
    EXPECT_EQ(s.save_error, c.why);
    EXPECT_EQ(logged,
              std::vector<std::string>{"could not save the settings to " + file.string() + ": " + c.why});
    EXPECT_EQ(s.pending().count("fov"), 1u) << "kept for a later save";
    // With nothing pending the save fails the same way, so Play does the same whatever is pending.
    LauncherSettings idle(file);
    EXPECT_FALSE(idle.Save());
    EXPECT_EQ(idle.save_error, c.why);
    EXPECT_FALSE(idle.wrote());
    // symlink_status looks at the link itself. Following it would fail for the link to itself, and
    // would describe the target of the other link.
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.kind) << "still what it was";
  }
  ::alarm(0);
  TempDir dir;
  LauncherSettings missing(dir / "dravenholt.ini");
  EXPECT_EQ(missing.read_error(), "") << "no file yet is no fault";
}

// The game's bound: a file of exactly 1 MiB is read, one byte more shows the defaults with the
// cause and is never replaced (it claims its size; the zeros after the lines are sparse).
TEST(LauncherSettings, AFileLargerThanTheBoundShowsTheDefaultsAndIsKept) {
  for (const off_t size : {off_t(DVH_SETTINGS_FILE_MAX), off_t(DVH_SETTINGS_FILE_MAX) + 1}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    TempDir dir;
    const std::filesystem::path file = dir / "dravenholt.ini";
    WriteFile(file, "fov = 90\n");
    // Extends the file with zero bytes. They hold no newline, so they form one overlong line,
    // which is skipped, and fov = 90 is still read.
    ASSERT_EQ(::truncate(file.c_str(), size), 0);
    const bool read = size <= DVH_SETTINGS_FILE_MAX;
    LauncherSettings s(file);
    EXPECT_EQ(s.read_error(), read ? "" : "is larger than 1 MiB");
    EXPECT_EQ(s.Get("fov", ""), read ? "90" : dvh_default_value("fov"));
    // At exactly the bound, a save with nothing pending succeeds; one byte more and it fails with
    // the read error.
    EXPECT_EQ(s.Save(), read) << "nothing pending";
    s.Set("vsync", "0");
    EXPECT_FALSE(s.Save()) << "the rewrite would pass the bound, or the file cannot be read";
    EXPECT_EQ(s.save_error, read ? "the file would be larger than 1 MiB" : "is larger than 1 MiB");
    EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t(size)) << "kept";
    EXPECT_EQ(ReadAll(file).substr(0, 9), "fov = 90\n");
  }
}

TEST(LauncherSettings, WroteSaysWhetherASaveWroteChanges) {
  TempDir dir;
  LauncherSettings s(dir / "dravenholt.ini");
  EXPECT_TRUE(s.Save());
  EXPECT_FALSE(s.wrote()) << "nothing pending, no file written";
  EXPECT_FALSE(std::filesystem::exists(dir / "dravenholt.ini"));
  s.Set("fov", "90");
  EXPECT_TRUE(s.Save());
  EXPECT_TRUE(s.wrote());
  EXPECT_TRUE(s.Save());
  EXPECT_FALSE(s.wrote()) << "the next save had nothing to write";
  // Another writer put the pending value into the file first: the save succeeds and writes
  // nothing, and says so.
  const std::string theirs = ReadAll(dir / "dravenholt.ini");
  // This object still holds 90 as the saved value, so 100 becomes pending here even though the
  // other object writes it first.
  s.Set("fov", "100");
  LauncherSettings other(dir / "dravenholt.ini");
  other.Set("fov", "100");
  EXPECT_TRUE(other.Save());
  EXPECT_TRUE(other.wrote());
  const std::string written = ReadAll(dir / "dravenholt.ini");
  // Proves the other save really changed the file, so the comparison after the next save means
  // something.
  EXPECT_NE(written, theirs);
  EXPECT_TRUE(s.Save());
  EXPECT_FALSE(s.wrote()) << "the file already held fov = 100";
  EXPECT_EQ(ReadAll(dir / "dravenholt.ini"), written);
  EXPECT_TRUE(s.pending().empty());
}

TEST(LauncherSettings, AFileWithoutReadPermissionShowsTheDefaultsAndIsKept) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which reads a file of mode 000 all the same";
  TempDir dir;
  WriteFile(dir / "dravenholt.ini", "fov = 90\n");
  ASSERT_EQ(::chmod((dir / "dravenholt.ini").c_str(), 0), 0);
  LauncherSettings s(dir / "dravenholt.ini");
  EXPECT_EQ(s.read_error(), std::strerror(EACCES));
  EXPECT_EQ(s.Get("fov", ""), dvh_default_value("fov"));
  s.Set("vsync", "0");
  EXPECT_FALSE(s.Save());
  EXPECT_EQ(s.save_error, std::strerror(EACCES));
  // Gives the permission back first, as the test itself could not read the file otherwise.
  ASSERT_EQ(::chmod((dir / "dravenholt.ini").c_str(), 0600), 0);
  EXPECT_EQ(ReadAll(dir / "dravenholt.ini"), "fov = 90\n");
}

TEST(LauncherSettings, ResetToDefaults) {
  TempDir dir;
  std::filesystem::path file = dir / "dravenholt.ini";
  std::string all;
  // Writes each table key with its own default, so the reset finds every value already in the
  // file.
  for (const dvh_setting_t &row : dvh_settings) all += std::string(row.key) + " = " + row.default_text + "\n";
  WriteFile(file, all);
  LauncherSettings full(file);
  full.ResetToDefaults();
  EXPECT_TRUE(full.pending().empty()) << "every key already holds its default";

  LauncherSettings empty(dir / "missing.ini");
  empty.Set("custom", "kept");
  empty.ResetToDefaults();
  // A default still becomes pending when the file has no line for its key: one entry for each row
  // of the table, plus "custom".
  EXPECT_EQ(empty.pending().size(), static_cast<std::size_t>(DVH_SETTINGS_COUNT) + 1);
  EXPECT_EQ(empty.pending().at("custom"), "kept") << "keys outside the table are left alone";
}
