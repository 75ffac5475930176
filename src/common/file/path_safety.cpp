/*
 * Checks relative path text, and opens, creates and renames files beneath a root folder without
 * following links below it. The calls that do so first bring the text to one normal form, split
 * off the file's name and walk the folders one openat at a time, so each step starts from a folder
 * already open instead of a path looked up again. The free functions walk afresh on each call,
 * while FilesBeneath keeps its folders open and compares them with what stands on disk before
 * using them again. PathIsWithin and HasReparseAncestor judge paths by name and leave nothing
 * open.
 */
#include "path_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "dvh_file_open.h"

namespace dvh::file {
namespace {

namespace fs = std::filesystem;

// Returns false so that a check can set its message and leave in one statement; error may be null.
bool Fail(std::string *error, const char *message) {
  if (error) *error = message;
  return false;
}

// Only A to Z change; the bytes of UTF-8 sequences pass through, and the locale plays no part.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCopy(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = LowerAscii(c);
  return out;
}

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char, and the
// first test would then refuse UTF-8 names.
bool IsRefusedCharacter(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

// Windows device names stay refused: packages are made on Windows and the names would
// not round-trip there.
bool IsReservedDeviceName(std::string_view segment) {
  if (segment.empty() || segment.front() == '.') return false;
  // The stem ends at the first dot: "NUL.tar.gz" gives "nul" and is reserved, "console.txt" gives
  // "console" and is not.
  std::string stem = LowerCopy(segment.substr(0, segment.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  // "com1" to "com9" and "lpt1" to "lpt9" are reserved; "com0" and "com10" are not.
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0))
    return stem[3] >= '1' && stem[3] <= '9';
  return false;
}

// Compared with whole lower-cased segments at any depth, so entries must be lower case:
// "data/Saves/a.txt" is protected through "saves".
constexpr std::array<std::string_view, 15> kProtectedNames = {"game",
                                                              "user",
                                                              "logs",
                                                              "mods",
                                                              "cache",
                                                              "saves",
                                                              "staging",
                                                              "versions",
                                                              "previews",
                                                              "user_data",
                                                              "downloads",
                                                              "screenshots",
                                                              "dravenholt.ini",
                                                              "user_data.migrating",
                                                              "vozeva-registry.txt"};

// Lower case with the dot, compared with what follows the last dot only, so "a.tar.gz" matches
// through ".gz".
constexpr std::array<std::string_view, 28> kProtectedExtensions = {
    ".iso", ".cue", ".sav", ".dat", ".kva",  ".smk", ".wtd",      ".bin", ".log",  ".dmp",
    ".pdb", ".ilk", ".obj", ".ini", ".json", ".key", ".meta",     ".spv", ".part", ".bak",
    ".tmp", ".zip", ".7z",  ".rar", ".tar",  ".gz",  ".appimage", ".undo"};

// Resolves the existing leading part through its links and folds the rest lexically.
bool CanonicalComponents(const fs::path &path, std::vector<std::string> &parts) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec || absolute.empty()) return false;
  // The weak form accepts a path whose end does not exist yet, which plain canonical would report
  // as an error.
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec || canonical.empty()) return false;
  parts.clear();
  for (const fs::path &part : canonical.lexically_normal()) {
    // A trailing slash yields an empty last part; dropping it makes "/a/b/" and "/a/b" compare
    // equal.
    if (!part.empty()) parts.push_back(part.native());
  }
  return !parts.empty();
}

// Reads errno itself, so it has to run before a close or any other call that may change it.
std::string ErrnoText(const char *what, const std::string &name) {
  return std::string(what) + " " + name + ": " + std::strerror(errno);
}

// The root itself may be reached through a link; what lies below it may not.
int OpenRoot(const fs::path &root, std::string *error) {
  const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 && error) *error = ErrnoText("cannot open the folder", root.native());
  return dir;
}

