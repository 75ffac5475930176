#include "dvh_time.h"

#include <SDL3/SDL_timer.h>

#include <mutex>

namespace {
std::once_flag s_epoch_once;
uint64_t s_epoch_ns = 0;
}  // namespace

extern "C" uint64_t dvh_time_epoch_ns(void) {
  // The first caller of either function defines zero, even when several threads race to it.
  std::call_once(s_epoch_once, [] { s_epoch_ns = SDL_GetTicksNS(); });
  return s_epoch_ns;
}

extern "C" uint32_t dvh_time_ms(void) {
  const uint64_t epoch = dvh_time_epoch_ns();
  return static_cast<uint32_t>((SDL_GetTicksNS() - epoch) / 1000000u);
}
