// The video filter on the pinned driver, headless, with the validation layer on: synthetic
// frames of 16-bit values through the colour table and the filter passes, read back from the
// offscreen image at 1 and 4 samples (PNGs in the build folder); the refusals; the filter's
// objects made once; targets rebuilt while earlier frames may read them; targets that could
// not be prepared.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_vk_compose.h"
#include "dvh_vk_video.h"
#include "renderer_fixture.h"
#include "vk_renderer_internal.h"

namespace {

using namespace vk_test;

// The size of both the renderer and the rectangle a video fills by default, so a source of this
// size maps one value to one pixel.
constexpr uint32_t kWidth = 64, kHeight = 48;

// Value v shows red v & 255, green v >> 8, blue 64, as an ARGB word.
uint32_t shown(uint32_t value) {
  return 0xFF000040u | (value & 255) << 16 | (value >> 8) << 8;
}

// The colour table: each value's entry is the colour it shows.
std::vector<uint32_t> value_table() {
  std::vector<uint32_t> table(65536);
  for (uint32_t v = 0; v < 65536; ++v) table[v] = shown(v);
  return table;
}

// A synthetic video: `rows` rows of `width` values from `value(x, y)`, with their record.
struct Video {
  std::vector<uint16_t> pixels;
  std::vector<uint32_t> table = value_table();
  dvh_vk_video_frame_t frame{};

