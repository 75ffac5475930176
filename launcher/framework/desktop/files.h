// File helpers on UTF-8 paths for the framework and its hosts; none throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

class Task;

// fopen on the UTF-8 path with a C mode ("rb", "wb", ...); the stream is not inherited by
// programs the launcher starts. A read ("r", "rb") never waits on a named pipe: it refuses one,
// a device and a socket (errno EACCES). Null on failure.
std::FILE *OpenFile(const std::string &path, const char *mode);
// Size of a file in bytes, -1 on any error (a folder included).
std::int64_t FileSize(const std::string &path);
// Removes a file or an empty folder; true when something was removed (a missing path: false).
bool RemoveFile(const std::string &path);
// Renames `from` to `to`, replacing `to`; true on success.
bool MoveFileOver(const std::string &from, const std::string &to);
// The absolute, lexically normal form of the path with "/" separators (no links resolved);
// the input unchanged when it cannot be made absolute.
std::string AbsolutePath(const std::string &path);

// The permissions of a file made by CreateFileBeside.
enum class BesideMode {
  LikeTarget,  // private (0600) unless `target` is an existing file, whose permissions it takes
  Private,     // always private (0600), for files that hold secrets
  Readable,    // readable by everyone (0644), for files that every user of the program reads
};
// Creates a new file beside `target` named `target`, a dot, six random characters and
// `suffix`, opened for binary writing with O_EXCL (so neither an existing file nor a link is
// ever reused). Returns the stream with its name in `temp_path`, or null.
std::FILE *CreateFileBeside(const std::string &target, const char *suffix, std::string &temp_path,
                            BesideMode mode = BesideMode::LikeTarget);
// Removes the files CreateFileBeside made for `target` with `suffix` that a killed process left:
// the regular files (a link or a folder of such a name is never touched) named exactly as it
// names them and untouched for a day. A writer still at work writes its file as it goes.
void RemoveStaleBeside(const std::string &target, const char *suffix);
// Flushes and syncs a stream made by CreateFileBeside and closes it; false when any of it
// failed (the stream is closed either way).
bool CloseSynced(std::FILE *file);

// A zel::Task job that copies `from` to `to` through a new temporary file beside `to`,
// renamed over it at the end; reports progress in bytes and stops at a cancel. Returns the
// error text, empty on success or cancel; no partial file is left under either name.
std::string CopyFileJob(Task &task, const std::string &from, const std::string &to);

}  // namespace zel
