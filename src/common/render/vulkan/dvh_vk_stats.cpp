// The statistics record's arithmetic and, with the timing option, the GPU timestamps of each
// frame: stamp 0 at the frame's begin, 1 to 5 at its end, two around each mid-frame
// synchronisation (at most 24 timed); a slot's stamps are read when the slot is used again.
#include <SDL3/SDL_timer.h>
#include <stddef.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dvh_vk_renderer.h"
#include "vk_renderer_internal.h"

using namespace dvh_vk;

namespace {

// The record's millisecond fields; every other field is a count.
constexpr size_t k_maxima[] = {offsetof(dvh_vk_renderer_stats, sync_wait_max_ms),
                               offsetof(dvh_vk_renderer_stats, blocking_wait_max_ms),
                               offsetof(dvh_vk_renderer_stats, last_frame_read_max_ms)};
constexpr size_t k_totals[] = {
    offsetof(dvh_vk_renderer_stats, ui_ms),
    offsetof(dvh_vk_renderer_stats, blocking_upload_ms),
    offsetof(dvh_vk_renderer_stats, poly_blocking_ms),
    offsetof(dvh_vk_renderer_stats, blocking_init_ms),
    offsetof(dvh_vk_renderer_stats, readback_wait_ms),
    offsetof(dvh_vk_renderer_stats, frame_cpu_ms),
    offsetof(dvh_vk_renderer_stats, draw_cpu_ms),
    offsetof(dvh_vk_renderer_stats, pipeline_create_ms),
    offsetof(dvh_vk_renderer_stats, texture_cpu_ms),
    offsetof(dvh_vk_renderer_stats, flush_cpu_ms),
    offsetof(dvh_vk_renderer_stats, present_ms),
    offsetof(dvh_vk_renderer_stats, acquire_ms),
    offsetof(dvh_vk_renderer_stats, sync_wait_ms),
    offsetof(dvh_vk_renderer_stats, blocking_wait_ms),
    offsetof(dvh_vk_renderer_stats, last_frame_read_ms),
    offsetof(dvh_vk_renderer_stats, gpu_scene_ms),
    offsetof(dvh_vk_renderer_stats, gpu_post_ms),
    offsetof(dvh_vk_renderer_stats, gpu_layers_ms),
    offsetof(dvh_vk_renderer_stats, gpu_finish_ms),
    offsetof(dvh_vk_renderer_stats, gpu_after_scene_ms),
    offsetof(dvh_vk_renderer_stats, gpu_frame_ms),
};

bool listed(const size_t *offsets, size_t count, size_t offset) {
  return std::find(offsets, offsets + count, offset) != offsets + count;
}

void write_stamp(dvh_vk_renderer *r, uint32_t query) {
  const VkQueryPool pool = r->timer.pools[r->slot];
  if (r->timing && pool && !r->timer.abandoned)
    r->context.vk.vkCmdWriteTimestamp(r->commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, query);
}

// The slot's previous frame into the statistics; false when its stamps cannot be used.
bool read_timing_queries(dvh_vk_renderer *r, uint32_t slot) {
  Timing &t = r->timer;
  const dvh_vk_loader_t &vk = r->context.vk;
  uint64_t stamps[6];
  if (vk.vkGetQueryPoolResults(r->context.device, t.pools[slot], 0, 6, sizeof stamps, stamps,
                               sizeof(uint64_t), VK_QUERY_RESULT_64_BIT) != VK_SUCCESS)
    return false;
  const uint32_t n = t.pairs[slot];
  if (n > k_timed_syncs) return false;
  uint64_t pairs[2 * k_timed_syncs];
  if (n && vk.vkGetQueryPoolResults(r->context.device, t.pools[slot], 6, 2 * n, sizeof(uint64_t) * 2 * n,
                                    pairs, sizeof(uint64_t), VK_QUERY_RESULT_64_BIT) != VK_SUCCESS)
    return false;
  // GPU time outside the mid-frame waits: from the begin to the first synchronisation, between
  // one synchronisation's end and the next one's start, and from the last one on.
  uint64_t busy = 0, resumed = stamps[0];
  for (uint32_t k = 0; k < n; ++k) {
    if (pairs[2 * k] < resumed) return false;
    busy += pairs[2 * k] - resumed;
    resumed = pairs[2 * k + 1];
  }
  const uint64_t e = resumed;
  if (!(e < stamps[5] && e <= stamps[1] && stamps[1] <= stamps[2] && stamps[2] <= stamps[3] &&
        stamps[3] <= stamps[4] && stamps[4] <= stamps[5]))
    return false;
  const double x = t.ms_per_tick;
  dvh_vk_renderer_stats &s = r->stats;
  s.gpu_scene_ms += double(busy + stamps[1] - e) * x;
  s.gpu_post_ms += double(stamps[3] - stamps[2]) * x;
  s.gpu_layers_ms += double(stamps[4] - stamps[3]) * x;
  s.gpu_finish_ms += double(stamps[5] - stamps[4]) * x;
  s.gpu_after_scene_ms += double(stamps[5] - stamps[1]) * x;
  s.gpu_frame_ms += double(busy + stamps[5] - e) * x;
  ++s.gpu_frames_timed;
  return true;
}

}  // namespace

