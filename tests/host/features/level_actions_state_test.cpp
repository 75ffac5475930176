// The level actions' pure parts: speed, controls, fixed speeds, the helpers, the media names and
// texts, and the "LCT2" payload.
#include "level_actions_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The state is filled by la_state_clear alone, since the local variable starts uninitialised.
// Tests that set a few fields on top of it rely on that call for the rest.
la_state_t cleared() {
  la_state_t s;
  la_state_clear(&s);
  return s;
}

TEST(LevelActionSpeed, SlowMotionTimeline) {
  la_speed_t speed;
  la_speed_reset(&speed);
  la_speed_slow(&speed, 0.3f, 4500, 1200, 1200);
  ASSERT_TRUE(speed.on);
  EXPECT_FLOAT_EQ(speed.factor, 1.0f) << "a slowing phase starts at the current factor";
  // The clock runs at the time scale: feed it frames of 0.1 s at the base speed.
  struct Point {
    float at, factor;
  };
  // Half way through a ramp the factor is 1 - 0.7 / 2 = 0.65, so 0.6 s and 6.3 s give the same
  // value. The hold runs from 1.2 s to 5.7 s.
  const Point points[] = {{0.6f, 0.65f}, {1.2f, 0.3f}, {3.0f, 0.3f}, {5.7f, 0.3f}, {6.3f, 0.65f}};
  float t = 0.0f;
  for (const Point &p : points) {
    // The margin of half a frame keeps rounding in the summed t from adding or dropping a frame:
    // for 0.6 the last step starts near t = 0.5 and the loop stops near 0.6.
    while (t + 0.05f < p.at) {
      // The step is given scaled time: at factor 0.3 a frame of 0.1 s passes 0.03, and elapsed
      // must still grow by 0.1.
      la_speed_step(&speed, 0.1f * la_speed_factor(&speed));
      t += 0.1f;
    }
    EXPECT_NEAR(speed.elapsed, p.at, 0.01f);
    EXPECT_NEAR(speed.factor, p.factor, 0.02f) << "at " << p.at;
  }
  // Ten more frames move the timeline from 6.3 s to about 7.3 s, past its end at 6.9 s, so slow
  // motion must have switched itself off.
  for (int i = 0; i < 10; ++i) la_speed_step(&speed, 0.1f * la_speed_factor(&speed));
  EXPECT_FALSE(speed.on);
  EXPECT_FLOAT_EQ(la_speed_factor(&speed), 1.0f);

  // Half speed as base: the scale is the base again after slow motion.
  la_speed_reset(&speed);
  la_speed_set(&speed, 0.5f);
  la_speed_slow(&speed, 0.3f, 100, 0, 0);
  EXPECT_FLOAT_EQ(speed.factor, 0.3f) << "no slowing phase: the target at once";
  // The scale is the base times the slow motion factor, here 0.5 * 0.3 = 0.15. The two are kept
  // apart so that the base survives the end of slow motion.
  EXPECT_FLOAT_EQ(la_speed_factor(&speed), 0.15f);
  la_speed_step(&speed, 0.2f);
  EXPECT_FALSE(speed.on);
  EXPECT_FLOAT_EQ(la_speed_factor(&speed), 0.5f);
}

