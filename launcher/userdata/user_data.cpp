/*
 * Chooses the folder that holds the player's data and, when that folder has none, moves in the
 * data of an older one. SelectUserData picks the first usable old folder, tests that the chosen
 * root can be written, and calls Migrate only when old data exists and the root is empty. Migrate
 * tries one rename first, then a verified copy, and falls back to using the old folder in place if
 * both fail. The C entry point at the end runs the selection and flattens its result into
 * fixed-size fields. Renames, copies and tree removals go through UserDataFileOps.
 */
#include "user_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "dvh_file_hash.h"
#include "dvh_file_open.h"
#include "dvh_settings.h"  // dvh_write_all

namespace dvh {
namespace {

namespace fs = std::filesystem;

constexpr char kSettingsName[] = "dravenholt.ini";

// `size` stays 0 for whatever is not a regular file, so comparing sizes is harmless for folders.
struct TreeEntry {
  fs::file_type type = fs::file_type::none;
  std::uint64_t size = 0;
};
using Listing = std::map<fs::path, TreeEntry>;

// Follows links; a status that cannot be read counts as missing, and so does a link whose target
// is gone.
bool Exists(const fs::path &path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec));
}

// Works on the text alone: "." and ".." are folded and links are not resolved. If no absolute form
// can be had, the path is normalised as given.
fs::path NormalAbsolute(const fs::path &path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// True when `inner` is `outer` or lies below it, judged on the normal absolute texts.
bool LexicallyWithin(const fs::path &inner, const fs::path &outer) {
  const fs::path a = NormalAbsolute(inner);
  const fs::path b = NormalAbsolute(outer);
  auto ai = a.begin();
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;  // a trailing separator
    // Compares whole components, not characters: "/d/user2" is not within "/d/user", since "user2"
    // differs from "user".
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

// Tests both directions, first on the texts and then with links resolved, as a link can hide the
// nesting. weakly_canonical accepts a path whose last parts do not exist yet, which the root may
// be.
bool Nested(const fs::path &x, const fs::path &y) {
  if (LexicallyWithin(x, y) || LexicallyWithin(y, x)) return true;
  std::error_code ec1, ec2;
  const fs::path cx = fs::weakly_canonical(x, ec1);
  const fs::path cy = fs::weakly_canonical(y, ec2);
  return !ec1 && !ec2 && (LexicallyWithin(cx, cy) || LexicallyWithin(cy, cx));
}

// Anything but a folder, at any depth, counts as data, links included; a tree of empty folders
// does not. Read errors answer true, because Migrate clears a root for which this answered false.
bool HasData(const fs::path &folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(fs::status(folder, ec))) return false;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  if (ec) return true;
  for (; it != end; it.increment(ec)) {
    if (ec) return true;
    std::error_code sec;
    const fs::file_status status = it->symlink_status(sec);
    if (sec || status.type() != fs::file_type::directory) return true;
  }
  // A failed increment turns the iterator into the end one, so the loop stops with the error still
  // in `ec`.
  return static_cast<bool>(ec);
}

// Lists links as links, without entering them. Any error makes the whole listing fail, as a
// partial one could not prove a copy complete.
bool ListTree(const fs::path &folder, Listing &listing, std::error_code &error) {
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    TreeEntry entry;
    entry.type = status.type();
    if (entry.type == fs::file_type::regular) {
      entry.size = fs::file_size(it->path(), error);
      if (error) return false;
    }
    // Keys are relative to `folder`, so the listings of two trees in different places can be
    // compared entry by entry.
    listing[it->path().lexically_relative(folder)] = entry;
  }
  return !error;
}

