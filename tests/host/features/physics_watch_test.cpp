// The physics watch: its report lines, its range checks and its detectors over guest records.
#include "physics_watch.h"

#include <cfloat>

#include "lx_features.h"
#include "level_names.h"
#include "physics_fixture.h"

namespace physics_test {
namespace {

// A snapshot with every part present.
pw_snapshot_t full() {
  // Zeroed first, so what is not set below prints as 0. The numbers give round results in the
  // golden lines: velocity 3, 4 is 5.00 m/s, and hand and pelvis are 1 m apart.
  pw_snapshot_t s{};
  std::strcpy(s.label, "MANUAL SNAPSHOT");
  s.time = 12.5;
  std::strcpy(s.level, "level2");
  s.hint = 7;
  std::strcpy(s.speed, "2x"), std::strcpy(s.jump, "1x"), std::strcpy(s.camera, "Free Camera");
  s.speed_multiplier = 1.0f;
  s.player_found = 1;
  s.location[0] = 1, s.location[1] = 2, s.location[2] = 3, s.yaw = 0.5f, s.hp = 80, s.hp_max = 100;
  s.pelvis = 0;
  s.pelvis_pos[0] = 1, s.pelvis_pos[1] = 2, s.pelvis_pos[2] = 4;
  s.pelvis_vel[0] = 3, s.pelvis_vel[1] = 4;
  s.orientation[0] = 1, s.life = 1, s.crouch = 0.8f, s.crouch_vel = -0.1f;
  s.jump_request[0] = 0.9f, s.jump_flag = 1;
  s.has_input = 1;
  // Filled by position, so the values follow the field order of pw_input_t; a field inserted there
  // would shift them without an error where the types still convert.
  s.input = {0.5f, -1.0f, 0xC3, 0x1, 0x1234, 1, 1, 0, 0, 0, 0.25f, -0.5f};
  s.hand_pos[0] = 1, s.hand_pos[1] = 2, s.hand_pos[2] = 5, s.hand_mode = 1, s.grip = 0;
  s.camera_found = 1, s.camera_pos[2] = 4;
  s.stuck_seconds = 0.75f, s.stuck_distance = 0.01f;
  s.drive[0] = 0.5f, s.crouch_flag = 1, s.right_foot_contact = 0.25f;
  s.urgency = 0.5f, s.target[0] = 0.3f, s.hand_limit = 1.6f;
  // The peaks are valid but the left foot is not, which gives the drift line its
  // "left_foot=unused".
  s.peaks_valid = 1, s.left_foot_valid = 0, s.drift_hand = 0.4f, s.drift_right = 0.2f;
  return s;
}

TEST(PhysicsWatch, GoldenLinesOfEveryKind) {
  pw_snapshot_t s = full();
  // The NaN shows up in three lines: the location, the distance from player to pelvis, and the out
  // of range line, which has nothing to report for an untouched full().
  s.location[0] = NAN;
  // Indexed by the line's kind, so the order here is the order of the report.
  const char *const golden[15] = {
      "MANUAL SNAPSHOT at 12.500 s, level level2, hint 7",
      "location level2 X=nan Y=2.000 Z=3.000 yaw=0.500",
      "cheats: Movement Speed 2x, Jump Height 1x, camera Free Camera; player rSpeedMultiplier 1.000",
      "pelvis 0: pos 1.000 2.000 4.000, vel 3.000 4.000 0.000 (5.00 m/s), orientation 1.000 0.000 0.000 "
      "0.000, "
      "alive 1.00, hp 80.0/100.0",
      "crouch height 0.800 (vel -0.100), jump request 0.900 0.000 0.000, voluntary 1",
      "input: move x 0.50 y -1.00, state 0x000000C3, hit 0x00000001 (jump 1, crouch 1, hand 1, wrist 0, arm "
      "0, "
      "grab 1, use 0)",
      "hand input: LT 1, Move Hand seen by the game 1, mouse hand button 0, right stick 0.25 -0.50, pad "
      "buttons "
      "0x01234, host interface up 0",
      "hand: pos 1.000 2.000 5.000, vel 0.000 0.000 0.000, phase 1, grab 0, reach crouch 0",
      "distances: pelvis->hand 1.000, camera->hand 2.449, camera->pelvis 2.236, player->pelvis nan",
      "camera Free Camera at 0.000 0.000 4.000",
      "stuck: trying to move for 0.75 s, moved 0.010 m",
      "out of range: player position",
      ("pelvis drive (Kontrol) move 0.50 0.00 0.00 turn 0.00 0.00 0.00, crouch flag 1, right foot contact "
       "0.250"),
      "hand target (ControlArm, body frame): urgency 0.50 at 0.300 0.000 0.000; hand limit 1.600 m",
      "max relative drift (from the pelvis, last 1-2 s): hand=0.400 m, right_foot=0.200 m, left_foot=unused",
  };
  char line[512];
  for (int32_t kind = 0; kind < 15; ++kind) {
    ASSERT_EQ(pw_format(&s, kind, line, sizeof line), 1) << kind;
    EXPECT_STREQ(line, golden[kind]) << kind;
  }
  // Kinds run from 0 to 14; the next one is refused rather than read past the end.
  EXPECT_EQ(pw_format(&s, 15, line, sizeof line), 0);
  EXPECT_EQ(pw_format(&s, 0, line, 10), 0) << "a line that does not fit";

  // Without the parts: the other forms, and the lines that then do not apply.
  pw_snapshot_t none{};
  std::strcpy(none.level, "?"), std::strcpy(none.camera, "Game Camera");
  none.pelvis = -1, none.speed_multiplier = -1.0f, none.hand_limit = 1.6f;
  const struct {
    int32_t kind;
    // nullptr means that the line does not apply and pw_format returns 0, so it is left out of the
    // report.
    const char *line;
  } absent[] = {
      {1, "location ?: player not found"},
      {3, "pelvis: no human pelvis"},
      {7, "hand: no pelvis"},
      {8,
       "distances: pelvis->hand -1.000, camera->hand -1.000, camera->pelvis -1.000, player->pelvis -1.000"},
      {9, "camera Game Camera: not found"},
      {13, "hand target (ControlArm): unused (rest pose); hand limit 1.600 m"},
      {5, nullptr},
      {6, nullptr},
      {10, nullptr},
      {11, nullptr},
      {12, nullptr},
      {14, nullptr}};
  for (const auto &a : absent) {
    EXPECT_EQ(pw_format(&none, a.kind, line, sizeof line), a.line ? 1 : 0) << a.kind;
    if (a.line) {
      EXPECT_STREQ(line, a.line) << a.kind;
    }
  }
}

// The checks stop at the first part out of range. Several cases spoil a later part as well, such
// as the pelvis and the camera together, and expect the earlier name. A multiplier of 0 or 100 is
// refused but -1, not read, is accepted; without a pelvis even a hand velocity of 1e9 is ignored.
TEST(PhysicsWatch, RangeChecksInOrder) {
  const struct {
    void (*spoil)(pw_snapshot_t &);
    const char *name;
  } cases[] = {
      {[](pw_snapshot_t &) {}, nullptr},
      {[](pw_snapshot_t &s) { s.location[2] = 100001; }, "player position"},
      {[](pw_snapshot_t &s) { s.pelvis_pos[0] = INFINITY, s.camera_pos[0] = NAN; }, "pelvis position"},
      {[](pw_snapshot_t &s) { s.pelvis_vel[1] = -201, s.hand_pos[0] = NAN; }, "pelvis velocity"},
      {[](pw_snapshot_t &s) { s.hand_pos[2] = NAN, s.hand_vel[0] = 300; }, "hand position"},
      {[](pw_snapshot_t &s) { s.hand_vel[0] = 200.5f; }, "hand velocity"},
      {[](pw_snapshot_t &s) { s.camera_pos[1] = -1e6f, s.speed_multiplier = 0; }, "camera position"},
      {[](pw_snapshot_t &s) { s.speed_multiplier = 0; }, "rSpeedMultiplier"},
      {[](pw_snapshot_t &s) { s.speed_multiplier = 100; }, "rSpeedMultiplier"},
      {[](pw_snapshot_t &s) { s.speed_multiplier = -1; }, nullptr},
      {[](pw_snapshot_t &s) { s.pelvis = -1, s.hand_vel[0] = 1e9f; }, nullptr},
  };
  for (const auto &c : cases) {
    // A new copy for each case, so that one spoiled value does not reach the next.
    pw_snapshot_t s = full();
    c.spoil(s);
    const char *got = pw_invalid(&s);
    if (c.name)
      EXPECT_STREQ(got, c.name);
    else
      EXPECT_EQ(got, nullptr) << got;
  }
}

TEST(PhysicsWatch, HandLimit) {
  EXPECT_FLOAT_EQ(pw_hand_limit(0.3f, 0.3f, 0.8f, 0.0f, 0.5f), 1.0f + 0.75f);
  // From here on the inputs are implausible: a scale of 0.1 or 3.5, lengths that are too large, or
  // a NaN. Each falls back to exactly 1.6 m, the limit the other tests print.
  EXPECT_EQ(pw_hand_limit(0, 0, 0, 0, 0.1f), 1.6f);
  EXPECT_EQ(pw_hand_limit(0, 0, 0, 0, 3.5f), 1.6f);
  EXPECT_EQ(pw_hand_limit(3.0f, 1.0f, 0, 0, 1.0f), 1.6f);
  EXPECT_EQ(pw_hand_limit(NAN, 0, 0, 0, 1.0f), 1.6f);
}

class Watch : public PhysicsFixture {
 protected:
  void SetUp() override {
    PhysicsFixture::SetUp();
    // The watch carries its detectors and block counts from frame to frame, so it is reset before
    // and after each test.
    physics_watch_reset();
    host_perf_logging_set(1);
    vz_wr32(base + kUsage, 1);
    fput(base + kPelvisRecords + 0xC4, 1.0f);
  }
  void TearDown() override {
    host_perf_logging_set(0);
    physics_watch_reset();
    PhysicsFixture::TearDown();
  }
  // Moves the player, the pelvis and the hand together, so that walking alone does not look like a
  // hand far from the body. The player's coordinates are 4 bytes apart, those of the pelvis and
  // hand 12.
  void at(float x, float y) {
    fput(base + kPlayer + 0x30, x), fput(base + kPlayer + 0x34, y);
    fput(base + kDofs, x), fput(base + kDofs + 12, y);
    fput(base + kDofs + 0x12C, x), fput(base + kDofs + 0x138, y);
  }
  // One gameplay frame at a time chosen by the test, so half a second passes without waiting. Only
  // the sideways input is set; 1.0 counts as trying to move.
  void frame(double now, float move = 1.0f) {
    pw_input_t in{};
    in.move_x = move;
    physics_watch_read_at(&in, now);
  }
};

TEST_F(Watch, StuckDetectorArmsAfterAMetreAndFiresAfterHalfASecond) {
  at(0, 0);
  frame(0.0);
  EXPECT_EQ(lines_with("watching Edda: automatic snapshots when she cannot move (at most 8), F9 for one now"),
            1);
  for (int i = 1; i <= 10; ++i) frame(0.1 * i);  // pushing against a wall from the start: not armed
  EXPECT_EQ(lines_with("PLAYER STUCK"), 0);
  at(1.5f, 0);
  // 1.5 m from the start is more than the metre needed to arm. The half second counts from this
  // frame, not from the pushing before it.
  frame(1.1);  // a metre away: armed; tracking restarts here
  frame(1.3);
  frame(1.59);
  EXPECT_EQ(lines_with("PLAYER STUCK"), 0) << "0.49 s";
  at(1.53f, 0);  // creeping 0.03 m
  // 1.61 - 1.1 = 0.51 s of pushing for 0.03 m, which is past the half second. Creeping this little
  // does not restart the tracking.
  frame(1.61);
  EXPECT_EQ(lines_with("[physics-watch] PLAYER STUCK at 1.610 s"), 1);
  EXPECT_EQ(lines_with("[physics-watch] stuck: trying to move for 0.51 s, moved 0.030 m"), 1);
  frame(3.0);
  EXPECT_EQ(lines_with("PLAYER STUCK"), 1) << "disarmed until she moves a metre away again";
  // 2.6 - 1.53 = 1.07 m, far enough to arm again, so it is the weak input of 0.2 that keeps the
  // next 0.8 s silent.
  at(2.6f, 0);
  frame(3.1, 0.2f);  // too little input: no tracking
  frame(3.9, 0.2f);
  EXPECT_EQ(lines_with("PLAYER STUCK"), 1);
}

TEST_F(Watch, DiedHandFarAndPelvisLostWithTheirCaps) {
  at(0, 0);
  frame(0.0);
  // The hand has to come back to 0.5 m before 3 m counts as a new event. The player stays at the
  // origin, so the stuck detector is not armed although the frames push, and adds no blocks of its
  // own.
  for (int i = 0; i < 10; ++i) {  // hand far, back, far ...: at most 8 with the other blocks
    fput(base + kDofs + 0x12C, 0.5f);
    frame(0.1 + i);
    fput(base + kDofs + 0x12C, 3.0f);
    frame(0.2 + i);
  }
  EXPECT_EQ(lines_with("HAND FAR FROM BODY at"), 8);
  fput(base + kPelvisRecords + 0xC4, 0.0f);
  frame(20.0);
  EXPECT_EQ(lines_with("EDDA DIED"), 0) << "the shared limit of 8 is spent";
  // Pelvis losses have their own cap: ten losses still give eight reports after the shared limit
  // is spent. The usage word must return to 1 in between, as only a change from human to not human
  // is a loss.
  for (int i = 0; i < 10; ++i) {
    vz_wr32(base + kUsage, 1);
    frame(30.0 + i);
    vz_wr32(base + kUsage, 0);
    frame(30.5 + i);
  }
  EXPECT_EQ(lines_with("[physics-watch] human pelvis lost: pelvis 0 no longer human (Pel_Usage 0)"), 8);
  EXPECT_EQ(lines_with("LAST SNAPSHOT WITH THE PELVIS at"), 8);
  EXPECT_EQ(
      lines_with(
          "the engine deactivates a pelvis whose box passes 100 m/s or whose query region reaches 60 m"),
      8);
}

TEST_F(Watch, DeathAndInvalidStateEpisodes) {
  at(0, 0);
  frame(0.0);
  fput(base + kPelvisRecords + 0xC4, -1.0f);
  frame(0.1);
  // Still dead: the report belongs to the change, so this frame adds none.
  frame(0.2);
  EXPECT_EQ(lines_with("[physics-watch] EDDA DIED at 0.100 s"), 1);
  // 500 is over the 200 m/s bound of the range check. Two bad frames in a row are one episode, and
  // the good frame at the end closes it so that the next can report.
  for (int i = 0; i < 6; ++i) {  // six episodes of a bad velocity: four blocks
    fput(base + kDofs + 4, 500.0f);
    frame(1.0 + i);
    frame(1.1 + i);
    fput(base + kDofs + 4, 0.0f);
    frame(1.2 + i);
  }
  EXPECT_EQ(lines_with("INVALID PLAYER STATE at"), 4);
  EXPECT_EQ(lines_with("out of range: pelvis velocity"), 4);
}

TEST_F(Watch, OnlyTheRequestedBlockWithoutDetailLogging) {
  host_perf_logging_set(0);
  at(0, 0);
  // The request is remembered until the next frame, which writes the block at 0.000 s. It works
  // without detail logging, unlike the automatic blocks for the death and the bad velocity that
  // follow.
  physics_watch_request();
  frame(0.0);
  fput(base + kPelvisRecords + 0xC4, -1.0f);
  frame(0.1);
  fput(base + kDofs + 4, 500.0f);
  frame(0.2);
  const std::string all = log();
  EXPECT_EQ(lines_with("[physics-watch] F9: snapshot at the next gameplay frame"), 1);
  EXPECT_EQ(lines_with("[physics-watch] MANUAL SNAPSHOT at 0.000 s"), 1);
  EXPECT_EQ(lines_with("watching Edda"), 0);
  EXPECT_EQ(lines_with("EDDA DIED"), 0);
  EXPECT_EQ(lines_with("INVALID PLAYER STATE"), 0);
}

TEST_F(Watch, TheSnapshotNamesTheLevelAndHeadingByLevelSelectsRules) {
  at(1, 2);
  // A quarter turn about the vertical: q0 = cos 45 degrees, q3 = sin 45 degrees.
  const float half = std::sqrt(0.5f), rotation[4] = {half, 0, 0, half};
  for (uint32_t i = 0; i < 4; ++i) fput(base + kPlayer + 0x3C + 4 * i, rotation[i]);
  struct Case {
    const char *scene, *level;
  } cases[] = {{"lab.SCN", "LAB"}, {"e25.scn", "E25"}, {"a b.scn", "?"}, {"levels\\be.scn", "?"}, {"", "?"}};
  for (const Case &c : cases) {
    // Zero-filled and copied whole, so a short name leaves nothing of a longer one from the case
    // before.
    char name[20] = {};
    std::snprintf(name, sizeof name, "%s", c.scene);
    // This place lies inside the data pages, below the method table at 0x7F000, so the 20 bytes
    // overwrite nothing else.
    dvh_gva[250] = base + 0x7E000;  // the scene file name, apart from the other globals
    std::memcpy(g_mem_base + dvh_gva[250], name, sizeof name);
    pw_snapshot_t snap;
    // Captured directly, without a frame and with no input given.
    pw_capture(&snap, "MANUAL SNAPSHOT", 0.0, nullptr);
    EXPECT_STREQ(snap.level, c.level) << c.scene;
    // Compared first with the shared dm_yaw rule, then with the plain number, whose sign is left
    // open.
    EXPECT_NEAR(snap.yaw, dm_yaw(rotation), 1e-6) << c.scene;
    EXPECT_NEAR(std::fabs(snap.yaw), 1.5707963f, 1e-5) << "a quarter turn";
  }
}

}  // namespace
}  // namespace physics_test
