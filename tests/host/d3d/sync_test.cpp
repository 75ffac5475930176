// CPU/GPU pixel synchronisation: the sync record through the life of a render target, rows,
// fills, overlays, the tile map and the pending-box merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "d3dt_texture.h"
#include "tsync.h"

namespace {

// One call on a sync record, as a value the sequence table can hold. The values also index
// k_event_names, so a new event needs a name at the same position there and a case in apply().
enum Event {
  ATTACH,
  WROTE,
  FLUSH,
  READ_LOCK,
  WRITE_LOCK,
  DRAW,
  CLEAR,
  PRESENT,
  FLIPPED,
  FRONT_CHANGED,
  RELEASE,
  GONE
};

// Indexed by Event with nothing to check the match: a name out of order would mislabel the trail
// printed when a step fails.
const char *const k_event_names[] = {"attach", "wrote",   "flush",   "read lock",     "write lock", "draw",
                                     "clear",  "present", "flipped", "front changed", "release",    "gone"};

// One event with the state it must leave. Events whose function returns nothing are reported by
// apply() as code 0, so their steps expect 0 and the location is what tests them.
struct Step {
  Event event;
  uint32_t code;      // expected action code
  uint32_t location;  // expected location afterwards
};

// A history played on a single record. The steps depend on each other: the same DRAW expects 0x02
// on a CPU-only target and 0 once the GPU image is valid.
struct Sequence {
  const char *what;
  std::vector<Step> steps;
};

// Turns a table event into the tsync call it stands for and hands back the action code that call
// asks for, or 0 when it returns nothing.
uint32_t apply(tsync_t *s, Event e) {
  switch (e) {
    case ATTACH:
      tsync_attach(s);
      return 0;
    case WROTE:
      tsync_cpu_wrote(s);
      return 0;
    case FLUSH:
      return tsync_cpu_flush(s);
    case READ_LOCK:
      return tsync_cpu_access(s, false);
    case WRITE_LOCK:
      return tsync_cpu_access(s, true);
    case DRAW:
      return tsync_gpu_draw(s);
    case CLEAR:
      // The colour plays no part in these sequences, which compare codes and locations;
      // RecordFieldsAfterEvents checks that it is stored.
      tsync_gpu_clear(s, 0x1234);
      return 0;
    case PRESENT:
      return tsync_present(s);
    case FLIPPED:
      tsync_flipped(s);
      return 0;
    case FRONT_CHANGED:
      tsync_front_changed(s);
      return 0;
    case RELEASE:
      return tsync_gpu_release(s);
    case GONE:
      tsync_gpu_gone(s);
      return 0;
  }
  // Reached by a value that no case handles. No step expects 0xFFFF, so the step fails instead of
  // passing as "no action".
  return 0xFFFF;
}

constexpr uint32_t CPU = TSYNC_CPU, GPU = TSYNC_GPU, BOTH = TSYNC_CPU | TSYNC_GPU;

// Plays each history on a fresh record and checks the code and the location after every step, so a
// wrong transition shows at the event that caused it rather than at the end.
TEST(TsyncEvents, SequencesOfARenderTarget) {
  // Codes are bits and can combine: releasing a GPU-only target that also has CPU writes pending
  // gives 0x05, a push (0x01) with a read back (0x04). A write-only lock avoids the read back
  // after a flip without a CPU copy: first 0x40 for the whole surface, then 0x20 for the locked
  // box, and the location stays GPU because the CPU copy is still incomplete. A later read lock
  // still gets 0x04.
  const Sequence sequences[] = {
      {"read lock after a GPU draw",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {READ_LOCK, 0x04, BOTH}, {READ_LOCK, 0, BOTH}, {DRAW, 0, GPU}}},
      {"write-only lock after a full clear: fill, not read back",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {CLEAR, 0, GPU},
        {WRITE_LOCK, 0x10, BOTH},
        {WRITE_LOCK, 0, BOTH}}},
      {"read lock after a clear fills too", {{ATTACH, 0, CPU}, {CLEAR, 0, GPU}, {READ_LOCK, 0x10, BOTH}}},
      {"write-only locks after a GPU-only flip",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {DRAW, 0, GPU},
        {FLIPPED, 0, GPU},
        {WRITE_LOCK, 0x40, GPU},
        {WRITE_LOCK, 0x20, GPU},
        {WRITE_LOCK, 0x20, GPU},
        {FLIPPED, 0, GPU},
        {WRITE_LOCK, 0x40, GPU},
        {READ_LOCK, 0x04, BOTH}}},
      {"a first draw that uploaded marks only the box",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {WRITE_LOCK, 0x20, GPU}}},
      {"after the game wrote, a present pushes once",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {READ_LOCK, 0x04, BOTH},
        {WROTE, 0, BOTH},
        {PRESENT, 0x01, BOTH},
        {PRESENT, 0, BOTH}}},
      {"a present of a CPU-only target does nothing",
       {{ATTACH, 0, CPU}, {WROTE, 0, CPU}, {PRESENT, 0, CPU}, {DRAW, 0x02, GPU}}},
      {"a CPU-only surface before a GPU draw uploads",
       {{ATTACH, 0, CPU}, {WROTE, 0, CPU}, {DRAW, 0x02, GPU}, {DRAW, 0, GPU}}},
      {"a write then a draw pushes",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {READ_LOCK, 0x04, BOTH}, {WROTE, 0, BOTH}, {DRAW, 0x01, GPU}}},
      {"a flip with a valid CPU copy makes the front current",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {READ_LOCK, 0x04, BOTH},
        {FLIPPED, 0, GPU},
        {READ_LOCK, 0x08, BOTH},
        {FLIPPED, 0, GPU},
        {FRONT_CHANGED, 0, GPU},
        {READ_LOCK, 0x04, BOTH}}},
      {"a flip of a buffer whose GPU image is not valid changes nothing",
       {{ATTACH, 0, CPU}, {FLIPPED, 0, CPU}, {WRITE_LOCK, 0, CPU}}},
      {"written pixels are pushed before the access reads",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {READ_LOCK, 0x04, BOTH},
        {WROTE, 0, BOTH},
        {READ_LOCK, 0x01, BOTH},
        {FLUSH, 0, BOTH}}},
      {"flush",
       {{ATTACH, 0, CPU},
        {WROTE, 0, CPU},
        {FLUSH, 0, CPU},
        {DRAW, 0x02, GPU},
        {WROTE, 0, GPU},
        {FLUSH, 0x01, GPU},
        {FLUSH, 0, GPU}}},
      {"release of a GPU-only target reads back",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {WROTE, 0, GPU}, {RELEASE, 0x05, CPU}, {WRITE_LOCK, 0, CPU}}},
      {"release of a cleared target fills", {{ATTACH, 0, CPU}, {CLEAR, 0, GPU}, {RELEASE, 0x10, CPU}}},
      {"release after a flip with a current front copies it",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {READ_LOCK, 0x04, BOTH},
        {FLIPPED, 0, GPU},
        {RELEASE, 0x08, CPU}}},
      {"release of a target both hold needs nothing",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {READ_LOCK, 0x04, BOTH}, {RELEASE, 0, CPU}}},
      {"lost GPU image with a valid CPU copy",
       {{ATTACH, 0, CPU},
        {DRAW, 0x02, GPU},
        {READ_LOCK, 0x04, BOTH},
        {GONE, 0, CPU},
        {WRITE_LOCK, 0, CPU},
        {DRAW, 0x02, GPU}}},
      {"lost GPU image without one fills black",
       {{ATTACH, 0, CPU}, {DRAW, 0x02, GPU}, {GONE, 0, GPU}, {WRITE_LOCK, 0x10, BOTH}}},
  };
  for (const Sequence &seq : sequences) {
    tsync_t s;
    // Garbage instead of zeros: each sequence begins with ATTACH, which has to set the fields
    // itself and cannot lean on a cleared record.
    std::memset(&s, 0xAB, sizeof s);
    std::string trail;
    for (const Step &step : seq.steps) {
      // Extended before the checks, so that the last name in a failure message is the event that
      // failed.
      trail += std::string(" > ") + k_event_names[step.event];
      const uint32_t code = apply(&s, step.event);
      EXPECT_EQ(code, step.code) << seq.what << ":" << trail << std::hex << " code 0x" << code;
      // Compared as names so that a failure prints "CPU+GPU" and the like instead of a number.
      EXPECT_STREQ(tsync_location_name(s.location), tsync_location_name(step.location))
          << seq.what << ":" << trail;
    }
  }
}

