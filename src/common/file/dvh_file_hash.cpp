/*
 * Hashes a file in bounded steps, so memory use does not grow with its size. HashFile opens the
 * path, hands the descriptor to HashOpenFile and closes it again; Sha256File wraps that for
 * callers who need no reason.
 */
#include "dvh_file_hash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "dvh_file_open.h"
#include "dvh_hash.h"

namespace dvh {

namespace {
// Also the most that is hashed between two calls of keep_going.
constexpr size_t kStep = 1u << 20;
}  // namespace

bool HashOpenFile(int fd, const std::function<bool()> &keep_going, std::string &digest, bool *cancelled) {
  if (cancelled) *cancelled = false;
  // A small file takes a buffer its size and one byte more, which still reads its end at once.
  struct stat st {};
  const bool small = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) < kStep;
  // A 100-byte file gets 101 bytes, an empty one 1; a buffer of 0 bytes would make read return 0
  // whatever the file holds.
  const size_t step = small ? static_cast<size_t>(st.st_size) + 1 : kStep;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[step]);
  dvh_sha256_t sha;
  dvh_sha256_init(&sha);
  for (;;) {
    if (keep_going && !keep_going()) {
      if (cancelled) *cancelled = true;
      return false;
    }
    const ssize_t got = ::read(fd, buffer.get(), step);
    // A signal interrupted the read before any data came; keep_going is asked again before the
    // retry.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    dvh_sha256_update(&sha, buffer.get(), static_cast<uint64_t>(got));
  }
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_hex(&sha, hex);
  // Reached only at the end of the file, so a failed or cancelled call leaves digest as it was.
  digest = hex;
  return true;
}

bool HashFile(const std::filesystem::path &path, const std::function<bool()> &keep_going, std::string &digest,
              std::string &error) {
  char why[256] = "";
  const int fd = dvh_open_regular(path.c_str(), why, sizeof why);
  if (fd < 0) {
    error = "cannot read " + path.string() + ": " + why;
    return false;
  }
  bool cancelled = false;
  const bool hashed = HashOpenFile(fd, keep_going, digest, &cancelled);
  ::close(fd);
  if (!hashed) error = cancelled ? "cancelled" : "cannot read " + path.string();
  return hashed;
}

std::string Sha256File(const std::filesystem::path &path) {
  std::string digest, ignored;
  return HashFile(path, nullptr, digest, ignored) ? digest : "";
}

}  // namespace dvh
