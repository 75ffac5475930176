/*
 * Checks the wording and folder choice that user_data.h gives the launcher, without creating or
 * moving user data. The message tests pass hand-made outcomes to DescribeUserData, Reason and
 * UserDataFolderHelp and compare the returned text, so a wording change there has to be matched
 * here. The last test changes the process environment and puts it back at its end, because
 * PortFolder takes its answer from APPIMAGE or from the path of the running program.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "user_data.h"

namespace {

using dvh::UserDataOutcome;

// Fills both paths and the detail whatever the outcome, so the exact comparison also catches a
// message that mentions a path or reason it should leave out.
dvh::UserDataSelection Selection(UserDataOutcome outcome, bool explicit_root = false) {
  dvh::UserDataSelection s;
  s.outcome = outcome;
  s.root = "/r/user_data";
  s.legacy_root = "/r/user";
  s.detail = "cannot copy the data: Operation not supported";
  s.from_explicit_root = explicit_root;
  return s;
}

TEST(UserDataTextTest, DescribeComposesOneLinePerOutcome) {
  struct Case {
    UserDataOutcome outcome;
    bool explicit_root;
    bool warning;
    const char *text;
  };
  // kNotWritable has two rows because its advice depends on from_explicit_root. The last row casts
  // the number 7 and expects empty text with no warning.
  const Case cases[] = {
      {UserDataOutcome::kPortable, false, false, "User data: portable path selected: /r/user_data"},
      {UserDataOutcome::kMigrated, false, false,
       "User data: migrated legacy data from /r/user to /r/user_data"},
      {UserDataOutcome::kMigratedOldKept, false, true,
       "User data: migrated legacy data from /r/user to /r/user_data; the old folder was not removed (cannot "
       "copy "
       "the data: Operation not supported)"},
      {UserDataOutcome::kBothExist, false, true,
       "User data: /r/user_data and legacy data in /r/user both exist; /r/user_data selected, the legacy "
       "folder is "
       "left alone"},
      {UserDataOutcome::kLegacyFallback, false, true,
       "User data: migrating legacy data from /r/user failed (cannot copy the data: Operation not "
       "supported); using "
       "the legacy folder for this run, migration is retried at the next start"},
      {UserDataOutcome::kNotWritable, true, true,
       "User data: ERROR: the --user_data_root folder /r/user_data is not writable. Nothing was written. "
       "Choose a "
       "folder that can be written"},
      {UserDataOutcome::kNotWritable, false, true,
       "User data: ERROR: the port folder is not writable, so /r/user_data cannot be created. Nothing was "
       "written, "
       "and no other location is used. Start with --user_data_root <a writable folder> (or set "
       "DRAVENHOLT_USER_DATA_ROOT), or move the program to a writable folder"},
      {UserDataOutcome::kExplicitRoot, true, false, "User data: --user_data_root selected: /r/user_data"},
      {static_cast<UserDataOutcome>(7), false, false, ""},
  };
  for (const auto &c : cases) {
    const auto line = dvh::DescribeUserData(Selection(c.outcome, c.explicit_root));
    EXPECT_EQ(line.text, c.text) << "outcome " << static_cast<int>(c.outcome);
    EXPECT_EQ(line.warning, c.warning) << "outcome " << static_cast<int>(c.outcome);
  }
}

TEST(UserDataTextTest, ReasonAppendsTheSystemTextOnlyForAnError) {
  // A default-constructed error_code holds 0, meaning no error, so no colon or suffix may follow.
  EXPECT_EQ(dvh::Reason("cannot copy the data", std::error_code()), "cannot copy the data");
  const auto code = std::make_error_code(std::errc::not_supported);
  // The expected suffix comes from code.message() because the system's wording differs between
  // platforms.
  EXPECT_EQ(dvh::Reason("cannot copy the data", code), "cannot copy the data: " + code.message());
}

TEST(UserDataTextTest, HelpTextsByOutcome) {
  const std::string portable = "Saves and settings are stored in the portable user_data folder";
  for (int v : {0, 1, 2, 3, 7, 100}) {
    EXPECT_EQ(dvh::UserDataFolderHelp(static_cast<UserDataOutcome>(v)), portable) << v;
  }
  EXPECT_EQ(std::string(dvh::UserDataFolderHelp(UserDataOutcome::kExplicitRoot)),
            "Saves and settings are stored in the folder given by --user_data_root");
  // Only a fragment is matched here and below, so the rest of the sentence can change freely.
  EXPECT_NE(std::string(dvh::UserDataFolderHelp(UserDataOutcome::kNotWritable)).find("not writable"),
            std::string::npos);
  EXPECT_NE(
      std::string(dvh::UserDataFolderHelp(UserDataOutcome::kLegacyFallback)).find("previous user folder"),
      std::string::npos);
}

TEST(UserDataTextTest, PortFolderFollowsTheAppImageVariable) {
  const char *saved = std::getenv("APPIMAGE");
  // Copied before setenv runs, since changing the variable can invalidate the pointer from getenv.
  const std::string keep = saved ? saved : "";
  ::setenv("APPIMAGE", "/opt/games/Dravenholt.AppImage", 1);
  EXPECT_EQ(dvh::PortFolder(), std::filesystem::path("/opt/games"));
  ::setenv("APPIMAGE", "", 1);
  // readlink adds no terminator; the zeroed buffer and the limit of 1023 bytes keep the path
  // terminated.
  char exe[1024] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // An empty APPIMAGE counts like an unset one: the folder of the executable is used.
  EXPECT_EQ(dvh::PortFolder(), std::filesystem::path(exe).parent_path());
  // keep is empty both for an unset and for an empty variable, so the pointer decides; only its
  // nullness is used.
  if (saved)
    ::setenv("APPIMAGE", keep.c_str(), 1);
  else
    ::unsetenv("APPIMAGE");
}

}  // namespace
