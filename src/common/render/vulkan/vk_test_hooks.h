// The renderer's test seams, for tests and benchmarks alone: the program never sets them.
#pragma once

#include "dvh_vk_context.h"

#ifdef __cplusplus
extern "C" {
#endif

// `after_context` runs once the context exists and before
// anything is made on it (tests put failing entry points into the loader table there);
// `before_context_shutdown` runs when destruction has released everything but the context, so
// its live counts and validation counts can still be read.
typedef struct dvh_vk_renderer_test_hooks_t {
  void (*after_context)(dvh_vk_context_t *context, void *user);
  void (*before_context_shutdown)(const dvh_vk_context_t *context, void *user);
  void *user;
} dvh_vk_renderer_test_hooks_t;
void dvh_vk_renderer_set_test_hooks(const dvh_vk_renderer_test_hooks_t *hooks);

#ifdef __cplusplus
}
#endif