// Creates each folder before its entries, so empty folders are carried over too. It stops at the
// first error and leaves the partial copy for the caller to remove.
bool CopyTree(const fs::path &from, const fs::path &to, const UserDataFileOps &ops, std::error_code &error) {
  fs::create_directories(to, error);
  if (error) return false;
  fs::directory_iterator it(from, error), end;
  if (error) return false;
  for (; it != end; it.increment(error)) {
    if (error) return false;
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    const fs::path target = to / it->path().filename();
    if (status.type() == fs::file_type::directory) {
      if (!CopyTree(it->path(), target, ops, error)) return false;
    } else if (status.type() == fs::file_type::regular) {
      ops.copy_file(it->path(), target, error);
      if (error) return false;
    } else {
      // Links, pipes and devices end the copy with an error rather than being skipped, so data is
      // not left behind silently.
      error = std::make_error_code(std::errc::not_supported);
      return false;
    }
  }
  return !error;
}

// True when both regular files have the same SHA-256; each is read through the one opener, so
// what is not a regular file (a pipe planted after the listing) is refused at once.
bool SameContents(const fs::path &a, const fs::path &b) {
  // An empty digest never counts as a match; otherwise two files that both gave one would pass as
  // equal.
  const std::string da = Sha256File(a);
  return !da.empty() && da == Sha256File(b);
}

// Copies a regular file to a new file (never over one, never through a link): the source is
// opened through the one opener, so a named pipe or a device planted after the listing is
// refused at once rather than waited on. A copy that fails part-way is removed.
void CopyRegularFile(const fs::path &from, const fs::path &to, std::error_code &ec) {
  ec.clear();
  const int in = dvh_open_regular(from.c_str(), nullptr, 0);
  if (in < 0) {
    ec.assign(errno, std::generic_category());
    return;
  }
  struct stat st {};
  // The mode comes from the opened source, cut to its permission bits. A failed fstat gives -1 too
  // and shares the error branch below.
  const int out =
      ::fstat(in, &st) == 0
          ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777)
          : -1;
  if (out < 0) {
    // `errno` is saved before the close, which may overwrite it.
    ec.assign(errno, std::generic_category());
    ::close(in);
    return;
  }
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the file, a negative count a read error.
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!dvh_write_all(out, buffer.data(), static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  // EIO stands in when `errno` is 0, so that a failure always sets `ec` and the partial file is
  // removed.
  if (!ok) ec.assign(errno ? errno : EIO, std::generic_category());
  ::close(in);
  // Some write errors are reported only at close; an earlier error is kept in preference.
  if (::close(out) != 0 && ok) ec.assign(errno, std::generic_category());
  // O_EXCL means this call created the file, so no older file is deleted here.
  if (ec) ::unlink(to.c_str());
}

// Moves the settings file from "saves" to "launcher" under `root`. A file already at the new place
// wins and the old one stays put. Errors are not reported, and once the file has moved a further
// call does nothing.
void PlaceSettings(const fs::path &root, const UserDataFileOps &ops) {
  const fs::path old_file = root / "saves" / kSettingsName;
  const fs::path new_file = root / "launcher" / kSettingsName;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(old_file, ec))) return;
  const fs::file_status status = fs::symlink_status(new_file, ec);
  if (!ec && fs::exists(status)) return;
  fs::create_directories(new_file.parent_path(), ec);
  ops.rename(old_file, new_file, ec);
}

// Creates the root and checks that a new file can be written in it. The probe
// file has a unique name and is created exclusively, so it can neither follow
// a planted link nor truncate anything that was there.
bool ProbeWritable(const fs::path &root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec || !fs::is_directory(fs::status(root, ec))) return false;
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const fs::path probe =
        root / (".write_test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a name already taken is worth another random name; other errors would come back on
      // each attempt.
      if (errno == EEXIST) continue;
      return false;
    }
    // The sync brings out errors that a buffered write alone would not show.
    const bool ok = ::write(fd, "x", 1) == 1 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    ::unlink(probe.c_str());
    return ok && closed;
  }
  return false;
}

// Moves the folder aside under a name not yet taken ("<folder>.migrated", then "-2", ...).
void SetAside(const fs::path &folder, const UserDataFileOps &ops, std::error_code &error) {
  const std::string base = folder.string() + kSetAsideSuffix;
  for (int n = 1; n < 100; ++n) {
    const fs::path target = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    std::error_code ec;  // set for a name that does not exist, which is the one wanted
    const fs::file_status status = fs::symlink_status(target, ec);
    // A status of `none` means the name could not be examined, so it is passed over as if taken.
    // With "user.migrated" present, n = 2 gives "user.migrated-2"; after n = 99 the search gives
    // up.
    if (fs::exists(status) || status.type() == fs::file_type::none) continue;
    ops.rename(folder, target, error);
    return;
  }
  error = std::make_error_code(std::errc::file_exists);
}

