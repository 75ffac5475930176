#include "dvh_stale.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

void dvh_remove_stale_beside(const char *target, const char *suffix) {
  if (!target) return;
  namespace fs = std::filesystem;
  try {
    const fs::path path(target);
    const std::string prefix = path.filename().string() + ".", sfx = suffix ? suffix : "";
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24);
    const auto random = [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    std::error_code ec;
    fs::directory_iterator it(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      // The target's name, a dot, the six letters or digits mkostemps chose, the suffix: the
      // files of another target whose name begins with this one's are longer.
      const std::string name = it->path().filename().string();
      if (name.size() != prefix.size() + 6 + sfx.size() || name.compare(0, prefix.size(), prefix) != 0 ||
          name.compare(name.size() - sfx.size(), sfx.size(), sfx) != 0 ||
          !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       name.begin() + static_cast<std::ptrdiff_t>(prefix.size() + 6), random))
        continue;
      std::error_code e;
      if (!fs::is_regular_file(it->symlink_status(e))) continue;
      const auto written = fs::last_write_time(it->path(), e);
      if (!e && written < cutoff) fs::remove(it->path(), e);
    }
  } catch (const std::bad_alloc &) {
    // A sweep short of memory is left for the next one.
  }
}