namespace dvh_vk {

double now_ms() {
  static const double frequency = double(SDL_GetPerformanceFrequency());
  return double(SDL_GetPerformanceCounter()) * 1000.0 / frequency;
}

void count_blocking_wait(dvh_vk_renderer *r, double ms, uint64_t *waits, double *total) {
  ++*waits;
  *total += ms;
  r->stats.blocking_wait_ms += ms;
  r->stats.blocking_wait_max_ms = std::max(r->stats.blocking_wait_max_ms, ms);
}

void timing_create(dvh_vk_renderer *r) {
  const dvh_vk_context_t &c = r->context;
  const float period = c.properties.limits.timestampPeriod;
  if (!r->timing || !c.vk.vkCreateQueryPool || !(period > 0.0f)) return;
  VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = k_timestamps;
  for (VkQueryPool &pool : r->timer.pools)
    if (c.vk.vkCreateQueryPool(c.device, &info, nullptr, &pool) != VK_SUCCESS) {
      pool = VK_NULL_HANDLE;
      if (&pool == &r->timer.pools[0]) return;  // neither exists then
    }
  r->timer.ms_per_tick = double(period) / 1e6;
}

void timing_destroy(dvh_vk_renderer *r) {
  for (VkQueryPool &pool : r->timer.pools) {
    if (pool) r->context.vk.vkDestroyQueryPool(r->context.device, pool, nullptr);
    pool = VK_NULL_HANDLE;
  }
}

void timing_frame_begin(dvh_vk_renderer *r) {
  Timing &t = r->timer;
  t.frame_pairs = 0;
  t.abandoned = 0;
  if (!r->timing) return;
  t.frame_start_ms = now_ms();
  const VkQueryPool pool = t.pools[r->slot];
  if (!pool) return;
  if (t.pending[r->slot]) {
    t.pending[r->slot] = 0;
    if (!read_timing_queries(r, r->slot)) ++r->stats.gpu_timing_failures;
  }
  r->context.vk.vkCmdResetQueryPool(r->commands, pool, 0, k_timestamps);
  write_stamp(r, 0);
}

int32_t flush_frame_timed(dvh_vk_renderer *r, double *ms) {
  Timing &t = r->timer;
  const bool timed = r->timing && t.pools[r->slot] && !t.abandoned;
  // Beyond 24 pairs the query pool has no room: the frame goes untimed.
  if (timed && t.frame_pairs >= k_timed_syncs) t.abandoned = 1;
  write_stamp(r, 6 + 2 * t.frame_pairs);
  const double start = now_ms();
  const int32_t ok = dvh_vk_swapchain_flush_frame(&r->swapchain);
  *ms = now_ms() - start;
  if (timed && !t.abandoned) {
    write_stamp(r, 7 + 2 * t.frame_pairs);
    ++t.frame_pairs;
  }
  return ok;
}

void timing_stamp(dvh_vk_renderer *r, uint32_t stamp) {
  write_stamp(r, stamp);
  if (stamp != 5 || !r->timing || !r->timer.pools[r->slot]) return;
  if (r->timer.abandoned) {
    ++r->stats.gpu_timing_failures;
    return;
  }
  r->timer.pending[r->slot] = 1;
  r->timer.pairs[r->slot] = r->timer.frame_pairs;
}

}  // namespace dvh_vk

extern "C" {

dvh_vk_renderer_stats *dvh_vk_renderer_stats_add(dvh_vk_renderer_stats *total,
                                                 const dvh_vk_renderer_stats *other) {
  if (!total || !other) return total;
  // Copied first, so a record added to itself doubles.
  const dvh_vk_renderer_stats add = *other;
  auto *to = reinterpret_cast<unsigned char *>(total);
  const auto *from = reinterpret_cast<const unsigned char *>(&add);
  for (size_t at = 0; at < sizeof add; at += 8) {
    if (listed(k_maxima, std::size(k_maxima), at) || listed(k_totals, std::size(k_totals), at)) {
      double a, b;
      std::memcpy(&a, to + at, 8);
      std::memcpy(&b, from + at, 8);
      a = listed(k_maxima, std::size(k_maxima), at) ? std::max(a, b) : a + b;
      std::memcpy(to + at, &a, 8);
    } else {
      uint64_t a, b;
      std::memcpy(&a, to + at, 8);
      std::memcpy(&b, from + at, 8);
      a += b;
      std::memcpy(to + at, &a, 8);
    }
  }
  return total;
}

uint32_t dvh_vk_renderer_sync_frame(dvh_vk_renderer *r) {
  if (!r || !r->in_frame) return 0;
  break_scene_pass(r, r->stats.pass_breaks_sync);
  ++r->stats.frame_syncs;
  invalidate_bound_state(r);
  double ms = 0.0;
  const int32_t ok = flush_frame_timed(r, &ms);
  r->stats.sync_wait_ms += ms;
  r->stats.sync_wait_max_ms = std::max(r->stats.sync_wait_max_ms, ms);
  return ok ? 1 : 0;
}

}  // extern "C"
