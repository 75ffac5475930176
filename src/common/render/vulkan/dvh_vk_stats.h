// What the renderer counts, and with the timing option how long its work takes on the CPU and
// on the GPU. Every field is 8 bytes: a count (only grows), a total of milliseconds or a maximum
// of milliseconds; the record starts zeroed with the renderer.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vk_renderer_stats {
  uint64_t draws_recorded, triangles_recorded, texture_uploads, pipelines_created, frames_ended;
  uint64_t draws_water, draws_sky, ao_frames, draw_calls, batch_draws, draws_merged;
  uint64_t draw_status[7];  // by draw status 0..6
  uint64_t pipeline_hits, textures_created, textures_own_image, texture_updates, texture_bytes;
  uint64_t reserved0;
  uint64_t texture_fail_args, texture_fail_slot, texture_fail_image, texture_fail_memory;
  uint64_t texture_fail_upload, texture_fail_stale;
  uint64_t batch_texture_flushes, draws_water_pass, draws_sky_pass, draws_textured, draws_alpha_test;
  uint64_t draws_blended, draws_fog, draws_color_keyed, draws_indexed, clears, pass_restarts;
  uint64_t blocking_submits, staged_uploads, pass_breaks_upload, poly_blocking_uploads, layer_uploads;
  uint64_t pass_breaks_sync, pass_breaks_readback, pass_breaks_copy, pass_breaks_overlay;
  uint64_t pass_ends_at_present;
  uint64_t reserved1;
  uint64_t scene_readbacks, scene_rect_readbacks;
  uint64_t ui_vertices, ui_indices, ui_commands, ui_sets_written, ui_texture_uploads, ui_submits;
  double ui_ms;
  uint64_t layer_rect_updates, layer_rects, layer_rect_bytes;
  uint64_t uploads_outside_frame, uploads_ring_full, ring_overflow_buffers;
  uint64_t blocking_upload_waits, poly_blocking_waits, blocking_init_waits, readback_waits;
  double blocking_upload_ms, poly_blocking_ms, blocking_init_ms, readback_wait_ms;
  uint64_t desc_sets_written, desc_set_cache_hits, pools_released, overlays_drawn, overlay_flushes;
  uint64_t scene_rgb565_reads, scene_rgb565_bytes, frame_syncs, last_frame_copies;
  uint64_t poly_draws, poly_pass_breaks, poly_uploads, poly_uniform_full, last_frame_reads;
  uint64_t draws_by_cull[4];           // D3DCULL; 4 and above at 0
  uint64_t draws_by_depth_compare[9];  // D3DCMPFUNC; 9 and above at 0
  uint64_t draws_by_alpha_compare[9];  // alpha-tested draws only
  uint64_t draws_by_src_blend[14];     // blended draws only; D3DBLEND, 14 and above at 0
  uint64_t draws_by_dst_blend[14];
  uint64_t draws_by_primitive[7];  // D3DPRIMITIVETYPE; 7 and above at 0
  double frame_cpu_ms, draw_cpu_ms, pipeline_create_ms, texture_cpu_ms, flush_cpu_ms;
  uint64_t reserved2;
  double present_ms, acquire_ms, sync_wait_ms, sync_wait_max_ms, blocking_wait_ms, blocking_wait_max_ms;
  double last_frame_read_ms, last_frame_read_max_ms;
  double gpu_scene_ms, gpu_post_ms, gpu_layers_ms, gpu_finish_ms, gpu_after_scene_ms, gpu_frame_ms;
  uint64_t gpu_frames_timed, gpu_timing_failures;
} dvh_vk_renderer_stats;

#ifdef __cplusplus
static_assert(sizeof(dvh_vk_renderer_stats) == 168 * 8, "168 fields of 8 bytes");
#endif

// Adds `other` into `total` field by field: counts wrap, totals add, maxima keep the larger.
// Nothing when either is missing; returns `total`.
dvh_vk_renderer_stats *dvh_vk_renderer_stats_add(dvh_vk_renderer_stats *total,
                                                 const dvh_vk_renderer_stats *other);

#ifdef __cplusplus
}
#endif
