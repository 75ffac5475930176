// Runs script work on a thread with the smallest C stack that the game gives the scripts, so that
// a walk that is too deep for it crashes the test instead of passing on a test's larger stack.
#pragma once

#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace dvh::script::testing {

// The game runs scripts on its main thread (the process's stack, 8 MiB by default) or on a guest
// thread, whose host thread takes the system's default thread stack: 2 MiB where the stack limit
// is unlimited. Half of it is left to the game's own frames below the hooks that call the scripts.
// The address and thread sanitizers' frames are several times larger than the game's; their
// builds get four times the stack, so that they test the same walks. GCC names them with macros,
// Clang with __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DVH_SCRIPT_STACK_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(DVH_SCRIPT_STACK_SANITIZED)
constexpr size_t kScriptStack = 4u << 20;
#else
constexpr size_t kScriptStack = 1u << 20;
#endif

// Runs `work` on a thread whose stack is `bytes` long; answers the bytes of it that were used
// (measured from a filled pattern), or 0 when the thread could not be made. With a time limit,
// work that is still running after it stops the process.
inline size_t RunOnStack(size_t bytes, const std::function<void()> &work, int limit_seconds = 0) {
  constexpr unsigned char kFill = 0xA5;
  void *stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return 0;
  std::memset(stack, kFill, bytes);
  // The lowest page stays unmapped for writing, so that an overflow stops the process at once.
  mprotect(stack, 4096, PROT_NONE);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, bytes);
  pthread_t thread;
  auto body = [](void *arg) -> void * {
    (*static_cast<const std::function<void()> *>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()> *>(&work)) == 0;
  pthread_attr_destroy(&attr);
  size_t used = 0;
  if (started) {
    if (limit_seconds > 0) {
      timespec deadline;
      clock_gettime(CLOCK_REALTIME, &deadline);
      deadline.tv_sec += limit_seconds;
      if (pthread_timedjoin_np(thread, nullptr, &deadline) != 0) {
        std::fprintf(stderr, "script work still running after %d s\n", limit_seconds);
        std::abort();
      }
    } else {
      pthread_join(thread, nullptr);
    }
    const auto *bottom = static_cast<const unsigned char *>(stack) + 4096;
    size_t untouched = 0;
    while (untouched < bytes - 4096 && bottom[untouched] == kFill) ++untouched;
    used = bytes - 4096 - untouched;
  }
  munmap(stack, bytes);
  return used;
}

}  // namespace dvh::script::testing
