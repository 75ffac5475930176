/*
 * Multiplies the blocks statvfs grants unprivileged users by the fragment size, in 64 bits.
 */
#include "free_space.h"

#include <sys/statvfs.h>

namespace dvh::file {

std::optional<std::uint64_t> AvailableSpace(const std::filesystem::path &path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace dvh::file
