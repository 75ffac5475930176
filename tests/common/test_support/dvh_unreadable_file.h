// What a reader meets in place of a file it cannot read (a folder, a named pipe, a link that
// loops, links to a pipe and to /dev/zero, another owner's private file), made at a path for the
// tests that check such a file is kept as it is; and a snapshot of what stands at a path, to
// compare before and after.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dvh_other_user.h"

struct DvhUnreadable {
  const char *what;
  const char *why;   // the cause the one opener gives
  bool other_owner;  // read it as nobody: root reads every mode
};

// The causes are the opener's texts; the loop's is the C library's.
inline const DvhUnreadable kDvhUnreadable[] = {
    {"a folder", "is a folder", false},
    {"a named pipe", "is a named pipe", false},
    {"a link that loops", nullptr, false},
    {"a link to a named pipe", "is a named pipe", false},
    {"a link to /dev/zero", "is a character device", false},
    {"another owner's mode-600 file", nullptr, true},
};

// The other owner's kind, and why it cannot be made here (null when it can): its file is made
// with chown, which needs root, and read as nobody (dvh_other_user.h).
inline const DvhUnreadable &dvh_other_owner_kind() {
  return kDvhUnreadable[std::size(kDvhUnreadable) - 1];
}
inline const char *dvh_why_no_other_owner() {
  if (::geteuid() != 0) return "not run: a file of another owner is made with chown, which needs root";
  return dvh_can_become_nobody() ? nullptr : kNoOtherUser;
}

inline std::string dvh_unreadable_why(const DvhUnreadable &kind) {
  if (kind.why) return kind.why;
  return std::strerror(kind.other_owner ? EACCES : ELOOP);
}

// Makes the kind at path, a regular file holding content for the other owner's file (its
// folder opened to everyone, so that a replacement by the reader could succeed); what a link
// names is made beside it. False when it could not be made.
inline bool dvh_make_unreadable(const DvhUnreadable &kind, const std::string &path,
                                const std::string &content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  const std::string what = kind.what;
  if (what == "a folder") return fs::create_directory(target, ec);
  if (what == "a named pipe") return ::mkfifo(path.c_str(), 0600) == 0;
  if (what == "a link that loops") {
    fs::create_symlink(target.filename(), target, ec);
    return !ec;
  }
  if (what == "a link to a named pipe") {
    const std::string pipe = path + ".pipe";
    if (::mkfifo(pipe.c_str(), 0600) != 0) return false;
    fs::create_symlink(fs::path(pipe).filename(), target, ec);
    return !ec;
  }
  if (what == "a link to /dev/zero") {
    fs::create_symlink("/dev/zero", target, ec);
    return !ec;
  }
  std::ofstream(path, std::ios::binary) << content;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return false;
  fs::permissions(target.parent_path(), fs::perms::all, ec);
  return !ec && ::geteuid() == 0 && ::chown(path.c_str(), 0, 0) == 0;
}

// What stands at path without following it: inode, type, owner, mode, size and time, the link's
// text and a regular file's bytes ("" when nothing is there).
inline std::string dvh_file_snapshot(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "";
  std::string out = std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_uid) + " " + std::to_string(st.st_size) + " " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (S_ISLNK(st.st_mode)) {
    char link[4096];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    out += " -> " + std::string(link, n > 0 ? static_cast<size_t>(n) : 0);
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    out += "\n" + std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// Removes what dvh_make_unreadable made at path.
inline void dvh_remove_unreadable(const std::string &path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::remove(path + ".pipe", ec);
}
