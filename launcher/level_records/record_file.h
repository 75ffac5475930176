// Reading and writing the small records kept in a package folder. A record is written whole to
// its name with ".new" appended and renamed over the old one, every folder on the way opened
// without following a link, so a reader sees the old record or the new one and nothing is
// ever written through a link. The package folder itself is never created here: the listing
// writes its records from its own thread, and a package removed meanwhile (moved away to be
// deleted) must not come back as a folder of records that lists as a broken package.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

// Writes `text` as `relative` (a normalised relative path) below `folder`, making the folders
// between them when `create_folders`. False, with the old record untouched, on any failure; an
// existing `relative` that is not a regular file (a link, a pipe, a folder) is never replaced.
// The temporary "RELATIVE.new" is made through dvh::file::CreateFileBeneath: a link, a pipe, a
// socket or a device at its name is replaced and a folder there refuses the write, at once, and
// either adds one line to `lines` (when given): "manifest.json.new was a named pipe, not a record
// the launcher wrote: it was replaced".
bool WriteRecordBeneath(const std::filesystem::path &folder, std::string_view relative, std::string_view text,
                        bool create_folders, std::vector<std::string> *lines = nullptr);
// The package paths the program writes into a package itself: "manifest.json", "runtime.map",
// "external.link" and ".runtime" with everything below it, in any ASCII case, at the top only.
bool IsGeneratedPath(std::string_view path);
// A record's temporary: a generated path with ".new" appended ("manifest.json.new",
// ".runtime/listing.txt.new"), which its writer replaces whatever stands there.
bool IsRecordTemporary(std::string_view path);
// Reads a whole regular file of at most `limit` bytes (not through a link) into `text`.
bool ReadRecordFile(const std::filesystem::path &path, std::uint64_t limit, std::string &text);
// Opens the file `relative` (as NormalizeRelativePath accepts it) below `root` for reading
// through the one opener's dvh_open_regular_beneath (no link on the way or at the end, never
// waiting on what it names). The descriptor (blocking), or -1 with the cause in `why` ("is a
// named pipe", "No such file or directory", "path traversal") when it is given.
int OpenRegularBeneath(const std::filesystem::path &root, std::string_view relative, std::string *why = nullptr);

}  // namespace dvh
