// The leak checker is off in this program; the address and undefined-behaviour checkers stay on.
// After every test had passed, the checker's scan crashed now and then inside the sanitizer
// runtime itself (ScanRangeForPointers reading an address below 4 KiB while it walked a thread's
// memory), whether it ran at exit or right after the last test. The software Vulkan driver's and
// SDL's threads are what this program has and the others lack.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define DVH_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(DVH_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>

extern "C" int __lsan_is_turned_off() {
  return 1;
}
#endif