  Video(int32_t width, int32_t rows, int32_t height, const std::function<uint16_t(int32_t, int32_t)> &value) {
    // The buffer holds `rows` rows, which may be fewer than `height`; the frame carries both
    // numbers, and the stretched row of the table uses 24 against 48.
    pixels.resize(size_t(width) * size_t(rows));
    for (int32_t y = 0; y < rows; ++y)
      for (int32_t x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = value(x, y);
    frame.pixels = pixels.data();
    // In bytes, at two bytes a value: 128 for a width of 64.
    frame.stride = int64_t(width) * 2;
    frame.colour_table = table.data();
    frame.colour_table_changed = 1;
    frame.width = width;
    frame.source_rows = rows;
    frame.height = height;
    // Full strength by default, so a row that turns an effect on changes a strength only if it
    // needs another one.
    frame.strength[0] = frame.strength[1] = 1.0f;
    // The rectangle is x, y, width and height. With x and y left at 0 it covers the whole screen,
    // so no border shows unless a test moves it.
    frame.rect[2] = int32_t(kWidth);
    frame.rect[3] = int32_t(kHeight);
    frame.screen[0] = int32_t(kWidth);
    frame.screen[1] = int32_t(kHeight);
    // Set for every video because deblocking depends on it; one row clears it to show that.
    frame.flags[0] = 1;
  }
};

// With one value everywhere, scaling and position cannot change the colour, so a probe anywhere
// tests the colour alone.
Video uniform(uint16_t value) {
  return Video(kWidth, kHeight, kHeight, [=](int32_t, int32_t) { return value; });
}

using Framed = std::function<void(dvh_vk_renderer *)>;

// One frame with the video drawn in it; the presented picture.
std::vector<uint8_t> present(dvh_vk_renderer *r, const Framed &during) {
  EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  during(r);
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  return read_back(r, kWidth, kHeight);
}

// Draws the whole video once and expects it to be accepted; tests of refusals pass their own
// callback to the other overload.
std::vector<uint8_t> present(dvh_vk_renderer *r, Video &video) {
  return present(r,
                 [&](dvh_vk_renderer *rr) { EXPECT_EQ(dvh_vk_renderer_video_draw(rr, &video.frame), 1u); });
}

struct Row {
  const char *name;
  // A function and not a finished Video, so each run builds its own and the changes one run makes
  // do not reach the next.
  std::function<Video()> make;
  std::vector<PixelProbe> probes;
  bool identity_ramp_after = false;  // the kept ramp goes back to the identity
};

// Builds the pictures and the colours expected at chosen pixels. Each row turns on one effect over
// a simple source, so a wrong probe points to that effect.
std::vector<Row> filtered_table() {
  std::vector<Row> table;
  table.push_back({"convert",
                   [] {
                     return Video(kWidth, kHeight, kHeight,
                                  [](int32_t x, int32_t) { return x < 32 ? 0x1234 : 0x00FF; });
                   },
                   {{10, 10, shown(0x1234)}, {50, 40, shown(0x00FF)}}});
  // Twelve rows above twelve, stretched over 48.
  table.push_back(
      {"source_rows_stretched",
       [] { return Video(kWidth, 24, kHeight, [](int32_t, int32_t y) { return y < 12 ? 0x0180 : 0x0020; }); },
       {{5, 22, shown(0x0180)}, {5, 25, shown(0x0020)}}});
  table.push_back({"letterboxed_in_its_rectangle",
                   [] {
                     // The rectangle covers columns 16 to 47 over the full height. The probes at 4
                     // and 60 must show the border, and the one at 32 the video.
                     Video v = uniform(0x0090);
                     v.frame.rect[0] = 16;
                     v.frame.rect[2] = 32;
                     v.frame.border = 0xFF0000FFu;
                     return v;
                   },
                   {{4, 10, 0xFF0000FFu}, {32, 10, shown(0x0090)}, {60, 40, 0xFF0000FFu}}});
  // Blocks of 8 columns: 100, 110, 200, 100. The small step at 8 is softened on both sides,
  // the large one at 16 is an edge and stays.
  const auto blocks = [](int32_t x, int32_t) -> uint16_t {
    // The pattern repeats every 32 columns. The last block and the first of the next repeat are
    // both 100, so there is no step at column 32.
    static const uint16_t block[4] = {100, 110, 200, 100};
    return block[(x / 8) % 4];
  };
  table.push_back({"deblocked",
                   [=] {
                     Video v(kWidth, kHeight, kHeight, blocks);
                     // At the step from 100 to 110 each side moves by 2: column 7 becomes 102 =
                     // 0x66 and column 8 becomes 108 = 0x6C. Column 3 lies away from the step, and
                     // columns 15 and 16 lie at the step of 90, so all three keep their values.
                     v.frame.deblock = 1;
                     return v;
                   },
                   {{3, 10, shown(100)},
                    {7, 10, 0xFF660040u},
                    {8, 10, 0xFF6C0040u},
                    {15, 10, shown(110)},
                    {16, 10, shown(200)}}});
  table.push_back({"deblocking_needs_its_flag",
                   [=] {
                     Video v(kWidth, kHeight, kHeight, blocks);
                     v.frame.deblock = 1;
                     // Deblocking is still asked for, but without the flag the 100 and 110 at the
                     // step stay as they are.
                     v.frame.flags[0] = 0;
                     return v;
                   },
                   {{7, 10, shown(100)}, {8, 10, shown(110)}}});
  // One bright column: each pixel takes 0.12 of its step to each neighbour, so the column keeps
  // 200 - 2 x 12 and its sides get 100 + 12.
  table.push_back({"smoothed",
                   [] {
                     Video v(kWidth, kHeight, kHeight,
                             [](int32_t x, int32_t) -> uint16_t { return x == 32 ? 200 : 100; });
                     // In the probes 0xB0 is 176 = 200 - 24 and 0x70 is 112. Column 10 has equal
                     // neighbours, so it stays at 100.
                     v.frame.smooth = 1;
                     return v;
                   },
                   {{10, 10, shown(100)}, {31, 10, 0xFF700040u}, {32, 10, 0xFFB00040u}}});
  table.push_back({"inverted_gamma",
                   [] {
                     // Static because the frame keeps just a pointer, and the ramp has to be there
                     // when the frame is drawn, after this function has returned.
                     static std::vector<uint16_t> ramp(768);
                     // Three tables of 256 entries follow each other, and each maps i to 255 - i
                     // scaled by 257 to 16 bits. Red 100 becomes 155 = 0x9B, green 0 becomes 255
                     // and blue 64 becomes 191 = 0xBF.
                     for (uint32_t i = 0; i < 768; ++i) ramp[i] = uint16_t((255 - i % 256) * 257);
                     Video v = uniform(100);
                     v.frame.gamma_ramp = ramp.data();
                     return v;
                   },
                   {{20, 20, 0xFF9BFFBFu}},
                   true});
  // Red 200 glows past its knee at half strength into 255; blue 64 gains about 20.
  table.push_back({"glowing",
                   [] {
                     Video v = uniform(200);
                     v.frame.glow = 1;
                     // Half strength for the glow. Blue goes from 64 to 84 = 0x54, and green stays
                     // at 0 because it has nothing to add.
                     v.frame.strength[0] = 0.5f;
                     return v;
                   },
                   {{20, 20, 0xFFFF0054u}}});
  table.push_back({"half_faded",
                   [] {
                     Video v = uniform(100);
                     // Half of each channel is left: red 100 becomes 50 = 0x32 and blue 64 becomes
                     // 32 = 0x20.
                     v.frame.fade = 0.5f;
                     return v;
                   },
                   {{20, 20, 0xFF320020u}}});
  return table;
}

// The parameter is the number of samples the renderer is created with.
class VideoFrames : public Renderer, public ::testing::WithParamInterface<uint32_t> {};

// All rows run on one renderer, so each also shows that nothing from the row before it stays
// behind. The ramp is the exception that has to be undone by hand.
TEST_P(VideoFrames, EachRowShowsItsFilteredPicture) {
  dvh_vk_renderer *r = create(kWidth, kHeight, GetParam());
  ASSERT_NE(r, nullptr);
  for (const Row &row : filtered_table()) {
    SCOPED_TRACE(row.name);
    Video video = row.make();
    const std::vector<uint8_t> pixels = present(r, video);
    // The sample count is in the name so that the two runs do not overwrite each other's pictures.
    write_png(std::string("video_") + row.name + "_" + std::to_string(GetParam()) + "x", pixels, kWidth,
              kHeight);
    expect_probes(pixels, kWidth, row.probes);
    if (row.identity_ramp_after) {
      std::vector<uint16_t> identity(256);
      // 255 x 257 = 65535, so the ramp spans the full 16-bit range and each entry returns its own
      // index. Without this the inverted ramp would also apply to the black check below and to the
      // rows that follow.
      for (uint32_t i = 0; i < 256; ++i) identity[i] = uint16_t(i * 257);
      dvh_vk_renderer_set_gamma_ramp(r, identity.data(), identity.data(), identity.data());
    }
    // The pending frame was drawn once: the next presentation shows the scene alone.
    expect_probes(present(r, [](dvh_vk_renderer *) {}), kWidth, {{20, 20, kBlack}});
  }
  destroy(r);
}

// The probes are the same for both counts, so multisampling must not change the filtered picture.
INSTANTIATE_TEST_SUITE_P(Samples, VideoFrames, ::testing::Values(1u, 4u));

using VideoPath = Renderer;

// A refused frame must change nothing: no objects are made for it, and a frame accepted earlier in
// the same recording is still the one presented.
TEST_F(VideoPath, RefusalsLeaveTheEarlierPendingFrame) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  Video shown_video = uniform(0x0140);
  EXPECT_EQ(dvh_vk_renderer_video_draw(r, &shown_video.frame), 0u) << "outside a frame";
  EXPECT_EQ(r->video.attempted, 0u) << "nothing is made for a refused frame";
  struct Refused {
    const char *name;
    std::function<void(dvh_vk_video_frame_t &)> change;
  };
  // Each row spoils a single field of an otherwise good frame, so the refusal can come from that
  // field alone.
  const Refused refused[] = {
      {"no pixels", [](dvh_vk_video_frame_t &f) { f.pixels = nullptr; }},
      {"width 0", [](dvh_vk_video_frame_t &f) { f.width = 0; }},
      {"width 4097", [](dvh_vk_video_frame_t &f) { f.width = 4097; }},
      {"height 4097", [](dvh_vk_video_frame_t &f) { f.height = 4097; }},
      {"no source rows", [](dvh_vk_video_frame_t &f) { f.source_rows = 0; }},
      {"negative source rows", [](dvh_vk_video_frame_t &f) { f.source_rows = -4; }},
      {"empty rectangle", [](dvh_vk_video_frame_t &f) { f.rect[2] = 0; }},
      {"negative rectangle height", [](dvh_vk_video_frame_t &f) { f.rect[3] = -1; }},
      {"no screen width", [](dvh_vk_video_frame_t &f) { f.screen[0] = 0; }},
      {"no screen height", [](dvh_vk_video_frame_t &f) { f.screen[1] = 0; }},
  };
  const std::vector<uint8_t> pixels = present(r, [&](dvh_vk_renderer *rr) {
    EXPECT_EQ(dvh_vk_renderer_video_draw(nullptr, &shown_video.frame), 0u);
    EXPECT_EQ(dvh_vk_renderer_video_draw(rr, nullptr), 0u);
    // The assertion sits in a lambda, so a failure leaves the lambda and not the test; the frame
    // is still ended and read back.
    ASSERT_EQ(dvh_vk_renderer_video_draw(rr, &shown_video.frame), 1u);
    for (const Refused &row : refused) {
      // Another value than the accepted video's 0x0140, so a bad frame that replaced it would show
      // in the final probe.
      Video bad = uniform(0x0020);
      row.change(bad.frame);
      EXPECT_EQ(dvh_vk_renderer_video_draw(rr, &bad.frame), 0u) << row.name;
    }
  });
  expect_probes(pixels, kWidth, {{20, 20, shown(0x0140)}});
  destroy(r);
}

TEST_F(VideoPath, ASecondFrameOfAnotherSizeReplacesTheFirstBeforePresentation) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  Video first = uniform(0x0140);
  // 16 x 12 values stretched over 64 x 48: column 10 reads source column 2 and column 50 reads
  // column 12, on either side of the change at 8.
  Video second(16, 12, 12, [](int32_t x, int32_t) -> uint16_t { return x < 8 ? 0x0230 : 0x0010; });
  const uint64_t syncs = stats_of(r).frame_syncs;
  const std::vector<uint8_t> pixels = present(r, [&](dvh_vk_renderer *rr) {
    ASSERT_EQ(dvh_vk_renderer_video_draw(rr, &first.frame), 1u);
    // Its targets, picture and sets change under commands this frame recorded: those run first.
    ASSERT_EQ(dvh_vk_renderer_video_draw(rr, &second.frame), 1u);
  });
  // One synchronisation, caused by the second draw; the first finds nothing recorded that uses the
  // video's objects.
  EXPECT_EQ(stats_of(r).frame_syncs, syncs + 1);
  expect_probes(pixels, kWidth, {{10, 20, shown(0x0230)}, {50, 20, shown(0x0010)}});
  // Back to the first size in the next frame, from the other slot, then both slots again.
  for (int i = 0; i < 3; ++i) {
    // The order is first, second, first. Every frame changes the size, so the targets are rebuilt
    // each time, and column 50 has a different value in the two videos.
    Video &video = i % 2 ? second : first;
    expect_probes(present(r, video), kWidth, {{50, 20, i % 2 ? shown(0x0010) : shown(0x0140)}});
  }
  destroy(r);
}