// Looks at the fields behind the codes. A clear makes the image one colour, the access that fills
// from it sets fetched and ends whole, and a push of CPU pixels ends uniform, since the image can
// then hold more than one colour.
TEST(TsyncEvents, RecordFieldsAfterEvents) {
  tsync_t s;
  tsync_attach(&s);
  EXPECT_EQ(s.whole, 1u);
  tsync_gpu_clear(&s, 0xBEEF);
  EXPECT_EQ(s.uniform, 1u);
  EXPECT_EQ(s.uniform_colour, 0xBEEFu);
  EXPECT_TRUE(tsync_presents_gpu(&s));
  EXPECT_EQ(tsync_cpu_access(&s, false), 0x10u);
  EXPECT_EQ(s.fetched, 1u);
  EXPECT_EQ(s.whole, 0u);
  tsync_cpu_wrote(&s);
  EXPECT_EQ(tsync_present(&s), 0x01u);
  EXPECT_EQ(s.uniform, 0u);  // the pushed changes end the single colour
  tsync_gpu_gone(&s);
  EXPECT_FALSE(tsync_presents_gpu(&s));

  // Values above 3 show that the name depends on the low two bits alone: 6 has the same low bits
  // as 2 and is named "GPU".
  for (uint32_t loc = 0; loc < 8; ++loc) {
    const char *want[] = {"none", "CPU", "GPU", "CPU+GPU"};
    EXPECT_STREQ(tsync_location_name(loc), want[loc & 3]);
  }
}