// The first segment of the normal form `rest`, which loses it and its slash.
std::string_view NextSegment(std::string_view &rest) {
  const std::size_t slash = rest.find('/');
  const std::string_view segment = rest.substr(0, slash);
  // "a/b/c" gives "a" and leaves "b/c"; the last segment leaves rest empty, which ends the
  // callers' loops.
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return segment;
}

// Opens the folder `segment` in `dir` (made first when `create`) with O_NOFOLLOW; a descriptor or
// -1 with a message. ELOOP and ENOTDIR are what a link or a file in the folder's place give.
int OpenSegment(int dir, const std::string &segment, bool create, std::string *error) {
  // EEXIST passes whatever stands there; the open below decides whether it is a real folder.
  if (create && ::mkdirat(dir, segment.c_str(), 0755) != 0 && errno != EEXIST) {
    if (error) *error = ErrnoText("cannot create the folder", segment);
    return -1;
  }
  const int next = ::openat(dir, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (next < 0 && error) *error = ErrnoText("cannot open the folder", segment);
  return next;
}

// Splits the normal form of a file's path into its folder (empty for the root) and its name.
void SplitNormal(const std::string &normal, std::string &folder, std::string &name) {
  // "a/b/c.txt" splits into "a/b" and "c.txt", and "c.txt" into an empty folder and "c.txt".
  const std::size_t slash = normal.rfind('/');
  folder = slash == std::string::npos ? std::string() : normal.substr(0, slash);
  name = slash == std::string::npos ? normal : normal.substr(slash + 1);
}

}  // namespace

// Builds output segment by segment: "data\a/./b.txt" becomes "data/a/b.txt". After a failure
// output may hold the segments accepted so far, so it is meaningful only when the call returns
// true. Letter case is kept.
bool NormalizeRelativePath(std::string_view text, std::string &output, std::string *error) {
  output.clear();
  if (text.empty()) return Fail(error, "empty path");
  if (text.front() == '/' || text.front() == '\\') return Fail(error, "absolute path");
  // The character check below would refuse the colon too; testing here gives the more exact
  // message.
  if (text.size() >= 2 && text[1] == ':') return Fail(error, "drive-qualified path");

  std::string copy(text);
  for (char &c : copy) {
    if (c == '\\') c = '/';
  }
  while (!copy.empty() && copy.back() == '/') copy.pop_back();
  if (copy.empty()) return Fail(error, "empty path");
  // Measured after trailing slashes are gone but before "." segments drop out, so those still
  // count.
  if (copy.size() > kMaxRelativePathBytes) return Fail(error, "path too long");

  std::string_view rest(copy);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    bool last = slash == std::string_view::npos;
    if (segment.empty()) return Fail(error, "empty path segment");
    if (segment == ".") {
      // A "." at the end names no file: "a/." is refused, while "a/./b" becomes "a/b".
      if (last) return Fail(error, "empty path segment");
      rest.remove_prefix(slash + 1);
      continue;
    }
    if (segment == "..") return Fail(error, "path traversal");
    if (segment.size() > kMaxPathSegmentBytes) return Fail(error, "path segment too long");
    for (char c : segment) {
      if (IsRefusedCharacter(static_cast<unsigned char>(c))) return Fail(error, "invalid character in path");
    }
    // Windows drops a trailing space or dot, so "a." and "a" would be the same name there. The
    // segment is known not to be empty here, as back() requires.
    if (segment.back() == ' ' || segment.back() == '.') return Fail(error, "invalid path segment ending");
    if (IsReservedDeviceName(segment)) return Fail(error, "reserved path name");
    if (!output.empty()) output.push_back('/');
    output.append(segment);
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

bool IsSafeRelativePath(std::string_view text, std::string *error) {
  std::string scratch;
  return NormalizeRelativePath(text, scratch, error);
}

// Works on the text as given and does not check that it is a valid relative path; that is the job
// of NormalizeRelativePath.
bool IsProtectedRelativePath(std::string_view text) {
  std::string lowered = LowerCopy(text);
  for (char &c : lowered) {
    if (c == '\\') c = '/';
  }
  std::string_view rest(lowered);
  while (true) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    // 13 is the length of the prefix, so "game.install-7" matches and "game.install" does not.
    if (segment.substr(0, 13) == "game.install-") return true;
    for (std::string_view name : kProtectedNames) {
      if (segment == name) return true;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  std::size_t dot = lowered.rfind('.');
  std::size_t slash = lowered.rfind('/');
  // The dot must lie in the last segment: in "v1.x/readme" it comes before the slash, so there is
  // no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string_view extension = std::string_view(lowered).substr(dot);
    for (std::string_view protected_extension : kProtectedExtensions) {
      if (extension == protected_extension) return true;
    }
  }
  return false;
}

// Compares whole components of the resolved paths, so "/data/mods2" is not within "/data/mods", as
// a plain text prefix would claim. The root counts as within itself, and a path that cannot be
// resolved gives false.
bool PathIsWithin(const fs::path &path, const fs::path &root) {
  std::vector<std::string> root_parts;
  std::vector<std::string> path_parts;
  if (!CanonicalComponents(root, root_parts)) return false;
  if (!CanonicalComponents(path, path_parts)) return false;
  if (path_parts.size() < root_parts.size()) return false;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (root_parts[i] != path_parts[i]) return false;
  }
  return true;
}