// Runs once with the driver reporting an error and once with it reporting success but giving no
// pipeline; both must count as a failure.
TEST_F(VideoPath, FilterObjectsThatCannotBeMadeSwitchThePathOffForGood) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "success without a pipeline" : "failed pipeline");
    // The second run must find its own line and not the first run's.
    log_.clear();
    dvh_vk_renderer *r = create(kWidth, kHeight);
    ASSERT_NE(r, nullptr);
    dvh_vk_context_t *c = dvh_vk_renderer_context(r);
    g_driver_pipelines = c->vk.vkCreateGraphicsPipelines;
    g_empty_success = empty;
    // Copied by value, because the function returns a pointer to the counts and a later look
    // through it would see the new numbers.
    const dvh_vk_lifetime_t before = *dvh_vk_renderer_lifetime(r);
    // The fourth pipeline fails, so three were made and must go again.
    g_pipelines_left = 3;
    c->vk.vkCreateGraphicsPipelines = failing_pipelines;
    Video video = uniform(0x0140);
    present(r, [&](dvh_vk_renderer *rr) {
      EXPECT_EQ(dvh_vk_renderer_video_draw(rr, &video.frame), 0u);
      // The driver works again for the second attempt, so that refusal can come only from the
      // remembered first attempt.
      c->vk.vkCreateGraphicsPipelines = g_driver_pipelines;
      EXPECT_EQ(dvh_vk_renderer_video_draw(rr, &video.frame), 0u) << "never tried again";
    });
    const dvh_vk_lifetime_t after = *dvh_vk_renderer_lifetime(r);
    EXPECT_EQ(after.pipelines, before.pipelines);
    EXPECT_EQ(after.render_passes, before.render_passes);
    EXPECT_EQ(after.pipeline_layouts, before.pipeline_layouts);
    EXPECT_EQ(after.descriptor_pools, before.descriptor_pools);
    const std::string line = "video pass resources could not be created";
    const size_t first = log_.find(line);
    EXPECT_NE(first, std::string::npos) << log_;
    // Searching from one past the first hit finds a repeated line. If the first search found
    // nothing, npos + 1 wraps to 0 and this check passes, leaving the failure to the one above.
    EXPECT_EQ(log_.find(line, first + 1), std::string::npos) << "logged once";
    destroy(r);
  }
}