// Expects a root without data. `detail` doubles as the failure flag: once it has text, the later
// steps are skipped and the old folder is used. `copied` tells the copy from the fast move, after
// which no old folder is left to set aside.
void Migrate(const fs::path &legacy, UserDataSelection &selection, const UserDataFileOps &ops) {
  const fs::path root = selection.root;
  std::string detail;
  bool copied = false;
  std::error_code ec;

  // 1. Prepare the root.
  const fs::file_status root_status = fs::symlink_status(root, ec);
  bool fast_done = false;
  // The status does not follow links, so a root that is itself a link to a folder also ends in the
  // fallback.
  if (!ec && fs::exists(root_status) && root_status.type() != fs::file_type::directory) {
    detail = "the user data folder exists and is not a folder";
  } else {
    if (!ec && root_status.type() == fs::file_type::directory) {
      std::error_code rec;
      // The root can still hold empty folders, even a "saves" tree, which would block the rename
      // onto that name.
      ops.remove_all(root, rec);
      if (rec) detail = Reason("cannot clear the empty user data folder", rec);
    }
    if (detail.empty()) {
      // 2-3. Fast move by one rename when the root could be made.
      std::error_code cec;
      fs::create_directories(root, cec);
      if (!cec) {
        std::error_code mec;
        // One rename moves the whole folder or nothing. It cannot cross file systems; that case
        // goes on to the copy.
        ops.rename(legacy, root / "saves", mec);
        if (!mec) {
          PlaceSettings(root, ops);
          fast_done = true;
        } else {
          std::error_code ignored;
          // Takes away the root just made, so that the staging folder can later be renamed to its
          // name.
          ops.remove_all(root, ignored);
        }
      }
    }
    if (detail.empty() && !fast_done) {
      // 4. Copy through a staging folder beside the root.
      const fs::path staging = fs::path(root.string() + kStagingSuffix);
      std::error_code sec;
      // Leftovers must go first, because the default copy refuses to write over an existing file.
      ops.remove_all(staging, sec);
      if (sec) {
        detail = Reason("cannot clear an earlier migration attempt", sec);
      } else {
        std::error_code xec;
        const fs::path saves = staging / "saves";
        if (!CopyTree(legacy, saves, ops, xec)) {
          detail = Reason("cannot copy the data", xec);
        } else {
          Listing original, copy;
          std::error_code lec;
          if (!ListTree(legacy, original, lec) || !ListTree(saves, copy, lec)) {
            detail = Reason("cannot verify the copy", lec);
          } else {
            // Equal counts let the two sorted maps be walked in step without `b` running past its
            // end. Contents are hashed last, only when path, type and size agree.
            bool same = original.size() == copy.size();
            for (auto a = original.begin(), b = copy.begin(); same && a != original.end(); ++a, ++b) {
              same = a->first == b->first && a->second.type == b->second.type &&
                     a->second.size == b->second.size &&
                     (a->second.type != fs::file_type::regular ||
                      SameContents(legacy / a->first, saves / b->first));
            }
            if (!same) detail = "the copy does not match the original";
          }
        }
        if (detail.empty()) {
          // Comes after the comparison, which would fail if the settings file had already moved,
          // and before the rename, so the root appears complete.
          PlaceSettings(staging, ops);
          std::error_code aec;
          ops.rename(staging, root, aec);
          if (aec) detail = Reason("cannot activate the copied data", aec);
        }
        if (!detail.empty()) {
          std::error_code ignored;
          ops.remove_all(staging, ignored);
        } else {
          copied = true;
        }
      }
    }
  }

  // 9. Decide.
  if (!detail.empty()) {
    // On each path that leads here the old folder is still whole and in its place, so it becomes
    // the root with its flat layout.
    selection.outcome = UserDataOutcome::kLegacyFallback;
    selection.root = legacy;
    selection.legacy_layout = true;
    selection.detail = detail;
    return;
  }
  selection.outcome = UserDataOutcome::kMigrated;
  if (copied && Exists(legacy)) {
    // The copy was verified, but the original is kept aside rather than deleted.
    std::error_code rec;
    // A failure here does not undo the migration, as the root is already active. If the old folder
    // stays, the next selection finds data in both and reports kBothExist.
    SetAside(legacy, ops, rec);
    if (rec) {
      selection.outcome = UserDataOutcome::kMigratedOldKept;
      selection.detail = Reason("cannot set the old folder aside", rec);
    } else if (Exists(legacy)) {
      selection.outcome = UserDataOutcome::kMigratedOldKept;
      selection.detail = "cannot set the old folder aside";
    }
  }
}

}  // namespace

