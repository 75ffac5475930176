// The file names of an installed copy, shared by the four editions' install tables.
#pragma once

#include <cstddef>

namespace dvh::profile_names {

extern const char *const kRoot[];  // "guest.img" first
extern const char *const kData[];  // inside "data/"
extern const char *const kMenu[];  // inside "data/menu/"
extern const size_t kRootCount, kDataCount, kMenuCount;

}  // namespace dvh::profile_names