// Calls the two creation steps directly, outside a frame, and checks through counters and the
// image handle that a repeated call does no work.
TEST_F(VideoPath, TargetsAndResourcesAreMadeOnlyWhenNeeded) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(dvh_vk::create_video_resources(r));
  const uint64_t pipelines = stats_of(r).pipelines_created;
  EXPECT_TRUE(dvh_vk::create_video_resources(r));
  EXPECT_EQ(stats_of(r).pipelines_created, pipelines);
  dvh_vk::VideoTarget &a = r->video.a;
  const uint64_t waits = stats_of(r).blocking_init_waits;
  ASSERT_TRUE(dvh_vk::ensure_video_target(r, a, 40, 30));
  EXPECT_EQ(stats_of(r).blocking_init_waits, waits + 1) << "prepared by a submission of its own";
  // The handle is compared as well as the counter, so a target that was rebuilt would be noticed
  // too.
  const VkImage image = a.image.image;
  ASSERT_TRUE(dvh_vk::ensure_video_target(r, a, 40, 30));
  EXPECT_EQ(a.image.image, image);
  EXPECT_EQ(stats_of(r).blocking_init_waits, waits + 1) << "the same size submits nothing";
  // After destruction the path stays off: ready is cleared, the attempt is kept.
  dvh_vk::destroy_video_resources(r);
  // The attempt flag outlives the objects, so a later call returns false instead of building them
  // again.
  EXPECT_FALSE(dvh_vk::create_video_resources(r));
  EXPECT_EQ(r->video.ready, 0u);
  EXPECT_EQ(r->video.attempted, 1u);
  destroy(r);
}

