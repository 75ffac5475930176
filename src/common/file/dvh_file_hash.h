// The SHA-256 of a file, read through the one opener.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace dvh {

// The SHA-256 of a file as lower-case hexadecimal, read in steps of 1 MiB through the one
// opener (what is not a regular file is refused at once); keep_going, when set, is asked
// before each step and false stops with the reason "cancelled". False with the reason set when
// the file cannot be opened ("cannot read PATH: CAUSE") or read ("cannot read PATH").
bool HashFile(const std::filesystem::path &path, const std::function<bool()> &keep_going, std::string &digest,
              std::string &error);
// The same over what is left to read of the open file fd, which stays open; false when a read
// fails or keep_going stops it (then *cancelled, when given, is true).
bool HashOpenFile(int fd, const std::function<bool()> &keep_going, std::string &digest,
                  bool *cancelled = nullptr);
// HashFile's digest, or "" when the file cannot be opened or read.
std::string Sha256File(const std::filesystem::path &path);

}  // namespace dvh
