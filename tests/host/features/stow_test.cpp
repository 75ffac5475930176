// Dual stow over the real runtime: the game's stow handler and chooser are translated functions.
#include <cstring>
#include <vector>

#include "ce_gameplay.h"
#include "fixes_fixture.h"

namespace fixes_test {
namespace {

class Stow : public FixesFixture {
 protected:
  void configure_stow() {
    ce_gameplay_configure(1, 0);
    ce_gameplay_install();
  }
  uint32_t player() { return base + 0x10000; }
  uint32_t input() { return base + 0x12000; }
  // One call of the stow handler with the stow control pressed or not and Rotate Arm held or not.
  void press(bool stow, bool rotate) {
    rec::stow_input(input(), stow, rotate);
    invoke(fn_address(FIXES_SLOT_STOW), {input()}, player());
  }
  std::vector<uint8_t> bytes(uint32_t at) {
    std::vector<uint8_t> out(rec::kPlayerBytes);
    std::memcpy(out.data(), g_mem_base + at, out.size());
    return out;
  }
};

TEST_F(Stow, TheRulesOfDualStow) {
  const struct {
    const char *what;
    rec::Player start;
    int32_t chooser;
    uint32_t grip, belt, back, state;  // after three calls, the first pressing stow
    int chooser_calls;
    int from_back, left_empty;
  } cases[] = {
      {"both full, Rotate Arm held, no choice: the back's object",
       {0x100, 0, 0x11, 0x22},
       -1,
       0x22,
       0x11,
       0,
       0,
       1,
       1,
       0},
      {"a choice: the hand is left empty after the stow",
       {0x100, 0x33, 0, 0x22},
       0,
       0,
       0x33,
       0x22,
       0,
       1,
       0,
       1},
      {"the back empty: the game's own take-out", {0x100, 0, 0x11, 0}, -1, 0x11, 0, 0, 0, 1, 0, 0},
  };
  configure_stow();
  for (const auto &c : cases) {
    rec::player(player(), c.start);
    g_seen.chooser = c.chooser;
    g_seen.chooser_calls = 0;
    const int from_back = lines_with("retrieving from the back (Rotate Arm or Rotate Wrist held)");
    const int left = lines_with("stowed, hand left empty");
    press(true, true);
    press(false, true);
    press(false, true);
    EXPECT_EQ(vz_rd32(player() + 0xE30), c.grip) << c.what;
    EXPECT_EQ(vz_rd32(player() + 0xE38), c.belt) << c.what;
    EXPECT_EQ(vz_rd32(player() + 0xE3C), c.back) << c.what;
    EXPECT_EQ(vz_rd32(player() + 0xE44), c.state) << c.what;
    EXPECT_EQ(int(g_seen.chooser_calls), c.chooser_calls) << c.what;
    EXPECT_EQ(lines_with("retrieving from the back (Rotate Arm or Rotate Wrist held)") - from_back,
              c.from_back)
        << c.what;
    EXPECT_EQ(lines_with("stowed, hand left empty") - left, c.left_empty) << c.what;
  }
  EXPECT_EQ(lines_with("stowed, hand left empty (belt full, back full)"), 1);
}

TEST_F(Stow, WithDualStowOffTheGamesHandlerRunsAsWithoutTheReplacement) {
  configure_stow();
  ce_gameplay_configure(0, 0);  // read at every call: installed, but off
  const uint32_t reference = base + 0x20000;
  const rec::Player start{0x100, 0x33, 0x11, 0x22};
  rec::player(player(), start);
  rec::player(reference, start);
  for (const bool rotate : {true, false})
    for (int call = 0; call < 3; ++call) {
      rec::stow_input(input(), call == 0, rotate);
      invoke(fn_address(FIXES_SLOT_STOW), {input()}, player());
      g_slots[kStow] = kBodies[kStow];  // the game's own handler on the reference player
      invoke(fn_address(FIXES_SLOT_STOW), {input()}, reference);
      g_slots[kStow] = stow;
      EXPECT_EQ(bytes(player()), bytes(reference)) << "rotate " << rotate << " call " << call;
    }
  EXPECT_EQ(g_seen.chooser_calls, 0u);
}

TEST_F(Stow, PosesAreRememberedPerSlotAndPreloaded) {
  configure_stow();
  // A stow into the empty belt: the pose after it becomes the belt's and the held object's.
  rec::player(player(), rec::Player{0x100, 0x33, 0, 0});
  press(true, false);
  press(false, false);
  EXPECT_EQ(vz_rd32(player() + 0xDB4), 0x1100u) << "the game moved the hand";
  EXPECT_EQ(vz_rd32(player() + 0xDD0), 0x1100u) << "the slot was empty: the held object takes the pose";
  press(false, false);
  // Another object goes to the back: the back's remembered pose is loaded before the game moves
  // the hand (without it the hand would move on from the belt's pose to 0x2100).
  vz_wr32(player() + 0xE30, 0x44);
  press(true, false);
  press(false, false);
  EXPECT_EQ(vz_rd32(player() + 0xE3C), 0x44u);
  EXPECT_EQ(vz_rd32(player() + 0xDB4), 0x1100u);
  EXPECT_EQ(vz_rd32(player() + 0xDD0), 0x1100u);
  // A current slot other than the belt or the back preloads and remembers nothing.
  rec::player(player(), rec::Player{0x100, 0x33, 0, 0, 7, 3});
  press(false, false);
  EXPECT_EQ(vz_rd32(player() + 0xDB4), 0x1100u) << "only the game's own move";
  EXPECT_EQ(vz_rd32(player() + 0xDD0), 0u);
}

TEST_F(Stow, AnAliasEntryRunsOnlyTheGamesHandler) {
  configure_stow();
  rec::player(player(), rec::Player{0x100, 0, 0x11, 0x22});
  g_alias_entry = fn_address(FIXES_SLOT_STOW) + 0x20;
  press(true, true);
  g_alias_entry = 0;
  EXPECT_EQ(g_seen.stows, 1u);
  EXPECT_EQ(vz_rd32(player() + 0xE40), 0u) << "the game's own take-out, from the belt";
  EXPECT_EQ(g_seen.chooser_calls, 0u);
  EXPECT_EQ(lines_with("retrieving from the back"), 0);
}

}  // namespace
}  // namespace fixes_test