// Counts descriptor-set writes and copies into images, passing them on.
PFN_vkUpdateDescriptorSets g_driver_update;
// Saved like the pointer above, so the counting functions can pass each call on to the driver.
PFN_vkCmdCopyBufferToImage g_driver_copy;
uint32_t g_set_writes, g_image_copies;
VKAPI_ATTR void VKAPI_CALL counting_update(VkDevice device, uint32_t count,
                                           const VkWriteDescriptorSet *writes, uint32_t copies,
                                           const VkCopyDescriptorSet *copied) {
  // Adds the number of writes and not of calls, since one call may update several sets.
  g_set_writes += count;
  g_driver_update(device, count, writes, copies, copied);
}
VKAPI_ATTR void VKAPI_CALL counting_copy(VkCommandBuffer commands, VkBuffer buffer, VkImage image,
                                         VkImageLayout layout, uint32_t count,
                                         const VkBufferImageCopy *regions) {
  // Counts copy commands, whatever number of regions each has.
  ++g_image_copies;
  g_driver_copy(commands, buffer, image, layout, count, regions);
}

// Each of the two frame slots has two sets of its own. After a change, each slot therefore writes
// its sets the first time it is used, which is why the writes come in pairs of frames and then
// stop.
TEST_F(VideoPath, SetsAndTheColourTableAreWrittenOnlyWhenTheyChange) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  g_driver_update = c->vk.vkUpdateDescriptorSets;
  g_driver_copy = c->vk.vkCmdCopyBufferToImage;
  c->vk.vkUpdateDescriptorSets = counting_update;
  c->vk.vkCmdCopyBufferToImage = counting_copy;
  Video large = uniform(0x0140);
  // Even with the flag at 0, the first frame uploads the table because none has been uploaded yet.
  // The later frames follow the flag.
  large.frame.colour_table_changed = 0;
  Video small(32, 24, 24, [](int32_t, int32_t) -> uint16_t { return 0x0220; });
  // It has its own table vector with the same contents. As its flag is 0, the table uploaded for
  // the large video stays in use and no second copy is counted.
  small.frame.colour_table_changed = 0;
  const struct {
    Video *video;
    int32_t table_changed;
    uint32_t set_writes, copies;
  } frames[] = {
      {&large, 0, 2, 2},  // both sets of the first slot; the picture and the first table
      {&large, 0, 2, 1},  // the second slot's sets; the picture alone
      {&large, 0, 0, 1}, {&large, 0, 0, 1}, {&large, 1, 0, 2},  // a changed table is uploaded
      {&small, 0, 2, 1},                                        // a new size: the sets again
      {&small, 0, 2, 1}, {&small, 0, 0, 1},
  };
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(i);
    // Reset for each frame, so work done before, such as making the renderer, is not counted.
    g_set_writes = g_image_copies = 0;
    // The same Video appears in several rows, so the flag has to be set anew each time.
    frames[i].video->frame.colour_table_changed = frames[i].table_changed;
    present(r, *frames[i].video);
    EXPECT_EQ(g_set_writes, frames[i].set_writes);
    EXPECT_EQ(g_image_copies, frames[i].copies);
  }
  c->vk.vkUpdateDescriptorSets = g_driver_update;
  c->vk.vkCmdCopyBufferToImage = g_driver_copy;
  destroy(r);
}

