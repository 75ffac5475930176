// Statistics and GPU timing on the pinned driver, headless, with the validation layer on:
// adding records, the counters a frame raises, lavapipe's timestamps read when a frame slot is
// used again, and the 25th synchronisation of a frame abandoning its timing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvh_vk_renderer.h"
#include "renderer_fixture.h"

using namespace vk_test;

namespace {

// Passing one record as both arguments is the aliasing case: each field is read and written in the
// same place. Sums double, while a maximum compared with itself stays as it was.
TEST(RendererStats, AddingARecordToItselfDoublesCountsAndTotalsAndKeepsMaxima) {
  dvh_vk_renderer_stats s{};
  s.draws_recorded = 3;
  s.draw_status[6] = 2;
  s.gpu_timing_failures = ~uint64_t{0};  // counts wrap
  s.draws_by_primitive[6] = 5;
  // These values have exact binary forms, so the sums can be compared with plain equality: 1.5 +
  // 1.5 is 3.0.
  s.ui_ms = 1.5;
  s.gpu_frame_ms = 0.25;
  s.sync_wait_max_ms = 4.0;
  s.blocking_wait_max_ms = 2.0;
  s.last_frame_read_max_ms = 1.0;
  EXPECT_EQ(dvh_vk_renderer_stats_add(&s, &s), &s);
  EXPECT_EQ(s.draws_recorded, 6u);
  EXPECT_EQ(s.draw_status[6], 4u);
  // The largest 64-bit value added to itself wraps modulo 2^64 and ends one below where it
  // started.
  EXPECT_EQ(s.gpu_timing_failures, ~uint64_t{0} - 1);
  EXPECT_EQ(s.draws_by_primitive[6], 10u);
  EXPECT_EQ(s.ui_ms, 3.0);
  EXPECT_EQ(s.gpu_frame_ms, 0.5);
  EXPECT_EQ(s.sync_wait_max_ms, 4.0);
  EXPECT_EQ(s.blocking_wait_max_ms, 2.0);
  EXPECT_EQ(s.last_frame_read_max_ms, 1.0);

  // One maximum lies above the record's and one below: 3.0 replaces 2.0, while 1.0 loses to 4.0.
  // Each maximum is therefore compared on its own.
  dvh_vk_renderer_stats larger{};
  larger.blocking_wait_max_ms = 3.0;
  larger.sync_wait_max_ms = 1.0;
  dvh_vk_renderer_stats_add(&s, &larger);
  EXPECT_EQ(s.blocking_wait_max_ms, 3.0);
  EXPECT_EQ(s.sync_wait_max_ms, 4.0);
  // The return value is the first argument in both cases, whichever of the two is null.
  EXPECT_EQ(dvh_vk_renderer_stats_add(nullptr, &s), nullptr);
  EXPECT_EQ(dvh_vk_renderer_stats_add(&s, nullptr), &s);
}

TEST_F(Renderer, AFrameCountsItsDrawsByState) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_draw_state_t plain = solid_state();
  dvh_vk_draw_state_t blended = plain;
  blended.blend_enable = 1;
  // State values index the counter arrays directly: a source blend of 5 is counted in
  // draws_by_src_blend[5], and an alpha function of 7 in draws_by_alpha_compare[7].
  blended.src_blend = 5;
  blended.dst_blend = 6;
  blended.cull_mode = 3;
  dvh_vk_draw_state_t tested = plain;
  tested.alpha_test = 1;
  tested.alpha_func = 7;
  tested.fog_enable = 1;
  const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, 8, 8, 0.5f, 0xFFFFFFFFu);
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &plain, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  // Primitive 5 is a strip, so six indices give 6 - 2 = 4 triangles, where the list of primitive 4
  // gives 6 / 3 = 2.
  EXPECT_EQ(dvh_vk_renderer_draw(r, &plain, 5, v.data(), 6, indices, nullptr, 6), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &blended, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &tested, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  // Two vertices make no triangle, so the draw is refused with status 6. It still counts as a call
  // and in the per-state counters, but not as recorded.
  EXPECT_EQ(dvh_vk_renderer_draw(r, &plain, 4, v.data(), 2, nullptr, nullptr, 0), 6u);
  dvh_vk_renderer_clear(r, 1, 0xFF000000u, 1, 0, 0, 1.0f);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.draw_calls, 5u);
  EXPECT_EQ(s.draws_recorded, 4u);
  EXPECT_EQ(s.draw_status[0], 4u);
  EXPECT_EQ(s.draw_status[6], 1u);
  EXPECT_EQ(s.triangles_recorded, 2u + 4u + 2u + 2u);
  EXPECT_EQ(s.draws_indexed, 1u);
  // Three recorded lists plus the refused one. The cull and depth counters take in the refused
  // draw in the same way.
  EXPECT_EQ(s.draws_by_primitive[4], 4u);
  EXPECT_EQ(s.draws_by_primitive[5], 1u);
  // The plain list, the strip, the alpha-tested draw and the refused draw; the blended draw is the
  // one with cull mode 3.
  EXPECT_EQ(s.draws_by_cull[1], 4u);
  EXPECT_EQ(s.draws_by_cull[3], 1u);
  EXPECT_EQ(s.draws_by_depth_compare[4], 5u);
  EXPECT_EQ(s.draws_blended, 1u);
  EXPECT_EQ(s.draws_by_src_blend[5], 1u);
  EXPECT_EQ(s.draws_by_dst_blend[6], 1u);
  EXPECT_EQ(s.draws_alpha_test, 1u);
  EXPECT_EQ(s.draws_by_alpha_compare[7], 1u);
  EXPECT_EQ(s.draws_fog, 1u);
  EXPECT_EQ(s.draws_merged, 1u) << "the list and the strip share their state";
  // Four recorded draws less the one merged into its predecessor.
  EXPECT_EQ(s.batch_draws, 3u);
  EXPECT_EQ(s.pipeline_hits, 3u) << "the strip, the alpha-tested and the skipped draw share the list's";
  EXPECT_EQ(s.clears, 1u);
  EXPECT_EQ(s.frames_ended, 1u);
  EXPECT_EQ(s.pass_ends_at_present, 1u);
  destroy(r);
}