// A deferred lock returns the push that has to happen at once and keeps the remaining action in
// the snapshot, next to the record as it was before that action. The caller then ends it in one of
// two ways: tsync_lock_untouched puts the record back, tsync_lock_touched hands over the kept
// code.
TEST(TsyncEvents, DeferredLockUndoneOrKept) {
  tsync_t s;
  tsync_attach(&s);
  tsync_gpu_draw(&s);
  tsync_cpu_access(&s, false);  // both valid
  tsync_cpu_wrote(&s);
  tsync_flipped(&s);  // GPU only, front current
  // Written again after the flip, so that the lock below has both kinds of work: the push 0x01 now
  // and the front copy 0x08 deferred.
  tsync_cpu_wrote(&s);

  tsync_snapshot_t snap;
  EXPECT_EQ(tsync_lock_deferred(&s, false, &snap), 0x01u);
  EXPECT_EQ(snap.code, 0x08u);
  EXPECT_EQ(snap.record.cpu_written, 0u);  // taken after the push step
  EXPECT_EQ(snap.record.location, TSYNC_GPU);
  EXPECT_EQ(s.location, BOTH);
  // Undoing the lock restores the record from the snapshot but not the push, which has already
  // been handed out. That is why the next deferred lock returns 0 and not 0x01.
  tsync_lock_untouched(&s, &snap);
  EXPECT_EQ(snap.code, 0u);
  EXPECT_EQ(s.location, TSYNC_GPU);
  EXPECT_EQ(s.front_current, 1u);
  EXPECT_EQ(s.fetched, 0u);

  EXPECT_EQ(tsync_lock_deferred(&s, true, &snap), 0u);
  // The first touch takes the code and clears it, so a second touch of the same lock does not
  // repeat the copy.
  EXPECT_EQ(tsync_lock_touched(&snap), 0x08u);
  EXPECT_EQ(tsync_lock_touched(&snap), 0u);
  EXPECT_EQ(s.location, BOTH);

  tsync_t fresh;
  tsync_attach(&fresh);
  tsync_gpu_draw(&fresh);
  tsync_flipped(&fresh);
  EXPECT_EQ(tsync_lock_deferred(&fresh, true, &snap), 0u);
  EXPECT_EQ(snap.code, 0x40u);
  EXPECT_EQ(snap.record.whole, 1u);
  tsync_lock_untouched(&fresh, &snap);
  // Had the undo left whole cleared, this access would return 0x20 and mark just the box, leaving
  // the rest of the surface unmarked.
  EXPECT_EQ(tsync_cpu_access(&fresh, true), 0x40u);  // the whole surface is still unmarked
}