TEST(LevelActionSpeed, ClampsRepeatsAndZeroHold) {
  // Each pair is an input and its clamped value. 0.05 is the floor, values within a thousandth or
  // so of 1 snap to exactly 1, and NaN must give the floor instead of passing through.
  const float cases[][2] = {{0.02f, 0.05f}, {1.0004f, 1.0f}, {0.9995f, 1.0f}, {0.4f, 0.4f}, {NAN, 0.05f}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(la_speed_clamp(c[0]), c[1]) << c[0];
  la_speed_t speed;
  la_speed_reset(&speed);
  la_speed_slow(&speed, 0.3f, 0, 100, 100);
  EXPECT_FALSE(speed.on) << "a hold of 0 ms does nothing";
  la_speed_slow(&speed, 0.3f, 4500, 1200, 1200);
  // Thirty frames of 0.1 s reach 3.0 s, well inside the hold, so the second call meets a factor
  // that already equals its target and needs no slowing phase.
  for (int i = 0; i < 30; ++i) la_speed_step(&speed, 0.1f * la_speed_factor(&speed));
  ASSERT_FLOAT_EQ(speed.factor, 0.3f);
  la_speed_slow(&speed, 0.3f, 4500, 1200, 1200);
  EXPECT_FLOAT_EQ(speed.factor, 0.3f) << "the same target while holding keeps the factor";
  EXPECT_FLOAT_EQ(speed.slowing, 0.0f);
  EXPECT_FLOAT_EQ(speed.elapsed, 0.0f) << "and starts the hold again";
  // Half way down, a deeper target ramps only the rest of the way.
  la_speed_reset(&speed);
  la_speed_slow(&speed, 0.5f, 1000, 1000, 0);
  // The ramp from 1 to 0.5 takes 1 s, so 0.375 s into it the factor is 1 - 0.375 * 0.5 = 0.8125.
  la_speed_step(&speed, 0.375f);
  const float current = speed.factor;
  ASSERT_NEAR(current, 0.8125f, 1e-5f);
  la_speed_slow(&speed, 0.2f, 1000, 1000, 0);
  // The slowing time is scaled by the share of the way still to go: (0.8125 - 0.2) / (1 - 0.2) =
  // 0.765625 s instead of the full second. The rate of slowing is thus that of a ramp starting at
  // 1.
  EXPECT_NEAR(speed.slowing, (current - 0.2f) / 0.8f, 1e-5f);
  EXPECT_FLOAT_EQ(speed.start, current);
}

// A mode of -1 leaves its half of the controls alone, and so does an unknown mode such as keyboard
// 7. The filter counts as active as soon as one half is restricted, which the table checks for
// both halves separately.
TEST(LevelActionControls, MasksAndMouse) {
  const struct {
    int32_t keyboard, mouse;
    uint32_t mask, mouse_off;
    bool active;
  } cases[] = {
      {0, -1, 0u, 0, true},           {1, -1, 0xFFFFFFFFu, 0, false}, {2, -1, 0xE0FFFFFEu, 0, true},
      {7, -1, 0xFFFFFFFFu, 0, false}, {-1, 0, 0xFFFFFFFFu, 1, true},  {-1, 1, 0xFFFFFFFFu, 0, false},
  };
  for (const auto &c : cases) {
    la_state_t s = cleared();
    la_controls_set(&s, c.keyboard, c.mouse);
    EXPECT_EQ(s.key_mask, c.mask) << c.keyboard;
    EXPECT_EQ(s.mouse_off, c.mouse_off) << c.mouse;
    EXPECT_EQ(la_controls_active(&s) != 0, c.active) << c.keyboard << "," << c.mouse;
  }
  la_state_t s = cleared();
  la_controls_set(&s, 2, 0);
  // The second word holds exactly the bits that mask 0xE0FFFFFE clears, bit 0 and bits 24 to 28,
  // so it must come out as 0. The first word has all bits set and shows the mask itself.
  uint32_t words[2] = {0xFFFFFFFFu, 0x1F000001u};
  uint8_t look[8] = {1, 2, 3, 4, 5, 6, 7, 8}, mouse[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  la_controls_apply(&s, words, look, mouse);
  EXPECT_EQ(words[0], 0xE0FFFFFEu);
  EXPECT_EQ(words[1], 0u);
  EXPECT_EQ(std::vector<uint8_t>(look, look + 8), std::vector<uint8_t>(8, 0)) << "no look bits in the mask";
  EXPECT_EQ(std::vector<uint8_t>(mouse, mouse + 8), std::vector<uint8_t>(8, 0));
}

TEST(LevelActionFixedSpeeds, LimitsForeverAndSteps) {
  la_state_t s = cleared();
  const float v[3] = {1, 2, 3}, w[3] = {4, 5, 6};
  // Handles 100 to 163 fill the list to its limit of 64, in order, so handle 100 sits at index 0
  // and 101 at index 1 for the checks below.
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(la_fixed_set(&s, 100 + i, v, 0, 1.0f), 1);
  EXPECT_EQ(la_fixed_set(&s, 999, v, 1, 1.0f), 0) << "the 65th is refused";
  EXPECT_EQ(la_fixed_set(&s, 100, w, 0, 2.0f), 0) << "kept without replace";
  // Replacing works while the list is full, because it reuses the entry of the same handle; a new
  // handle is refused even with the replace argument set.
  EXPECT_EQ(la_fixed_set(&s, 100, w, 1, 2.0f), 1);
  EXPECT_FLOAT_EQ(s.fixed[0].velocity[0], 4.0f);
  la_fixed_end(&s, 101);
  EXPECT_EQ(s.fixed_count, 63u);
  EXPECT_EQ(s.fixed[1].handle, 102u) << "later entries move down";

  // A duration of -1 ms turns into -100 s, a negative time that la_fixed_step must treat as
  // lasting. Other durations are plain milliseconds, 1500 giving 1.5 s.
  EXPECT_FLOAT_EQ(la_fixed_seconds(-1), -100.0f);
  EXPECT_FLOAT_EQ(la_fixed_seconds(1500), 1.5f);
  la_fixed_t forever = {1, {}, la_fixed_seconds(-1)};
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(la_fixed_step(&forever, 10.0f), 1) << "-1 ms lasts";
  // Of 0.25 s, the first step leaves 0.05 s, the step of 0 changes nothing, and the step of 0.1 s
  // uses up the rest and returns 0.
  la_fixed_t timed = {1, {}, 0.25f};
  EXPECT_EQ(la_fixed_step(&timed, 0.2f), 1);
  EXPECT_EQ(la_fixed_step(&timed, 0.0f), 1) << "a frame of 0.5 s or more counts as 0";
  EXPECT_EQ(la_fixed_step(&timed, 0.1f), 0);
}

TEST(LevelActionHelpers, Table) {
  EXPECT_EQ(la_probability(100), 0xFFFFFFFFu);
  // 2147483600 is 50 * 42949672, the whole part of 0xFFFFFFFF / 100. The same product for 100
  // would be 4294967200, so a certain event needs the full 0xFFFFFFFF instead.
  EXPECT_EQ(la_probability(50), 2147483600u);
  EXPECT_EQ(la_probability(250), 0xFFFFFFFFu) << "above 100 clamps instead of wrapping";
  EXPECT_EQ(la_probability(-5), 0u) << "a negative clamps to 0";
  // Each channel is clamped to 0..255 before packing: 300 becomes 0xFF, -4 becomes 0 and 16
  // becomes 0x10. Without the clamp a channel would spill into its neighbour.
  EXPECT_EQ(la_colour(300, -4, 16), 0xFF0010u);
  for (int32_t t = 95; t <= 125; ++t)
    EXPECT_EQ(la_creates(t), t >= 99 && t <= 121 && t != 107 && t != 108 && t != 119) << t;
  EXPECT_EQ(la_ai_valid(-1), 1);
  EXPECT_EQ(la_ai_valid(8), 0);
  EXPECT_EQ(la_ai_type(3, 5), 3);
  // A request of -1 toggles: from type 5 it goes to 0, and from 0 it goes to 5. A request of 0 or
  // more is taken as it is.
  EXPECT_EQ(la_ai_type(-1, 5), 0);
  EXPECT_EQ(la_ai_type(-1, 0), 5);
  // A damage of 0 means full health, so 40 of 100 becomes 100; a damage of 25 gives 40 - 25 = 15.
  EXPECT_FLOAT_EQ(la_health(40, 100, 0), 100);
  EXPECT_FLOAT_EQ(la_health(40, 100, 25), 15);
  EXPECT_EQ(la_reload_rounds(5, 1, 30), 5);
  // A count of -1 asks for a fill, 30 - 2 = 28 here, while a count given outright passes through.
  EXPECT_EQ(la_reload_rounds(-1, 2, 30), 28);
  // -1 marks an empty weapon. It results from 0 rounds, and also from the last round when the
  // second argument is set; without that argument 1 round goes down to a plain 0.
  EXPECT_EQ(la_rounds_left(0, 0), -1);
  EXPECT_EQ(la_rounds_left(1, 1), -1);
  EXPECT_EQ(la_rounds_left(1, 0), 0);
  EXPECT_EQ(la_rounds_left(7, 1), 6);
  const struct {
    int32_t type, version;
    uint32_t bytes;
  } scene[] = {{104, 24, 0}, {104, 25, 4}, {113, 30, 4}, {99, 25, 0}, {102, 26, 4}, {110, 26, 0}};
  for (const auto &c : scene)
    EXPECT_EQ(la_scene_bytes(c.type, c.version), c.bytes) << c.type << "/" << c.version;

  // The weights add up to 4, so r % 4 picks the group: 0 to 2 fall to group 1 and 3 falls to group
  // 2. A group of weight 0 is not picked, and with no positive weight the result is -1.
  const int32_t weights[3] = {0, 3, 1};
  for (uint32_t r = 0; r < 12; ++r) EXPECT_EQ(la_pick_group(weights, 3, r), r % 4 < 3 ? 1 : 2) << r;
  const int32_t none[3] = {0, 0, -2};
  EXPECT_EQ(la_pick_group(none, 3, 7), -1);
  uint32_t seed = 49734321u;
  const uint32_t first = la_random(&seed);
  // The generator multiplies and adds in 32 bits, wrapping on overflow, and hands out the upper 24
  // bits of the new seed.
  EXPECT_EQ(seed, 49734321u * 1664525u + 1013904223u);
  EXPECT_EQ(first, seed >> 8);
  int32_t list[4] = {0, 1, 2, 3};
  // 5 % 4 = 1 picks index 1. The last entry then fills the hole, so that a next call with a length
  // of 3 would see the indexes 0, 3 and 2.
  EXPECT_EQ(la_shuffle(list, 4, 5), 1);
  EXPECT_EQ(list[1], 3) << "the last remaining index moves into its place";

  float q[4], f[3];
  // Quaternions have w first, as the identity below shows. A turn of 90 degrees about z takes +y
  // to -x, which makes +y the direction an unturned object looks in.
  la_quaternion(0, 0, 90, q);
  la_forward(q, f);
  EXPECT_NEAR(f[0], -1.0f, 1e-5f);
  EXPECT_NEAR(f[1], 0.0f, 1e-5f);
  const float identity[4] = {1, 0, 0, 0};
  la_pitched(identity, 90, q);
  la_forward(q, f);
  EXPECT_NEAR(f[2], 1.0f, 1e-5f) << "pitched up by 90 degrees looks along z";
}

TEST(LevelActionMedia, HintsNamesAndCells) {
  char out[512];
  EXPECT_EQ(la_hint_join("Find", "the key", out, sizeof out), 1);
  EXPECT_STREQ(out, "Find the key");
  EXPECT_EQ(la_hint_join("", "the key", out, sizeof out), 1);
  EXPECT_STREQ(out, "the key");
  EXPECT_EQ(la_hint_join("", "", out, sizeof out), 0);

  const struct {
    const char *file, *key, *value;
  } hints[] = {
      {"  \"Find the key\" = \"Trouvez la clef\"\n", "Find the key", "Trouvez la clef"},
      {"  \"Find the key\" = \"Trouvez la clef\n", "Find the key", nullptr},
      {"; \"Find the key\" = \"no\"\nFind the key\t= \"oui\"", "Find the key", "oui"},
      {"find the key = \"case\"\n", "Find the key", nullptr},
      {"Find the key \"x\"\n", "Find the key", nullptr},
      {"a = \"1\"\r\nb=\"2\"\n", "b", "2"},
      {"\n\n\t\nk=\"v\"", "k", "v"},
  };
  // The rows cover an unclosed quote, a line starting with a semicolon, a key in other case, a
  // missing equals sign, CR LF line ends and leading blank lines. A null value means the lookup
  // must fail.
  for (const auto &h : hints) {
    const int found = la_hint_lookup(h.file, std::strlen(h.file), h.key, out, sizeof out);
    EXPECT_EQ(found, h.value ? 1 : 0) << h.file;
    if (h.value && found) {
      EXPECT_STREQ(out, h.value) << h.file;
    }
  }
  char tiny[4];
  // A value too long for the buffer is cut and still counts as found: 4 bytes hold "val" and the
  // closing 0.
  EXPECT_EQ(la_hint_lookup("k=\"value\"", 9, "k", tiny, sizeof tiny), 1);
  EXPECT_STREQ(tiny, "val");

  char name[LA_MAP_NAME_BYTES];
  EXPECT_EQ(la_map_name("forest\"map", name), 1);
  EXPECT_STREQ(name, "forest");
  // 80 characters are the most a map name may have, which with the closing 0 makes the 81 bytes
  // the payload stores. A name is cut at its first quote, so one that begins with a quote is empty
  // and refused.
  EXPECT_EQ(la_map_name(std::string(81, 'm').c_str(), name), 0);
  EXPECT_EQ(la_map_name(std::string(80, 'm').c_str(), name), 1);
  EXPECT_EQ(la_map_name("\"x", name), 0);
  char video[LA_VIDEO_BYTES];
  EXPECT_EQ(la_video_name("cuts/intro", video), 1);
  EXPECT_STREQ(video, "cuts\\intro");
  for (const char *bad :
       {"/intro", "\\intro", "c:intro", "a/../b", "", "0123456789012345678901234567890123456789012345678"})
    EXPECT_EQ(la_video_name(bad, video), 0) << bad;

  const struct {
    uint32_t width, height, columns, rows;
  } sizes[] = {{1024, 512, 256, 256}, {100, 50, 100, 50}, {300, 1, 256, 1}};
  for (const auto &c : sizes) {
    std::vector<uint8_t> pixels(size_t(c.width) * c.height * 4);
    for (uint32_t y = 0; y < c.height; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        uint8_t *p = &pixels[(size_t(y) * c.width + x) * 4];
        // The blue byte holds the column and the green byte the row, so a cell's averaged colour
        // tells which pixels went into it.
        p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0x40, p[3] = 0xFF;
      }
    std::vector<uint32_t> cells(size_t(c.columns) * c.rows);
    uint32_t columns = 0, rows = 0;
    la_map_cells(pixels.data(), c.width, c.height, 256, &columns, &rows, cells.data());
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
    // Cell (0, 1) covers columns [w/cols, 2w/cols) of row band 0.
    const uint32_t x0 = c.width / c.columns, x1 = 2 * c.width / c.columns, y1 = c.height / c.rows;
    // The mean of a run of columns is (first + last) / 2, rounded down. At 1024 wide, cell 1
    // covers columns 4 to 7 and its blue is 5; at 300 wide it covers column 1 alone and its blue
    // is 1.
    const uint32_t blue = ((x0 + x1 - 1) / 2) & 0xFF, green = (y1 - 1) / 2;
    EXPECT_EQ(cells[1], 0xFF400000u | green << 8 | blue) << c.width << "x" << c.height;
  }
}

// A state with something in every field.
la_state_t sample() {
  la_state_t s = cleared();
  s.speed.base = 0.5f;
  s.speed.on = 1;
  s.key_mask = 0xE0FFFFFEu;
  s.mouse_off = 1;
  std::strcpy(s.hint, "Hi");
  std::strcpy(s.map_name, "m");
  s.map_rect[2] = 1.0f;
  s.slot_count = 2;
  s.slots[0] = 3, s.slots[1] = -1;
  s.fixed_count = 1;
  s.fixed[0] = {7, {1, 0, 0}, -100.0f};
  s.swap_count = 1;
  s.swaps[0] = {8, 1, 2};
  s.fire_count = 1;
  s.fires[0] = {9, 4};
  s.player_ai = 5;
  return s;
}

// The buffer has 16 bytes to spare, so a payload longer than the stated maximum would show in the
// size. A refused write returns 0 and gives an empty vector.
std::vector<uint8_t> written(const la_state_t &s) {
  std::vector<uint8_t> bytes(LA_PAYLOAD_MOST + 16);
  bytes.resize(la_state_write(&s, bytes.data(), uint32_t(bytes.size())));
  return bytes;
}

// Writes little-endian, as the payload does. The caller must keep at + 4 within the vector, since
// there is no bounds check.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(LevelActionPayload, GoldenBytesAndRoundTrip) {
  const std::vector<uint8_t> bytes = written(sample());
  // magic, speeds, on, mask, mouse, L=2 "Hi", n=2 {3, -1}, name, rect, ai 5, m=1, k=1, j=1
  std::vector<uint8_t> golden = {'L', 'C', 'T', '2'};
  auto word = [&golden](uint32_t v) {
    for (int i = 0; i < 4; ++i) golden.push_back(uint8_t(v >> (8 * i)));
  };
  const uint32_t half = 0x3F000000u, one = 0x3F800000u;
  // Eight floats come first, base and factor leading, then the on flag, the key mask, the mouse
  // flag and the hint's length 2. That puts the length at 4 + 32 + 12 = 48.
  for (uint32_t v : {half, one, 0u, 0u, 0u, 0u, 0u, 0u, 1u, 0xE0FFFFFEu, 1u, 2u}) word(v);
  golden.push_back('H'), golden.push_back('i');
  for (uint32_t v : {2u, 3u, 0xFFFFFFFFu}) word(v);
  golden.push_back('m');
  // The map name takes a fixed 81 bytes whatever its length, so 80 zeros follow the one letter;
  // the hint is stored with a length and without a closing 0.
  golden.resize(golden.size() + 80, 0);
  for (uint32_t v : {0u, 0u, one, 0u, 5u, 1u, 7u, one, 0u, 0u, 0xC2C80000u, 1u, 8u, 1u, 2u, 1u, 9u, 4u})
    word(v);
  // Saved games hold these bytes, so a change of order or width here needs a new magic and a
  // reader for the old layout.
  EXPECT_EQ(bytes, golden);

  la_state_t back;
  ASSERT_EQ(la_state_read(&back, bytes.data(), uint32_t(bytes.size())), 1);
  // The states are compared through their bytes, which leaves out unused array entries and
  // padding.
  EXPECT_EQ(written(back), bytes);
  for (size_t cut = 0; cut < bytes.size(); ++cut)
    ASSERT_EQ(la_state_read(&back, bytes.data(), uint32_t(cut)), 0) << "cut at " << cut;
  std::vector<uint8_t> buffer(bytes.size());
  const la_state_t s = sample();
  EXPECT_EQ(la_state_write(&s, buffer.data(), uint32_t(bytes.size() - 1)), 0u);
}

TEST(LevelActionPayload, LimitsNanAndTheLargest) {
  la_state_t big = cleared();
  std::memset(big.hint, 'h', 511);
  big.hint[511] = '\0';
  big.slot_count = 256;
  big.fixed_count = 64;
  big.swap_count = 64;
  big.fire_count = 32;
  std::vector<uint8_t> bytes = written(big);
  // The largest payload is 52 + 511 for the hint, 4 + 1024 for slots, 81 + 16 for the map, 4 for
  // the AI type, 4 + 1280, 4 + 768 and 4 + 256 for the lists: 4008 bytes.
  EXPECT_EQ(bytes.size(), size_t(LA_PAYLOAD_MOST));
  la_state_t back;
  EXPECT_EQ(la_state_read(&back, bytes.data(), uint32_t(bytes.size())), 1);

  const la_state_t s = sample();
  const std::vector<uint8_t> base = written(s);
  // Offsets into the sample: slots begin after the hint's two letters at 52, and rest = 163 is
  // where the AI type lies, after two slots, the name and the rectangle. They hold only while
  // sample() keeps those lengths.
  const size_t hint_at = 48, slots_at = 54, rest = 54 + 4 + 8 + 81 + 16;  // after L = 2
  const struct {
    size_t at;
    uint32_t value;
    const char *what;
  } bad[] = {
      {0, 0x3354434Cu, "magic LCT3"},
      {hint_at, 512, "hint length 512"},
      {slots_at, 257, "257 slots"},
      {rest + 4, 65, "65 fixed speeds"},
      {20, 0x47A8C000u, "hold 86400"},
      {20, 0x7FC00000u, "hold NaN"},
      {4, 0xBF800000u, "base -1"},
      {rest, 8, "AI type 8"},
      {rest + 4 + 4 + 4, 0x7F800000u, "velocity inf"},
  };
  for (const auto &b : bad) {
    // A fresh copy per row keeps the damage to one field, so a refusal can be put down to that
    // field.
    std::vector<uint8_t> copy = base;
    put32(copy, b.at, b.value);
    EXPECT_EQ(la_state_read(&back, copy.data(), uint32_t(copy.size())), 0) << b.what;
  }
  // Swap and fire counts past their limits: the counts sit after the fixed speeds.
  std::vector<uint8_t> copy = base;
  // One fixed speed takes 20 bytes, a handle, three velocities and a time, and the number of swaps
  // follows it. A swap takes 12 bytes, which gives the offset of the fire counts further down.
  put32(copy, rest + 4 + 4 + 20, 65);
  EXPECT_EQ(la_state_read(&back, copy.data(), uint32_t(copy.size())), 0) << "65 swaps";
  copy = base;
  put32(copy, rest + 4 + 4 + 20 + 4 + 12, 33);
  EXPECT_EQ(la_state_read(&back, copy.data(), uint32_t(copy.size())), 0) << "33 fire counts";

  // "LCT1" ends after the map rectangle: the later parts stay empty.
  std::vector<uint8_t> old(base.begin(), base.begin() + long(rest));
  put32(old, 0, 0x3154434Cu);
  ASSERT_EQ(la_state_read(&back, old.data(), uint32_t(old.size())), 1);
  EXPECT_FLOAT_EQ(back.speed.base, 0.5f);
  EXPECT_EQ(back.key_mask, 0xE0FFFFFEu);
  EXPECT_STREQ(back.hint, "Hi");
  EXPECT_EQ(back.slots[0], 3);
  EXPECT_STREQ(back.map_name, "m");
  EXPECT_EQ(back.fixed_count + back.swap_count + back.fire_count, 0u);
  // The old layout has no AI type, and -2 says so: 0 is a type and -1 is a request, so neither
  // could stand for absence.
  EXPECT_EQ(back.player_ai, -2);
  // The map name's last byte is forced to 0.
  copy = base;
  // All 81 bytes of the name are overwritten, leaving no closing 0. The read must accept this and
  // cut the name to 80 characters, or later string calls would run into the rectangle.
  std::memset(&copy[slots_at + 4 + 8], 'x', 81);
  ASSERT_EQ(la_state_read(&back, copy.data(), uint32_t(copy.size())), 1);
  EXPECT_EQ(std::strlen(back.map_name), 80u);
}

}  // namespace