// True also stands for "cannot tell": a path outside root, or one that cannot be examined, is
// answered as if a link were on the way.
bool HasReparseAncestor(const fs::path &path, const fs::path &root) {
  // Purely textual, so both paths need the same form; an absolute path against a relative root
  // gives an empty result.
  fs::path relative = path.lexically_relative(root);
  if (relative.empty()) return true;
  auto it = relative.begin();
  if (*it == "..") return true;
  std::vector<fs::path> elements(relative.begin(), relative.end());
  fs::path current = root;
  // Stops before the last element: for "a/b/c.txt" the folders "a" and "a/b" are examined, not the
  // file itself. The root is not examined either.
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    current /= elements[i];
    std::error_code ec;
    fs::file_status status = fs::symlink_status(current, ec);
    if (ec) {
      // What does not exist cannot be a link, whether or not the library sets an error code along
      // with it.
      if (status.type() == fs::file_type::not_found) continue;
      return true;
    }
    if (status.type() == fs::file_type::not_found) continue;
    if (fs::is_symlink(status)) return true;
  }
  return false;
}

bool IsRegularFile(const fs::path &path) {
  std::error_code ec;
  // Looks at the entry itself, so a link to a regular file gives false.
  fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(status);
}

std::string Utf8Path(const fs::path &path) {
  // The native form is already char text here, so the bytes pass unchanged and are not checked to
  // be valid UTF-8.
  return path.native();
}

fs::path PathFromUtf8(std::string_view text) {
  return fs::path(std::string(text));
}

bool IsSymlinkZipEntry(std::uint32_t external_attributes) {
  // Archives made on Unix keep the file mode in the upper 16 bits, with the file type in its top
  // four. A link of mode 0120777 gives 0xA1FF0000 and matches; a regular file of mode 0100644
  // gives 0x81A40000 and does not.
  return (external_attributes & 0xF0000000u) == 0xA0000000u;
}

// An empty relative means the root itself. The caller owns the returned descriptor and must close
// it.
int OpenDirectoryBeneath(const fs::path &root, std::string_view relative, bool create, std::string *error) {
  std::string normal;
  if (!relative.empty() && !NormalizeRelativePath(relative, normal, error)) return -1;
  int dir = OpenRoot(root, error);
  if (dir < 0) return -1;
  std::string_view rest(normal);
  while (!rest.empty()) {
    const std::string segment(NextSegment(rest));
    const int next = OpenSegment(dir, segment, create, error);
    ::close(dir);
    // The parent is closed by now on either outcome, so a failure leaves no descriptor open.
    // Folders made on the way stay.
    if (next < 0) return -1;
    dir = next;
  }
  return dir;
}