// Frames with `syncs` mid-frame synchronisations each; the slot's stamps are read when the slot
// begins its next frame, so two more frames follow.
void run_frames(dvh_vk_renderer *r, uint32_t syncs) {
  const dvh_vk_draw_state_t state = solid_state();
  const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, kSize, kSize, 0.5f, 0xFF00FF00u);
  // A failed ASSERT in this helper returns from the helper only; the calling test goes on to its
  // own checks.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  for (uint32_t i = 0; i < syncs; ++i) {
    // Every synchronisation follows a draw, which is why the caller expects frame_syncs and
    // pass_breaks_sync to grow by the same number.
    EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(dvh_vk_renderer_sync_frame(r), 1u) << "synchronisation " << i;
  }
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  empty_frames(r, 2);
}

TEST_F(Renderer, GpuTimingReadsTheDriversTimestampsAndGivesUpAfter24Synchronisations) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  o.timing = 1;
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // Asked for before the first begin_frame, so there is no frame to synchronise and the call
  // returns 0.
  EXPECT_EQ(dvh_vk_renderer_sync_frame(r), 0u) << "outside a frame";
  struct Row {
    const char *name;
    uint32_t syncs;
    uint64_t timed, failures;  // added by the row's frame
  };
  const Row rows[] = {
      {"no synchronisation", 0, 1, 0},
      {"three synchronisations", 3, 1, 0},
      {"24 synchronisations, all timed", 24, 1, 0},
      {"the 25th abandons the frame's timing", 25, 0, 1},
  };
  // The counters run on for the renderer's whole life, so each row is judged by its difference
  // from the previous snapshot.
  dvh_vk_renderer_stats last = stats_of(r);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    run_frames(r, row.syncs);
    const dvh_vk_renderer_stats now = stats_of(r);
    // The two empty frames after the row's frame are timed too, except the one whose stamps
    // are still to be read.
    const uint64_t empty_timed = row.name == rows[0].name ? 0 : 2;
    // The expected growth is 1 for the first row, 1 + 2 = 3 for the next two, and 0 + 2 = 2 for
    // the last. The name comparison above is by pointer, which works because row refers to an
    // element of rows itself.
    EXPECT_EQ(now.gpu_frames_timed - last.gpu_frames_timed, row.timed + empty_timed);
    // An abandoned frame counts as one failure, however many synchronisations it had.
    EXPECT_EQ(now.gpu_timing_failures - last.gpu_timing_failures, row.failures);
    EXPECT_EQ(now.frame_syncs - last.frame_syncs, row.syncs);
    EXPECT_EQ(now.pass_breaks_sync - last.pass_breaks_sync, row.syncs);
    // The totals add what each timed frame measured: they never fall, and the scene is part of
    // its frame.
    EXPECT_GE(now.gpu_frame_ms, now.gpu_scene_ms);
    EXPECT_GE(now.gpu_frame_ms, last.gpu_frame_ms);
    EXPECT_GE(now.gpu_scene_ms, last.gpu_scene_ms);
    last = now;
  }
  // Strictly positive time is asked only of the totals over all rows; within a row the checks
  // allow for no growth.
  EXPECT_GT(last.gpu_frame_ms, 0.0) << "the driver's timestamps were read";
  EXPECT_GT(last.frame_cpu_ms, 0.0);
  EXPECT_GT(last.draw_cpu_ms, 0.0);
  EXPECT_GT(last.sync_wait_ms, 0.0);
  // The total includes the longest single wait, so it cannot be below it.
  EXPECT_GE(last.sync_wait_ms, last.sync_wait_max_ms);
  EXPECT_GT(last.pipeline_create_ms, 0.0);
  destroy(r);
}

TEST_F(Renderer, WithoutTheTimingOptionNoTimeIsTaken) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  // The options are used as the fixture returns them; the zeros below hold only while those
  // defaults leave timing off.
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  run_frames(r, 2);
  const dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.gpu_frames_timed, 0u);
  EXPECT_EQ(s.gpu_timing_failures, 0u);
  // Exact zero is a fair comparison, since no measured time is ever added to these totals.
  EXPECT_EQ(s.draw_cpu_ms, 0.0);
  EXPECT_EQ(s.frame_cpu_ms, 0.0);
  // The option governs the time measurements only; event counters such as this one go on counting.
  EXPECT_EQ(s.frame_syncs, 2u);
  destroy(r);
}

}  // namespace
