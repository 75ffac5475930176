// The texts that go with the user-data selection, and the program's folder.
#include <unistd.h>

#include <cstdlib>

#include "lx_paths.h"
#include "user_data.h"

namespace dvh {

// Only builds the text from the selection; nothing is logged or looked up here, so root,
// legacy_root and detail must already be filled in.
UserDataLogLine DescribeUserData(const UserDataSelection &s) {
  UserDataLogLine line;
  const std::string root = s.root.string();
  const std::string legacy = s.legacy_root.string();
  switch (s.outcome) {
    case UserDataOutcome::kPortable:
      line.text = "User data: portable path selected: " + root;
      break;
    case UserDataOutcome::kMigrated:
      line.text = "User data: migrated legacy data from " + legacy + " to " + root;
      break;
    case UserDataOutcome::kMigratedOldKept:
      line.text = "User data: migrated legacy data from " + legacy + " to " + root +
                  "; the old folder was not removed (" + s.detail + ")";
      break;
    case UserDataOutcome::kBothExist:
      line.text = "User data: " + root + " and legacy data in " + legacy + " both exist; " + root +
                  " selected, the legacy folder is left alone";
      break;
    case UserDataOutcome::kLegacyFallback:
      line.text = "User data: migrating legacy data from " + legacy + " failed (" + s.detail +
                  "); using the legacy folder for this run, migration is retried at the next start";
      break;
    case UserDataOutcome::kNotWritable:
      // The wording depends on who chose the root: a folder named by the user is reported as such,
      // while the portable folder comes with the ways to choose another.
      if (s.from_explicit_root) {
        line.text = "User data: ERROR: the --user_data_root folder " + root +
                    " is not writable. Nothing was written. Choose a folder that can be written";
      } else {
        line.text = "User data: ERROR: the port folder is not writable, so " + root +
                    " cannot be created. Nothing was written, and no other location is used. Start with "
                    "--user_data_root <a writable folder> (or set DRAVENHOLT_USER_DATA_ROOT), or move the "
                    "program to a writable folder";
      }
      break;
    case UserDataOutcome::kExplicitRoot:
      line.text = "User data: --user_data_root selected: " + root;
      break;
    // A number outside the enumeration leaves with an empty text and no warning, before the range
    // test below.
    default:
      return line;
  }
  const auto value = static_cast<std::int32_t>(s.outcome);
  // Relies on the stored numbers: kMigratedOldKept (2) to kNotWritable (5) warn, while 0, 1 and 6
  // do not. An outcome added later falls in or out of this range by its number alone.
  line.warning = value >= 2 && value <= 5;
  return line;
}

std::string Reason(const std::string &text, const std::error_code &error) {
  // Without this return a code of 0 would still add its own message to the text.
  if (error.value() == 0) return text;
  return text + ": " + error.message();
}

const char *UserDataFolderHelp(UserDataOutcome outcome) {
  switch (outcome) {
    case UserDataOutcome::kNotWritable:
      return "The user data folder is not writable, so nothing is saved. Start with --user_data_root <a "
             "writable "
             "folder>, or move the program to a writable folder";
    case UserDataOutcome::kExplicitRoot:
      return "Saves and settings are stored in the folder given by --user_data_root";
    case UserDataOutcome::kLegacyFallback:
      return "Saves and settings are stored in the previous user folder, because moving them into the "
             "portable "
             "user_data folder failed. It is tried again at the next start";
    // kPortable, kMigrated, kMigratedOldKept and kBothExist share this text, as does an unknown
    // number, so the result is never null.
    default:
      return "Saves and settings are stored in the portable user_data folder";
  }
}

std::filesystem::path PortFolder() {
  char exe[1024] = {};
  // readlink adds no terminator; the byte held back in the zeroed buffer ends the text.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) exe[0] = '\0';
  char folder[1024] = {};
  if (dvh_port_folder(exe, std::getenv("APPIMAGE"), folder, sizeof folder))
    return std::filesystem::path(folder);
  std::error_code ec;
  // This overload reports through ec instead of throwing; on failure the path is empty.
  return std::filesystem::current_path(ec);
}

}  // namespace dvh