const char *UserDataOutcomeName(UserDataOutcome outcome) {
  switch (outcome) {
    case UserDataOutcome::kPortable:
      return "kPortable";
    case UserDataOutcome::kMigrated:
      return "kMigrated";
    case UserDataOutcome::kMigratedOldKept:
      return "kMigratedOldKept";
    case UserDataOutcome::kBothExist:
      return "kBothExist";
    case UserDataOutcome::kLegacyFallback:
      return "kLegacyFallback";
    case UserDataOutcome::kNotWritable:
      return "kNotWritable";
    case UserDataOutcome::kExplicitRoot:
      return "kExplicitRoot";
  }
  return "unknown";
}

// Leaves `writable` alone; when that is empty, SelectUserData uses ProbeWritable.
UserDataFileOps DefaultUserDataFileOps() {
  UserDataFileOps ops;
  ops.rename = [](const fs::path &from, const fs::path &to, std::error_code &ec) {
    fs::rename(from, to, ec);
  };
  ops.copy_file = CopyRegularFile;
  ops.remove_all = [](const fs::path &path, std::error_code &ec) { fs::remove_all(path, ec); };
  return ops;
}

UserDataSelection SelectUserData(const UserDataRequest &request, const UserDataFileOps &ops) {
  UserDataSelection selection;
  selection.portable_root = request.port_folder / "user_data";
  selection.from_explicit_root = !request.explicit_root.empty();
  selection.root = selection.from_explicit_root ? request.explicit_root : selection.portable_root;

  // The order of the list is the priority: the first folder that qualifies is taken and the rest
  // are not looked at.
  for (const fs::path &legacy : request.legacy_folders) {
    if (legacy.empty()) continue;
    std::error_code ec1, ec2;
    const bool legacy_exists = fs::exists(fs::status(legacy, ec1)) && !ec1;
    const bool root_exists = fs::exists(fs::status(selection.root, ec2)) && !ec2;
    // `equivalent` recognises one folder reached by two paths, but needs both to exist; otherwise
    // the normal texts are compared.
    if (legacy_exists && root_exists) {
      std::error_code eq;
      if (fs::equivalent(legacy, selection.root, eq) && !eq) continue;
    } else if (NormalAbsolute(selection.root) == NormalAbsolute(legacy)) {
      continue;
    }
    // Only a real folder that neither holds nor lies inside the root is taken: moving a
    // folder into itself, or removing a parent of the root afterwards, would lose data.
    std::error_code lec;
    if (fs::symlink_status(legacy, lec).type() != fs::file_type::directory || lec) continue;
    if (Nested(legacy, selection.root)) continue;
    if (HasData(legacy)) {
      selection.legacy_root = legacy;
      break;
    }
  }

  // ProbeWritable also creates the root, so Migrate may find an empty folder there. Nothing is
  // moved before this test has passed.
  const bool writable = ops.writable ? ops.writable(selection.root) : ProbeWritable(selection.root);
  if (!writable) {
    selection.outcome = UserDataOutcome::kNotWritable;
    return selection;
  }

  // Data already in the root wins; the two folders are never merged.
  if (selection.legacy_root.empty() || HasData(selection.root)) {
    PlaceSettings(selection.root, ops);
    if (!selection.legacy_root.empty())
      selection.outcome = UserDataOutcome::kBothExist;
    else if (selection.from_explicit_root)
      selection.outcome = UserDataOutcome::kExplicitRoot;
    else
      selection.outcome = UserDataOutcome::kPortable;
    return selection;
  }
  // The first argument refers into `selection`, which Migrate changes, so Migrate must not assign
  // `legacy_root`.
  Migrate(selection.legacy_root, selection, ops);
  return selection;
}