namespace {

// The folder of `relative` below `root`, opened as OpenDirectoryBeneath opens it, and the name
// of the file in it; -1 with a message.
int OpenParentBeneath(const fs::path &root, std::string_view relative, bool create_folders, std::string &name,
                      std::string *error) {
  std::string normal, folder;
  if (!NormalizeRelativePath(relative, normal, error)) return -1;
  SplitNormal(normal, folder, name);
  return OpenDirectoryBeneath(root, folder, create_folders, error);
}

// Opens `name` in `dir` through the one opener, no link followed: never waiting on what it is, a
// regular file made blocking again, anything else closed and refused. An exclusive create fails on
// whatever stands at the name (a link, a pipe, a device, a folder) without opening it.
int OpenRegularAt(int dir, const std::string &name, int flags, unsigned mode, std::string *error) {
  char why[128];
  const int fd = dvh_open_file_at(dir, name.c_str(), flags | O_NOFOLLOW, mode, why, sizeof why);
  if (fd >= 0) return fd;
  // A result of -2 means something opened but was no regular file; its kind, left in why, gives
  // way to one fixed text, while -1 keeps the system's cause.
  if (error) *error = "cannot open the file " + name + ": " + (fd == -2 ? "not a regular file" : why);
  return -1;
}

}  // namespace

// The caller owns the returned descriptor, which stays valid after its folder's descriptor is
// closed.
int OpenFileBeneath(const fs::path &root, std::string_view relative, int flags, unsigned mode,
                    bool create_folders, std::string *error) {
  std::string name;
  const int dir = OpenParentBeneath(root, relative, create_folders, name, error);
  if (dir < 0) return -1;
  const int fd = OpenRegularAt(dir, name, flags, mode, error);
  ::close(dir);
  return fd;
}

// Opens nothing yet; a root that cannot be opened shows up as a failure of the first Open that
// reaches it.
FilesBeneath::FilesBeneath(fs::path root) : root_(std::move(root)) {}

FilesBeneath::~FilesBeneath() {
  Drop(0);
  if (root_fd_ >= 0) ::close(root_fd_);
}

// Closes the held folders from this depth down and forgets them; a depth at or past the end does
// nothing.
void FilesBeneath::Drop(std::size_t from) {
  for (std::size_t i = from; i < held_.size(); ++i) ::close(held_[i].fd);
  if (from < held_.size()) held_.resize(from);
}

