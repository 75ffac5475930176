// The staging folder an import fills beside the installed packages, its one-step publish, the
// clean-up of leftovers, and the steps between: the streamed copy, the sizes found on disk, the
// duplicate test, the free-space test and the free id.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "import_hooks.h"
#include "import_result.h"
#include "import_status.h"
#include "package_file.h"
#include "package_plan.h"
#include "path_safety.h"

namespace dvh {

// A folder ".import-N" (or another prefix) under "custom_levels", held by an advisory lock on
// the file of the same name with ".lock" appended while this object lives, so that a second
// launcher's CleanLevelStaging leaves it alone. Destroyed unpublished, it is removed whole; while
// its owner's closing flag is set only its lock goes, and CleanLevelStaging takes it later.
class Staging {
 public:
  // Makes the first free name of `prefix` followed by 0 to 99 under `folder` (made when missing).
  // `closing` (may be null) is the flag of the task it works for, asked when it ends.
  Staging(const std::filesystem::path &folder, const char *prefix = ".import-",
          const std::atomic<bool> *closing = nullptr);
  ~Staging();
  Staging(const Staging &) = delete;
  Staging &operator=(const Staging &) = delete;

  // Empty when no folder could be made, and after a successful Publish.
  const std::filesystem::path &path() const { return path_; }
  // Renames the folder to `target` (beside it) without ever replacing an entry there; up to 5
  // attempts 100 ms apart. True once renamed.
  bool Publish(const std::filesystem::path &target);

 private:
  void Release();
  std::filesystem::path path_;
  std::filesystem::path held_;  // the name the lock belongs to once published
  int lock_fd_ = -1;
  const std::atomic<bool> *closing_ = nullptr;
};

// Renames `from` to `to`, never replacing an entry at `to`: up to 5 attempts, each failure
// followed by a 100 ms wait (a folder in use may be free again after it).
bool Rename(const std::filesystem::path &from, const std::filesystem::path &to);
// The same with the wait after a failure given (tests count them).
bool Rename(const std::filesystem::path &from, const std::filesystem::path &to, void (*wait)());

// Takes the advisory lock of `folder` (its path with ".lock" appended), made anew when `fresh`;
// a descriptor to give to ReleaseLock, or -1 when a living operation holds it.
int HoldLock(const std::filesystem::path &folder, bool fresh);
void ReleaseLock(const std::filesystem::path &folder, int fd);

// Removes the ".import-" and ".removing-" folders under "custom_levels" of `user_data` that no
// living operation holds, with their lock files. Returns how many folders it removed.
int CleanLevelStaging(const std::filesystem::path &user_data);

// A file found on disk by SizesOf: its package path as found, and its size.
struct SizedFile {
  std::string path;
  std::uint64_t size = 0;
};
// The files below `folder` (not the generated records), keyed by ASCII-lower-case path; the
// first of a key is kept. Empty when the folder cannot be listed or `cancelled` ends the walk.
std::map<std::string, SizedFile> SizesOf(const std::filesystem::path &folder, const ArchiveCancel &cancelled = {});

// The installed package folders under `folder` (symbolic links not followed) whose names are
// valid ids, sorted by their ASCII-lower-case names.
std::vector<std::string> InstalledIds(const std::filesystem::path &folder);

// True when both files (beneath their roots, no link followed) read side by side to their ends
// with every block equal. An open or read error on either side is a difference.
bool SameFile(const std::filesystem::path &left_root, const std::string &left,
              const std::filesystem::path &right_root, const std::string &right);

// True when the two folders hold the same files with the same bytes. `sizes` are SizesOf(staged).
// A file that cannot be opened or read on either side is a difference, and so is every file
// once `cancelled` answers true.
bool SameFiles(const std::filesystem::path &staged, const std::map<std::string, SizedFile> &sizes,
               const std::filesystem::path &installed, const ArchiveCancel &cancelled = {});

// The id of the installed package under `folder` that duplicates the staged one whose source
// hash is `hash`, or empty. A package whose manifest carries another hash is never compared.
// `cancelled` is asked before each package and each file compared; when it answers true the
// search ends with nothing found and `*stopped` (when given) set.
std::string FindDuplicate(const std::filesystem::path &folder, const std::filesystem::path &staged,
                          const std::map<std::string, SizedFile> &sizes, const std::string &hash,
                          const ArchiveCancel &cancelled = {}, bool *stopped = nullptr);

using dvh::file::FreeSpaceQuery;
// False only when `query` knows the space and it is below `need` plus 64 MiB.
bool EnoughSpace(const std::filesystem::path &folder, std::uint64_t need, const FreeSpaceQuery &query);

// `base`, or `base` followed by "-2" to "-99", whichever first names nothing under `folder`
// (links not followed). False with the last candidate in `id` when none is free or valid.
bool FreeId(const std::filesystem::path &folder, const std::string &base, std::string &id);

// The running count of one import's copy.
struct CopyProgress {
  std::uint64_t done = 0;  // bytes written so far
  std::uint64_t need = 0;  // bytes of the whole plan
  bool cancelled = false;
};
// Copies entry `index` of `reader` to `package_path` beneath `staging`'s root (a new file, no link
// followed), exactly `size` bytes, digested on the way into `sha256` (hex); the root's folders stay
// open from one file to the next (each looked at again before it is used, so a link planted on the
// way meanwhile is still refused). Returns 0 or the failing status with `text` the package path
// (empty for a cancel).
ImportStatus UnpackFile(ArchiveReader &reader, std::size_t index, const std::string &package_path,
                        std::uint64_t size, dvh::file::FilesBeneath &staging, const ImportHooks &hooks,
                        CopyProgress &copy, std::string &sha256, std::string &text);

// What the copy of a plan leaves for the rest of the import.
struct StagedCopy {
  std::map<std::string, std::string> digests;  // package path -> SHA-256 hex of the bytes written
  std::map<std::string, SizedFile> sizes;       // the staged files as found on disk again (SizesOf)
  std::vector<PackageFile> files;               // the same listing as PackageFiles gives it
};
// Sets `copy`'s `sizes` to SizesOf(folder) and its `files` to PackageFiles(folder) from one listing
// of the folder, each entry looked at relative to its folder's descriptor: the sizes are empty
// when the folder holds a pipe, a device or a socket (SizesOf refuses such a folder, PackageFiles
// leaves them out), and both are empty when the folder reader would not list it. The entry limit
// counts the files (and links and odd entries) alone; the folders have a limit of their own,
// `folders`, which a copy sets to the folders its plan makes: files in folders the package never
// named as entries are within the limit as the plan counted them.
void ListStaged(const std::filesystem::path &folder, StagedCopy &copy, std::uint64_t folders);

// Copies the planned files into `staging` (made beside the packages in `levels`) after the free
// space test, then checks their number and sizes on disk, the staging folder listed once for both
// `sizes` and `files`. False with `result`'s status and text set at the first failure; the caller's
// Staging removes what was written.
bool CopyPlanned(ArchiveReader &reader, const std::vector<PlannedFile> &planned, const std::filesystem::path &levels,
                 const ImportHooks &hooks, const FreeSpaceQuery &space, const Staging &staging, StagedCopy &copy,
                 ImportResult &result);

}  // namespace dvh