// Only builds paths. For root "/d" the settings are "/d/launcher/dravenholt.ini", or
// "/d/dravenholt.ini" in the legacy layout; the cache is "/d/cache" in both.
UserDataPaths UserDataLayout(const fs::path &root, bool legacy_layout) {
  UserDataPaths paths;
  paths.root = root;
  paths.launcher = legacy_layout ? root : root / "launcher";
  paths.saves = legacy_layout ? root : root / "saves";
  paths.cache = root / "cache";
  paths.settings_file = paths.launcher / kSettingsName;
  return paths;
}

// The argument goes before the environment variable, and an empty string counts as not given. An
// empty result makes SelectUserData use the portable root.
fs::path ExplicitUserDataRoot(const char *text) {
  if (text != nullptr && text[0] != '\0') return fs::path(text);
  const char *env = std::getenv("DRAVENHOLT_USER_DATA_ROOT");
  if (env != nullptr && env[0] != '\0') return fs::path(env);
  return {};
}

}  // namespace dvh

namespace {

// Stores the absolute, normal form of `path` when it fits the 260-character field.
bool CopyPath(const std::filesystem::path &path, char (&field)[260]) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  const std::string text = absolute.lexically_normal().string();
  // 259 bytes and the terminating NUL fill the field. A longer path is refused, since a shortened
  // one would name another place.
  if (text.size() > 259) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// Returns 1 only when all five paths fit their fields. The outcome, flags and description are
// filled before that, so they are set even when a path is too long.
extern "C" int dvh_user_data_select(const char *user_data_root, const char *extra_legacy_folder,
                                    dvh_user_data_t *out) {
  if (out == nullptr) return 0;
  std::memset(out, 0, sizeof *out);
  dvh::UserDataRequest request;
  request.port_folder = dvh::PortFolder();
  request.explicit_root = dvh::ExplicitUserDataRoot(user_data_root);
  request.legacy_folders.push_back(request.port_folder / "user");
  if (extra_legacy_folder != nullptr && extra_legacy_folder[0] != '\0')
    request.legacy_folders.emplace_back(extra_legacy_folder);

  const dvh::UserDataSelection selection = dvh::SelectUserData(request, dvh::DefaultUserDataFileOps());
  // Uses the root from the selection, not from the request, as a fallback replaces it with the old
  // folder.
  const dvh::UserDataPaths paths = dvh::UserDataLayout(selection.root, selection.legacy_layout);
  const dvh::UserDataLogLine line = dvh::DescribeUserData(selection);

  out->outcome = static_cast<std::int32_t>(selection.outcome);
  out->legacy_layout = selection.legacy_layout ? 1 : 0;
  out->warning = line.warning ? 1 : 0;
  out->writable = selection.outcome == dvh::UserDataOutcome::kNotWritable ? 0 : 1;
  std::snprintf(out->description, sizeof out->description, "%s", line.text.c_str());

  if (out->writable) {
    // Errors in creating these folders are not reported, and the cache folder is not created here.
    std::error_code ec;
    std::filesystem::create_directories(paths.launcher, ec);
    std::filesystem::create_directories(paths.saves, ec);
  }
  // Stops at the first path that does not fit; the fields after it stay empty from the memset.
  return CopyPath(paths.root, out->root) && CopyPath(paths.launcher, out->launcher_dir) &&
                 CopyPath(paths.saves, out->saves_dir) && CopyPath(paths.cache, out->cache_dir) &&
                 CopyPath(paths.settings_file, out->settings_path)
             ? 1
             : 0;
}