// The second frame needs smaller targets while the first may still be reading the old ones. The
// old objects must move to the retirement list and live on for a while instead of being destroyed
// on the spot.
TEST_F(VideoPath, TargetsRebuiltWhileAnEarlierFrameMayReadThemOutliveThatFrame) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  Video large = uniform(0x0140);
  Video small(32, 24, 24, [](int32_t, int32_t) -> uint16_t { return 0x0220; });
  // Not read back, so the first frame may still run while the second rebuilds A and B.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_video_draw(r, &large.frame), 1u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const dvh_vk_lifetime_t before = *dvh_vk_renderer_lifetime(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_video_draw(r, &small.frame), 1u);
  const dvh_vk_lifetime_t during = *dvh_vk_renderer_lifetime(r);
  // Two targets were replaced, so for a time four framebuffers exist where there were two; the
  // views grow by the same number.
  EXPECT_EQ(during.framebuffers, before.framebuffers + 2) << "the old framebuffers are kept";
  EXPECT_EQ(during.image_views, before.image_views + 2) << "and the old views";
  uint32_t retired_framebuffers = 0;
  // The list holds other retired objects too, so only entries with a framebuffer are counted, each
  // adding 1.
  for (uint32_t i = 0; i < r->retired_count; ++i)
    retired_framebuffers += r->retired[i].framebuffer != VK_NULL_HANDLE;
  EXPECT_EQ(retired_framebuffers, 2u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  expect_probes(read_back(r, kWidth, kHeight), kWidth, {{20, 20, shown(0x0220)}});
  // Two more frames carry the retired targets past the last frame that could read them, and the
  // counts return to those of one pair.
  empty_frames(r, 2);
  const dvh_vk_lifetime_t later = *dvh_vk_renderer_lifetime(r);
  EXPECT_EQ(later.framebuffers, before.framebuffers) << "gone once no frame can read them";
  EXPECT_EQ(later.image_views, before.image_views);
  destroy(r);
}

// A failed target, unlike failed filter objects, does not switch the path off. The draw is
// refused, the frame is still presented without a video, and the next frame succeeds.
TEST_F(VideoPath, ATargetThatCannotBePreparedRefusesTheFrame) {
  dvh_vk_renderer *r = create(kWidth, kHeight);
  ASSERT_NE(r, nullptr);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  g_driver_submit = c->vk.vkQueueSubmit;
  c->vk.vkQueueSubmit = fail_next_submits;
  Video video = uniform(0x0140);
  const std::vector<uint8_t> refused = present(r, [&](dvh_vk_renderer *rr) {
    // Target A's preparation is the first submission.
    g_failing_submits = 1;
    EXPECT_EQ(dvh_vk_renderer_video_draw(rr, &video.frame), 0u);
    // With the handle cleared, the next draw makes the target anew instead of finding one of the
    // right size whose layout was never set.
    EXPECT_EQ(rr->video.a.image.image, VkImage(VK_NULL_HANDLE)) << "the unprepared target is not kept";
  });
  expect_probes(refused, kWidth, {{20, 20, kBlack}});
  c->vk.vkQueueSubmit = g_driver_submit;
  expect_probes(present(r, video), kWidth, {{20, 20, shown(0x0140)}});
  destroy(r);
}

}  // namespace