// Returns a descriptor that this object keeps, so the caller must not close it. held_[i] is the
// folder at depth i of the path walked last: after "a/b/c", reaching "a/x" uses "a" again, drops
// "b" and "c" and opens "x".
int FilesBeneath::Reach(std::string_view normal, bool create, std::string *error) {
  // Opened once and kept, so later calls stay in the same folder even when the root's path comes
  // to name another. After a failure the next call tries again.
  if (root_fd_ < 0 && (root_fd_ = OpenRoot(root_, error)) < 0) return -1;
  int dir = root_fd_;
  std::size_t depth = 0;
  for (std::string_view rest = normal; !rest.empty(); ++depth) {
    const std::string_view segment = NextSegment(rest);
    if (depth < held_.size()) {
      // Still the folder that was opened under this name, looked at where it stands now: a link,
      // a file or another folder there is walked afresh below (and a link then refused).
      const Held &held = held_[depth];
      struct stat st {};
      // The descriptor held open keeps the inode number from being given to another folder, so an
      // equal device and inode mean the same folder.
      if (held.name == segment && ::fstatat(dir, held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == held.device &&
          static_cast<std::uint64_t>(st.st_ino) == held.inode) {
        dir = held.fd;
        continue;
      }
      // The deeper folders were reached through this one, so they go too. held_ then ends at this
      // depth, and the push_back below lands at the right index.
      Drop(depth);
    }
    Held held;
    held.name = std::string(segment);
    held.fd = OpenSegment(dir, held.name, create, error);
    if (held.fd < 0) return -1;
    struct stat st {};
    if (::fstat(held.fd, &st) != 0) {
      if (error) *error = ErrnoText("cannot open the folder", held.name);
      ::close(held.fd);
      return -1;
    }
    held.device = static_cast<std::uint64_t>(st.st_dev);
    held.inode = static_cast<std::uint64_t>(st.st_ino);
    dir = held.fd;
    // Added only once the open and fstat have both succeeded, so each held folder has the numbers
    // it is compared by.
    held_.push_back(std::move(held));
  }
  // Deeper held folders stay: the next file may go back into them, and they are looked at again.
  return dir;
}

int FilesBeneath::Open(std::string_view relative, int flags, unsigned mode, bool create_folders,
                       std::string *error) {
  std::string normal, folder, name;
  if (!NormalizeRelativePath(relative, normal, error)) return -1;
  SplitNormal(normal, folder, name);
  // Borrowed from held_, hence no close here, unlike in OpenFileBeneath.
  const int dir = Reach(folder, create_folders, error);
  if (dir < 0) return -1;
  return OpenRegularAt(dir, name, flags, mode, error);
}

int CreateFileBeneath(const fs::path &root, std::string_view relative, unsigned mode, bool create_folders,
                      std::string *error, unsigned *found) {
  // Stays 0 when nothing stood at the name or the call failed before looking; otherwise it
  // receives the mode of what was there, even if the call fails later.
  if (found) *found = 0;
  std::string name;
  const int dir = OpenParentBeneath(root, relative, create_folders, name, error);
  if (dir < 0) return -1;
  int fd = -1;
  struct stat st {};
  // Looks at a link itself, so found reports the link and not what it points to.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (found) *found = st.st_mode;
    // unlinkat without AT_REMOVEDIR does not remove folders, so this case gets its own message and
    // the folder stays.
    if (S_ISDIR(st.st_mode)) {
      if (error) *error = "cannot make the file " + name + ": a folder stands in its place";
      ::close(dir);
      return -1;
    }
    // A temporary's name is the writer's own: what a stopped writer or anybody else left there
    // goes, and a link goes itself, whatever it points at.
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      if (error) *error = ErrnoText("cannot remove the stale file", name);
      ::close(dir);
      return -1;
    }
  } else if (errno != ENOENT) {
    if (error) *error = ErrnoText("cannot examine the file", name);
    ::close(dir);
    return -1;
  }
  // Exclusive: whatever appeared at the name since fails the call instead of being opened.
  fd = OpenRegularAt(dir, name, O_WRONLY | O_CREAT | O_EXCL, mode, error);
  ::close(dir);
  return fd;
}

// Both texts are checked before any folder is opened, and both folders must already exist, since
// none is made. As with rename, a file already at the target is replaced, and a link at the source
// is moved itself.
bool RenameBeneath(const fs::path &root, std::string_view from, std::string_view to, std::string *error) {
  std::string from_normal, to_normal;
  if (!NormalizeRelativePath(from, from_normal, error)) return false;
  if (!NormalizeRelativePath(to, to_normal, error)) return false;
  std::string from_folder, from_name, to_folder, to_name;
  SplitNormal(from_normal, from_folder, from_name);
  SplitNormal(to_normal, to_folder, to_name);
  int from_dir = OpenDirectoryBeneath(root, from_folder, false, error);
  if (from_dir < 0) return false;
  int to_dir = OpenDirectoryBeneath(root, to_folder, false, error);
  if (to_dir < 0) {
    ::close(from_dir);
    return false;
  }
  bool ok = ::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) == 0;
  // The message is made before the closes, which could change errno.
  if (!ok && error) *error = ErrnoText("cannot rename", from_normal);
  ::close(from_dir);
  ::close(to_dir);
  return ok;
}

}  // namespace dvh::file