// Checks the row functions against a plain texel-by-texel count on random rows. The seed is fixed,
// so a trial number in a failure message identifies the same data on the next run.
TEST(TsyncRows, SpansOverlaysAndBlackCounts) {
  std::vector<uint16_t> a(13, 0x1111), b(13, 0x1111);
  uint32_t first = 99, end = 99;
  EXPECT_FALSE(d3dt_row_span(a.data(), b.data(), 13, &first, &end));
  // With no difference the outputs keep their old values, so a caller must test the result before
  // using first and end.
  EXPECT_EQ(first, 99u);
  a[5] = 0x2222;
  ASSERT_TRUE(d3dt_row_span(a.data(), b.data(), 13, &first, &end));
  EXPECT_EQ(first, 5u);
  EXPECT_EQ(end, 6u);

  std::mt19937 rng(3);
  for (int trial = 0; trial < 2000; ++trial) {
    const uint32_t n = 1 + rng() % 70;
    std::vector<uint16_t> row(n), shadow(n);
    // About a quarter of the texels are black, so that black over black, black over content and
    // content over black all turn up.
    for (uint32_t i = 0; i < n; ++i) row[i] = shadow[i] = static_cast<uint16_t>(rng() % 4 == 0 ? 0 : rng());
    const uint32_t changes = rng() % 4;
    // A change may hit the same texel twice or write the value already there. The expected count
    // is therefore taken from the rows below and not from changes.
    for (uint32_t k = 0; k < changes; ++k) row[rng() % n] = static_cast<uint16_t>(rng() % 3 == 0 ? 0 : rng());

    uint32_t want_first = n, want_end = 0, want_changed = 0, want_black = 0, want_black_over = 0;
    std::vector<uint32_t> want_out(n);
    for (uint32_t i = 0; i < n; ++i) {
      const bool differs = row[i] != shadow[i];
      if (differs) {
        want_first = std::min(want_first, i);
        want_end = i + 1;
        ++want_changed;
        want_black += row[i] == 0;
      }
      // Equal to want_black by logic, as a black texel differs from its shadow exactly when the
      // shadow is not black. The two totals check two different functions.
      want_black_over += row[i] == 0 && shadow[i] != 0;
      // Zero marks an unchanged texel. A changed black one stays distinct from it because it
      // converts to 0xFF000000.
      want_out[i] = differs ? d3dt_rgb565_to_bgra(row[i]) : 0;
    }
    const bool any = d3dt_row_span(row.data(), shadow.data(), n, &first, &end);
    ASSERT_EQ(any, want_changed > 0) << trial;
    if (any) {
      EXPECT_EQ(first, want_first) << trial;
      EXPECT_EQ(end, want_end) << trial;
    }
    EXPECT_EQ(d3dt_black_over_content(row.data(), shadow.data(), n), want_black_over) << trial;
    std::vector<uint32_t> out(n, 0xDEAD);
    EXPECT_EQ(d3dt_overlay_row(row.data(), shadow.data(), n, out.data()), want_changed) << trial;
    EXPECT_EQ(out, want_out) << trial;
    std::fill(out.begin(), out.end(), 0xDEAD);
    uint64_t black = 10;
    // Has to come last: this variant copies the row into the shadow, after which no difference is
    // left for the other functions to find. Starting black at 10 shows that the count is added to
    // and not overwritten.
    EXPECT_EQ(d3dt_overlay_row_sync(row.data(), shadow.data(), n, out.data(), &black), want_changed) << trial;
    EXPECT_EQ(out, want_out) << trial;
    EXPECT_EQ(black, 10u + want_black) << trial;
    EXPECT_EQ(shadow, row) << trial;
  }
}

// The expected answers agree with asking whether (2 * row + 1) * scale is a multiple of 2 * size.
// Row 1, scale 2, size 3 gives 6 against 6, true; row 1, scale 4, size 5 gives 12 against 10,
// false. A size of 0 answers false.
TEST(TsyncRows, RowOnTexelEdge) {
  struct Case {
    uint32_t row, scale, size;
    bool want;
  } cases[] = {{0, 2, 1, true}, {1, 2, 1, true},  {0, 1, 1, false},
               {0, 4, 2, true}, {1, 4, 5, false}, {1, 2, 3, true},
               {5, 0, 7, true}, {5, 3, 0, false}, {0xFFFFFFFF, 0xFFFFFFFF, 1, false}};
  for (const Case &c : cases) {
    EXPECT_EQ(d3dt_row_on_texel_edge(c.row, c.scale, c.size), c.want)
        << c.row << " " << c.scale << " " << c.size;
  }
}

// A box as a vector, which gtest can compare and print and std::sort can order, by x0 first.
std::vector<int64_t> v(const d3dt_box_t &b) {
  return {b.x0, b.y0, b.x1, b.y1};
}

