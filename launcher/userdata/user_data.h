// Choice of the user-data root (saves, the launcher's settings file, caches),
// its folder layout, and the one-time move of the earlier layout's data into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace dvh {

// How the root was chosen. The numbers are stored; do not renumber.
enum class UserDataOutcome : std::int32_t {
  kPortable = 0,         // the portable root; no earlier-layout data found
  kMigrated = 1,         // earlier data moved in; the old folder is gone
  kMigratedOldKept = 2,  // earlier data moved in; the old folder stayed (detail says why)
  kBothExist = 3,        // root and an earlier folder both hold data; nothing moved
  kLegacyFallback = 4,   // the move failed; the old folder is used in its earlier layout
  kNotWritable = 5,      // the root cannot be written; nothing was written
  kExplicitRoot = 6,     // the root named by the user; no earlier-layout data found
};

// "kPortable", "kMigrated", ... ; "unknown" for other values.
const char *UserDataOutcomeName(UserDataOutcome outcome);

// What the caller supplies.
struct UserDataRequest {
  std::filesystem::path port_folder;                  // the program's folder
  std::filesystem::path explicit_root;                // named by the user; empty when none
  std::vector<std::filesystem::path> legacy_folders;  // earlier-layout folders, preferred first
};

// Replaceable file operations; each reports through its error code like std::filesystem.
struct UserDataFileOps {
  std::function<void(const std::filesystem::path &, const std::filesystem::path &, std::error_code &)> rename;
  std::function<void(const std::filesystem::path &, const std::filesystem::path &, std::error_code &)>
      copy_file;
  std::function<void(const std::filesystem::path &, std::error_code &)> remove_all;
  // Decides whether the root can be written; empty: the built-in probe.
  std::function<bool(const std::filesystem::path &)> writable;
};

// The forwarding operations (std::filesystem's rename and remove_all, a copy of a regular
// file through the one opener that never overwrites) and no writable override.
UserDataFileOps DefaultUserDataFileOps();

// The result of a selection.
struct UserDataSelection {
  UserDataOutcome outcome = UserDataOutcome::kPortable;
  std::filesystem::path root;           // the root to use (the old folder after kLegacyFallback)
  std::filesystem::path portable_root;  // port_folder / "user_data"
  std::filesystem::path legacy_root;    // the earlier-layout folder found; empty when none
  std::string detail;                   // why a move failed or an old folder stayed
  bool from_explicit_root = false;
  bool legacy_layout = false;  // root is an earlier-layout folder
};

// The folders of a root.
struct UserDataPaths {
  std::filesystem::path root;
  std::filesystem::path launcher;
  std::filesystem::path saves;
  std::filesystem::path cache;
  std::filesystem::path settings_file;
};

// Name appended to the root's path text for the staging folder of a copy.
inline constexpr char kStagingSuffix[] = ".migrating";
// Name appended to an old folder's path text when it is set aside after a verified copy.
inline constexpr char kSetAsideSuffix[] = ".migrated";

// Chooses the root, checks it can be written and moves earlier-layout data in.
// File-system failures end in the outcome and `detail`; nothing is thrown for them.
// `rename`, `copy_file` and `remove_all` must be set.
UserDataSelection SelectUserData(const UserDataRequest &request, const UserDataFileOps &ops);

// The folders of `root` in the current or the earlier layout; touches no file.
UserDataPaths UserDataLayout(const std::filesystem::path &root, bool legacy_layout);

// The root named on the command line (may be null), else DRAVENHOLT_USER_DATA_ROOT, else empty.
std::filesystem::path ExplicitUserDataRoot(const char *text);

// The log line of a selection.
struct UserDataLogLine {
  bool warning = false;  // set for outcomes 2 to 5
  std::string text;      // empty for a value outside the enumeration
};

UserDataLogLine DescribeUserData(const UserDataSelection &selection);

// `text`, then ": " and the error's message when the code is not 0.
std::string Reason(const std::string &text, const std::error_code &error);

// The About page's help text for how the user-data folder was chosen.
const char *UserDataFolderHelp(UserDataOutcome outcome);

// The program's folder: that of the AppImage file when APPIMAGE is set, else of
// the running executable; the current folder when the text does not fit.
std::filesystem::path PortFolder();

}  // namespace dvh

extern "C" {

// The record filled by dvh_user_data_select; paths are absolute and normal.
typedef struct dvh_user_data_t {
  char root[260];
  char launcher_dir[260];
  char saves_dir[260];
  char cache_dir[260];
  char settings_path[260];
  std::int32_t outcome;        // a dvh::UserDataOutcome value
  std::int32_t legacy_layout;  // 1 when the root is an earlier-layout folder
  std::int32_t warning;        // 1 for outcomes 2 to 5
  std::int32_t writable;       // 1 unless the outcome is kNotWritable
  char description[1040];      // the log line
} dvh_user_data_t;

// Selects the user-data root from the program's location, the --user_data_root
// text (null or empty: none) and one more earlier-layout folder (null or empty:
// none), creates the launcher and saves folders when writable, and fills `out`.
// Returns 1 when all five paths were stored, 0 otherwise; the outcome, the
// flags and the line are filled in either case.
int dvh_user_data_select(const char *user_data_root, const char *extra_legacy_folder, dvh_user_data_t *out);
}