TEST(TsyncBoxes, UnionNearScaleAndUploadRect) {
  d3dt_box_t acc = {0, 0, 0, 0};
  const d3dt_box_t a = {5, 5, 10, 10}, empty = {3, 3, 3, 9}, far = {20, 1, 30, 6};
  EXPECT_TRUE(d3dt_rect_empty(&acc));
  EXPECT_TRUE(d3dt_rect_empty(&empty));
  EXPECT_FALSE(d3dt_rect_empty(&a));
  d3dt_rect_union(&acc, &empty);
  EXPECT_EQ(v(acc), v({0, 0, 0, 0}));
  // The empty accumulator is replaced, not stretched: counting its corner at 0,0 would give {0, 0,
  // 10, 10}.
  d3dt_rect_union(&acc, &a);
  EXPECT_EQ(v(acc), v(a));
  d3dt_rect_union(&acc, &far);
  EXPECT_EQ(v(acc), v({5, 1, 30, 10}));

  // Near means a gap of at most one texel on both axes, so 10 to 11 is near and 10 to 12 is not.
  // Boxes that touch diagonally or overlap count too.
  struct Near {
    d3dt_box_t a, b;
    bool want;
  } nears[] = {
      {{0, 0, 10, 10}, {11, 0, 20, 10}, true},  {{0, 0, 10, 10}, {12, 0, 20, 10}, false},
      {{0, 0, 10, 10}, {0, 11, 10, 20}, true},  {{0, 0, 10, 10}, {11, 11, 20, 20}, true},
      {{0, 0, 10, 10}, {5, 5, 6, 6}, true},     {{0, 0, 10, 10}, {100, 0, 110, 10}, false},
      {{12, 0, 20, 10}, {0, 0, 10, 10}, false},
  };
  for (const Near &n : nears) EXPECT_EQ(d3dt_rects_near(&n.a, &n.b), n.want) << n.b.x0 << "," << n.b.y0;

  // Starts round down and ends round up, so that the scaled box covers each texel it touches: from
  // 3 to 10 texels, 1..2 becomes 3.33..6.67 and then 3..7. Parts outside the source are cut off,
  // and a box wholly outside or a source of zero width gives an empty box.
  struct Scale {
    int64_t x, y, w, h;
    uint32_t fw, fh, tw, th;
    d3dt_box_t want;
  } scales[] = {
      {10, 10, 20, 20, 640, 480, 1280, 960, {20, 20, 60, 60}},
      {1, 1, 1, 1, 3, 3, 10, 10, {3, 3, 7, 7}},
      {-5, -5, 10, 10, 640, 480, 640, 480, {0, 0, 5, 5}},
      {630, 470, 100, 100, 640, 480, 320, 240, {315, 235, 320, 240}},
      {700, 10, 5, 5, 640, 480, 640, 480, {0, 0, 0, 0}},
      {10, 10, 5, 5, 0, 480, 640, 480, {0, 0, 0, 0}},
  };
  for (const Scale &s : scales) {
    d3dt_box_t out = {9, 9, 9, 9};
    d3dt_scale_rect(&out, s.x, s.y, s.w, s.h, s.fw, s.fh, s.tw, s.th);
    EXPECT_EQ(v(out), v(s.want)) << s.x << "," << s.y << " " << s.w << "x" << s.h;
  }

  d3dt_box_t grown;
  const d3dt_box_t inner = {3, 4, 10, 12}, edge = {0, 0, 640, 480};
  // Grows the box by one texel on each side, but not past the surface, as the second case shows.
  d3dt_overlay_upload_rect(&grown, &inner, 640, 480);
  EXPECT_EQ(v(grown), v({2, 3, 11, 13}));
  d3dt_overlay_upload_rect(&grown, &edge, 640, 480);
  EXPECT_EQ(v(grown), v(edge));
}

// Sorted, because the tests state which boxes are pending and not their order in the list.
std::vector<std::vector<int64_t>> boxes(const d3dt_dirty_t &list) {
  std::vector<std::vector<int64_t>> out;
  for (uint32_t i = 0; i < list.count; ++i) out.push_back(v(list.boxes[i]));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(TsyncBoxes, PendingBoxesMerge) {
  d3dt_dirty_t list = {};
  const d3dt_box_t a = {0, 0, 10, 10}, b = {11, 0, 20, 10}, far = {100, 0, 110, 10}, empty = {5, 5, 5, 5};
  d3dt_dirty_add(&list, &empty);
  EXPECT_EQ(list.count, 0u);
  d3dt_dirty_add(&list, &a);
  d3dt_dirty_add(&list, &b);  // one texel apart
  EXPECT_EQ(boxes(list), (std::vector<std::vector<int64_t>>{{0, 0, 20, 10}}));
  d3dt_dirty_add(&list, &far);
  EXPECT_EQ(boxes(list), (std::vector<std::vector<int64_t>>{{0, 0, 20, 10}, {100, 0, 110, 10}}));

  // Two rows apart, yet the union wastes less than a fifth: merged.
  d3dt_dirty_t rows = {};
  const d3dt_box_t top = {0, 0, 100, 10}, below = {0, 12, 100, 22}, lower = {0, 30, 100, 31};
  d3dt_dirty_add(&rows, &top);
  // The union has 100 x 22 = 2200 texels against 2000 in the two boxes, so 200 are wasted.
  d3dt_dirty_add(&rows, &below);
  EXPECT_EQ(boxes(rows), (std::vector<std::vector<int64_t>>{{0, 0, 100, 22}}));
  // Joining this one would make 100 x 31 = 3100 texels out of 2200 + 100, wasting 800, more than a
  // fifth.
  d3dt_dirty_add(&rows, &lower);  // wastes too much
  EXPECT_EQ(rows.count, 2u);

  // A merge that grows the new box lets it take a box it could not take before.
  d3dt_dirty_t chain = {};
  const d3dt_box_t left = {0, 0, 10, 10}, right = {22, 0, 32, 10}, middle = {11, 0, 21, 10};
  d3dt_dirty_add(&chain, &left);
  d3dt_dirty_add(&chain, &right);
  EXPECT_EQ(chain.count, 2u);
  // One texel from both neighbours, so a single add has to absorb the two of them. Stopping after
  // the first merge would leave two boxes.
  d3dt_dirty_add(&chain, &middle);
  EXPECT_EQ(boxes(chain), (std::vector<std::vector<int64_t>>{{0, 0, 32, 10}}));
}

// Checks two promises after each add: the count stays within eight, and each box added so far
// still lies inside one pending box. Earlier boxes are checked again because a later merge could
// lose them.
TEST(TsyncBoxes, PendingBoxesNeverExceedEightAndCoverEveryBoxAdded) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 300; ++trial) {
    d3dt_dirty_t list = {};
    std::vector<d3dt_box_t> added;
    for (int k = 0; k < 40; ++k) {
      const int64_t x = rng() % 600, y = rng() % 400, w = 1 + rng() % 40, h = 1 + rng() % 40;
      const d3dt_box_t b = {x, y, x + w, y + h};
      d3dt_dirty_add(&list, &b);
      added.push_back(b);
      ASSERT_LE(list.count, 8u) << trial;
      for (const d3dt_box_t &a : added) {
        bool covered = false;
        for (uint32_t i = 0; i < list.count && !covered; ++i) {
          const d3dt_box_t &c = list.boxes[i];
          covered = c.x0 <= a.x0 && c.y0 <= a.y0 && c.x1 >= a.x1 && c.y1 >= a.y1;
        }
        ASSERT_TRUE(covered) << "trial " << trial << " box " << a.x0 << "," << a.y0 << "," << a.x1 << ","
                             << a.y1;
      }
    }
  }
}

TEST(TsyncBoxes, NinthBoxJoinsTheBoxItGrowsLeast) {
  d3dt_dirty_t list = {};
  std::vector<std::vector<int64_t>> want;
  for (int64_t i = 0; i < 8; ++i) {
    const d3dt_box_t b = {i * 100, 0, i * 100 + 10, 10};
    d3dt_dirty_add(&list, &b);
    want.push_back(v(b));
  }
  ASSERT_EQ(list.count, 8u);
  // Far from all; nearest to the box at x = 300.
  const d3dt_box_t ninth = {330, 0, 340, 10};
  // The list is full, so a join is forced. With the box at 300 the union is 40 x 10 = 400 texels,
  // 300 more than before; with the one at 400 it is 80 x 10 = 800, 700 more.
  d3dt_dirty_add(&list, &ninth);
  EXPECT_EQ(list.count, 8u);
  want[3] = {300, 0, 340, 10};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(boxes(list), want);

  // On a tie the lowest index wins: the 8 boxes in a column, a new one equally far from two.
  d3dt_dirty_t tie = {};
  for (int64_t i = 0; i < 8; ++i) {
    const d3dt_box_t b = {0, i * 100, 10, i * 100 + 10};
    d3dt_dirty_add(&tie, &b);
  }
  const d3dt_box_t between = {0, 150, 10, 160};  // 40 rows from the boxes at 100 and 200
  // Either union is 10 x 60 = 600 texels, so the growth is equal and index 1 takes the box.
  d3dt_dirty_add(&tie, &between);
  std::vector<std::vector<int64_t>> column = {{0, 0, 10, 10}, {0, 100, 10, 160}};
  for (int64_t i = 2; i < 8; ++i) column.push_back({0, i * 100, 10, i * 100 + 10});
  EXPECT_EQ(boxes(tie), column);
}

// A 70 x 40 RGB565 surface with a padded pitch and its shadow.
struct Target {
  // Ten padding texels end each surface row, while the shadow is packed at w. Code that mixes up
  // the two strides reads the wrong texels from the second row on.
  static constexpr uint32_t w = 70, h = 40, pitch_texels = 80;
  std::vector<uint16_t> surface = std::vector<uint16_t>(pitch_texels * h, 0x4444);
  std::vector<uint16_t> shadow = std::vector<uint16_t>(w * h, 0x4444);
  uint16_t &at(int64_t x, int64_t y) { return surface[y * pitch_texels + x]; }
  uint16_t &sh(int64_t x, int64_t y) { return shadow[y * w + x]; }
  // In bytes, 160 here, whereas the shadow's stride is passed to the tsync functions in texels.
  size_t pitch() const { return pitch_texels * 2; }
};

// The marker goes into surface and shadow alike, so a texel that differs afterwards was written by
// the game. The later fill relies on this to put the read-back picture around those texels.
TEST(TsyncSurface, FillsAndUnwrittenFills) {
  Target t;
  const d3dt_box_t box = {3, 2, 9, 5};
  tsync_fill(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &box, TSYNC_MARKER);
  for (int64_t y = 0; y < t.h; ++y) {
    // Runs through the padding as well, to show that the fill leaves it alone.
    for (int64_t x = 0; x < t.pitch_texels; ++x) {
      const bool inside = x >= 3 && x < 9 && y >= 2 && y < 5;
      ASSERT_EQ(t.at(x, y), inside ? TSYNC_MARKER : 0x4444) << x << "," << y;
      if (x < t.w) {
        ASSERT_EQ(t.sh(x, y), inside ? TSYNC_MARKER : 0x4444) << x << "," << y;
      }
    }
  }
  // The game wrote two texels inside; the read-back picture fills only the others.
  t.at(4, 3) = 0x0001;
  t.at(8, 4) = 0x0002;
  std::vector<uint16_t> picture(6 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint16_t>(0x100 + i);
  tsync_fill_unwritten(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &box, picture.data(), 6);
  EXPECT_EQ(t.at(4, 3), 0x0001);
  // The shadow keeps the marker under a game-written texel, so it still counts as changed, while a
  // filled texel has both copies updated.
  EXPECT_EQ(t.sh(4, 3), TSYNC_MARKER);
  EXPECT_EQ(t.at(8, 4), 0x0002);
  EXPECT_EQ(t.at(3, 2), 0x100);
  EXPECT_EQ(t.sh(3, 2), 0x100);
  // Second row and third column of the 6-wide picture, hence index 6 + 2.
  EXPECT_EQ(t.at(5, 3), 0x100 + 6 + 2);
  EXPECT_EQ(t.at(2, 2), 0x4444);
}

// Callback for tsync_tiles_claim; target must be the vector given as that call's last argument.
// Each run is stored by value.
void record_run(void *target, const d3dt_box_t *run) {
  static_cast<std::vector<std::vector<int64_t>> *>(target)->push_back(v(*run));
}

// Tiles are 32 texels square, so 70 x 40 needs 3 x 2 of them, the last ones partial. A claim calls
// back with each horizontal run of tiles that was not claimed before, which lets the caller fetch
// a tile's pixels once.
TEST(TsyncTiles, ClaimCallsBackOncePerNewRun) {
  tsync_tiles_t tiles;
  ASSERT_TRUE(tsync_tiles_reset(&tiles, 70, 40));
  EXPECT_EQ(tiles.tiles_x, 3u);
  EXPECT_EQ(tiles.tiles_y, 2u);
  std::vector<std::vector<int64_t>> runs;
  const d3dt_box_t box = {10, 5, 40, 20};
  tsync_tiles_claim(&tiles, &box, record_run, &runs);
  EXPECT_EQ(runs, (std::vector<std::vector<int64_t>>{{0, 0, 64, 32}}));
  EXPECT_EQ(v(tiles.claimed), v({0, 0, 64, 32}));
  runs.clear();
  tsync_tiles_claim(&tiles, &box, record_run, &runs);
  EXPECT_TRUE(runs.empty());  // claimed twice: called back once

  // A wider box: only the new tiles, one run per tile row, clipped to the target.
  const d3dt_box_t wider = {-5, 0, 500, 33};
  // In the first tile row just the third tile is new, 64 to 70 after clipping. The box ends at y =
  // 33, one row into the second tile row, which is enough to claim that row.
  tsync_tiles_claim(&tiles, &wider, record_run, &runs);
  EXPECT_EQ(runs, (std::vector<std::vector<int64_t>>{{64, 0, 70, 32}, {0, 32, 70, 40}}));
  EXPECT_EQ(v(tiles.claimed), v({0, 0, 70, 40}));
  EXPECT_TRUE(tsync_tile_claimed(&tiles, 2, 1));
  EXPECT_FALSE(tsync_tile_claimed(&tiles, 3, 0));
  EXPECT_FALSE(tsync_tile_claimed(&tiles, 300, 0));

  // A gap in the middle of a row makes two runs.
  tsync_tiles_reset(&tiles, 256, 32);
  const d3dt_box_t middle = {100, 0, 120, 10}, row = {0, 0, 256, 10};
  // The callback may be null when just the claim matters. This one takes the tile from 96 to 128,
  // which splits the next claim in two.
  tsync_tiles_claim(&tiles, &middle, nullptr, nullptr);
  runs.clear();
  tsync_tiles_claim(&tiles, &row, record_run, &runs);
  EXPECT_EQ(runs, (std::vector<std::vector<int64_t>>{{0, 0, 96, 32}, {128, 0, 256, 32}}));

  d3dt_box_t clipped;
  tsync_tiles_reset(&tiles, 256, 256);
  const d3dt_box_t small = {40, 40, 50, 50}, query = {0, 0, 100, 45};
  tsync_tiles_claim(&tiles, &small, nullptr, nullptr);
  tsync_tiles_clip(&clipped, &tiles, &query);
  // The claimed tile spans 32 to 64 both ways, and the query ends at y = 45.
  EXPECT_EQ(v(clipped), v({32, 32, 64, 45}));
  const d3dt_box_t outside = {100, 100, 120, 120};
  tsync_tiles_clip(&clipped, &tiles, &outside);
  EXPECT_TRUE(d3dt_rect_empty(&clipped));

  tsync_tiles_claim_all(&tiles);
  EXPECT_TRUE(tsync_tile_claimed(&tiles, 7, 7));
  EXPECT_EQ(v(tiles.claimed), v({0, 0, 256, 256}));
  runs.clear();
  tsync_tiles_claim(&tiles, &query, record_run, &runs);
  EXPECT_TRUE(runs.empty());

  EXPECT_TRUE(tsync_tiles_reset(&tiles, 8192, 8192));
  // The map holds 256 tiles a side, 8192 texels, so one texel more is refused.
  EXPECT_FALSE(tsync_tiles_reset(&tiles, 8193, 100));
  EXPECT_FALSE(tsync_tile_claimed(&tiles, 7, 7));
  // Past the map nothing is claimed or called back, and nothing is written outside it.
  const d3dt_box_t beyond = {8192, 0, 8193, 10};
  runs.clear();
  tsync_tiles_claim(&tiles, &beyond, record_run, &runs);
  EXPECT_TRUE(runs.empty());
}

// Follows three changed texels through the box search and the overlay, first limited to claimed
// tiles, then without a limit. The order matters, since each overlay call updates the shadow and
// so removes what it converted from later searches.
TEST(TsyncSurface, ChangedBoxesAndOverlays) {
  Target t;
  t.at(5, 3) = 0x0000;  // black over content
  t.at(40, 10) = 0xFFFF;
  t.at(66, 36) = 0x1234;
  const d3dt_box_t all = {0, 0, t.w, t.h};
  d3dt_box_t box;
  ASSERT_TRUE(tsync_changed_box(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &all, &box));
  EXPECT_EQ(v(box), v({5, 3, 67, 37}));
  const d3dt_box_t part = {0, 0, 30, 20};
  ASSERT_TRUE(tsync_changed_box(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &part, &box));
  EXPECT_EQ(v(box), v({5, 3, 6, 4}));
  const d3dt_box_t clean = {10, 20, 30, 30};
  // Filled beforehand to show that a search without a result leaves the box as it was.
  box = {1, 2, 3, 4};
  EXPECT_FALSE(tsync_changed_box(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &clean, &box));
  EXPECT_EQ(v(box), v({1, 2, 3, 4}));

  // Only the tile holding (40, 10) is claimed.
  tsync_tiles_t tiles;
  tsync_tiles_reset(&tiles, t.w, t.h);
  const d3dt_box_t claim = {33, 1, 34, 2};
  tsync_tiles_claim(&tiles, &claim, nullptr, nullptr);
  ASSERT_TRUE(tsync_changed_box_in(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &all, &tiles, &box));
  EXPECT_EQ(v(box), v({40, 10, 41, 11}));
  // A null tile map lifts the limit, so the result equals that of tsync_changed_box.
  ASSERT_TRUE(tsync_changed_box_in(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &all, nullptr, &box));
  EXPECT_EQ(v(box), v({5, 3, 67, 37}));

  // Overlay inside claimed tiles: the claimed change converts, the others stay 0 and unsynced.
  const d3dt_box_t region = {4, 2, 42, 12};
  std::vector<uint32_t> out(38 * 10, 0xDEAD);
  uint64_t counters[2] = {0, 0};
  tsync_overlay_box_in(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &region, &tiles, out.data(),
                       counters);
  EXPECT_EQ(counters[0], 1u);
  EXPECT_EQ(counters[1], 0u);
  for (size_t i = 0; i < out.size(); ++i) {
    // Index in the 38-wide output, which starts at the region's corner (4, 2): 8 * 38 + 36 = 340.
    const bool changed = i == (10 - 2) * 38 + (40 - 4);
    ASSERT_EQ(out[i], changed ? 0xFFFFFFFFu : 0u) << i;
  }
  EXPECT_EQ(t.sh(40, 10), 0xFFFF);
  EXPECT_EQ(t.sh(5, 3), 0x4444);

  // The whole box: the black texel counts as black, the shadow catches up.
  std::fill(out.begin(), out.end(), 0xDEAD);
  tsync_overlay_box(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &region, out.data(), counters);
  // The counters add up over calls: one texel from the limited overlay and one, the black texel,
  // from this one.
  EXPECT_EQ(counters[0], 2u);
  EXPECT_EQ(counters[1], 1u);
  EXPECT_EQ(out[(3 - 2) * 38 + (5 - 4)], 0xFF000000u);
  EXPECT_EQ(out[(10 - 2) * 38 + (40 - 4)], 0u);  // already synchronised
  EXPECT_EQ(t.sh(5, 3), 0x0000);
  // Just the texel at (66, 36) is left, as it lies outside the region and its shadow was not
  // updated.
  ASSERT_TRUE(tsync_changed_box(t.surface.data(), t.pitch(), t.shadow.data(), t.w, &all, &box));
  EXPECT_EQ(v(box), v({66, 36, 67, 37}));
}

}  // namespace
