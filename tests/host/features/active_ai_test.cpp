// More active animals: the helpers as a table, and the replacements over the real runtime with
// translated functions written with guest_fn.h at chosen addresses standing for the AI system's
// functions, its node pool, the brains, the reference writer and reader and operator new; eight
// animals in guest records come near the player and go away.
#include "active_ai.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "run_log.h"
#include "standin_records.h"

namespace {

namespace rec = standin_records;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- The pure helpers ----

struct CompareCase {
  // Expected flags per pair: c0 is 1 when a is below b, c0c3 when a is below or equal, and both
  // are 1 when either side is NaN.
  double a, b;
  int c0, c0c3;
};
// The NaN rows are the reason for helpers at all: a plain C++ a < b is false for NaN, while the
// x87 compare sets its flags as if a were below. The -0.0 row pins that signed zeros compare
// equal.
TEST(ActiveAiHelpers, X87CompareFlagsCountNaNAsBelow) {
  const CompareCase cases[] = {{1, 2, 1, 1},    {2, 1, 0, 0},       {2, 2, 0, 1},     {kNaN, 1, 1, 1},
                               {1, kNaN, 1, 1}, {kNaN, kNaN, 1, 1}, {-0.0, 0.0, 0, 1}};
  for (const CompareCase &c : cases) {
    EXPECT_EQ(active_ai_x87_c0(c.a, c.b), c.c0) << c.a << " " << c.b;
    EXPECT_EQ(active_ai_x87_c0c3(c.a, c.b), c.c0c3) << c.a << " " << c.b;
  }
}

TEST(ActiveAiHelpers, DistanceSumsKeepTheirOrder) {
  // dz² + dy² first then dx², or dz² + dx² then dy²: with one huge term the small one is lost
  // only when it is added to the huge sum.
  const float a[3] = {1.0f, 1.0e8f, 0.0f}, b[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(active_ai_dist2_zyx(a, b), (0.0 + 1.0e16) + 1.0);
  EXPECT_EQ(active_ai_dist2_zxy(a, b), (0.0 + 1.0) + 1.0e16);
  const float c[3] = {3.0f, 4.0f, 12.0f}, d[3] = {0.0f, 0.0f, 0.0f};
  // 3² + 4² + 12² = 9 + 16 + 144 = 169; the swapped operands on the next line give negative
  // differences with the same squares.
  EXPECT_EQ(active_ai_dist2_zyx(c, d), 169.0);
  EXPECT_EQ(active_ai_dist2_zxy(d, c), 169.0) << "a minus b, squared";
  const float tiny[3] = {16777217.0f, 0.0f, 0.0f}, one[3] = {16777216.0f, 0.0f, 0.0f};
  EXPECT_EQ(active_ai_dist2_zyx(tiny, one), tiny[0] == one[0] ? 0.0 : 1.0) << "differences in double";
}

TEST(ActiveAiHelpers, SlotChoiceKeepsTheLowestFreeAndTheFirstFarthest) {
  active_ai_pick_t pick;
  // The second argument is the distance a slot must exceed before it can count as farthest; -1 in
  // either field means none found yet.
  active_ai_pick_begin(&pick, 10.0f);
  EXPECT_EQ(pick.free_slot, -1);
  EXPECT_EQ(pick.farthest, -1);
  // Visited from slot 6 down: equal distances keep the first visited.
  active_ai_pick_slot(&pick, 6, 1, 20.0);
  active_ai_pick_slot(&pick, 5, 1, 20.0);
  // A NaN distance must not displace slot 6, even though the x87 flags count NaN as below.
  active_ai_pick_slot(&pick, 4, 1, kNaN);
  // Slots 3 and 1 are both free. The visit runs downward, so the later and lower one, slot 1, must
  // be the one kept.
  active_ai_pick_slot(&pick, 3, 0, 0.0);
  active_ai_pick_slot(&pick, 2, 1, 10.0);
  active_ai_pick_slot(&pick, 1, 0, 0.0);
  EXPECT_EQ(pick.farthest, 6);
  EXPECT_EQ(pick.free_slot, 1);
  EXPECT_EQ(pick.best, 20.0f);
  active_ai_pick_begin(&pick, 10.0f);
  active_ai_pick_slot(&pick, 6, 1, 10.0);
  EXPECT_EQ(pick.farthest, -1) << "exactly as far is not farther";
  // The comparison is made in double, where 10.0000001 exceeds 10. Neighbouring floats near 10 are
  // about a millionth apart, so the stored best rounds back to 10.0f although the slot was
  // accepted.
  active_ai_pick_slot(&pick, 5, 1, 10.0000001);
  EXPECT_EQ(pick.farthest, 5);
  EXPECT_EQ(pick.best, float(10.0000001)) << "the best is rounded to float";
}

TEST(ActiveAiHelpers, ThinkRoundTable) {
  // Slots 0, 2 and 5 are occupied. Each case starts after its index and looks for the next
  // non-zero slot up to last: from 2 with last 6 it skips 3 and 4 and answers 5, while from 2 with
  // last 3 it finds nothing and answers -1.
  const uint32_t values[7] = {1, 0, 3, 0, 0, 6, 0};
  struct Case {
    // The last three cases cover an index outside the round (-5, 6 and 9): it ends the round with
    // -1 instead of reading outside the seven values.
    int32_t last, index, answer, after;
  } cases[] = {{6, -1, 0, 0},  {6, 0, 2, 2},    {6, 2, 5, 5},   {6, 5, -1, -1},
               {3, 2, -1, -1}, {6, -5, -1, -1}, {6, 6, -1, -1}, {6, 9, -1, -1}};
  for (const Case &c : cases) {
    int32_t index = c.index;
    EXPECT_EQ(active_ai_think_next(values, c.last, &index), c.answer) << c.last << " " << c.index;
    EXPECT_EQ(index, c.after);
  }
}

TEST(ActiveAiHelpers, CountsBudgetsAndSaveValues) {
  const uint32_t refs[8] = {1, 0, 2, 0, 0, 3, 0, 4};
  EXPECT_EQ(active_ai_count_set(refs, 8), 4);
  EXPECT_EQ(active_ai_count_set(refs, 0), 0);
  // The budget is inclusive: 46 + 4 = 50 fits in 50, and 47 + 4 = 51 does not. A non-zero third
  // argument lets the same 51 through.
  EXPECT_EQ(active_ai_boxes_allow(46, 4, 0, 50), 1);
  EXPECT_EQ(active_ai_boxes_allow(47, 4, 0, 50), 0);
  EXPECT_EQ(active_ai_boxes_allow(47, 4, 1, 50), 1);
  int32_t out[6] = {};
  EXPECT_EQ(active_ai_descending(0, out), 0);
  // The count is clamped to six, which is also the room in out; nine asked for gives 6 down to 1.
  EXPECT_EQ(active_ai_descending(9, out), 6);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[5], 1);
  EXPECT_EQ(active_ai_descending(2, out), 2);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 1);
  // Out-of-range limits are clamped to 3 at the low end and 6 at the high end.
  EXPECT_EQ(active_ai_limit(0), 3);
  EXPECT_EQ(active_ai_limit(7), 6);
  const uint32_t src[7] = {10, 11, 12, 13, 14, 15, 16};
  for (int32_t limit : {3, 4, 5, 6}) {
    uint32_t dst[10];
    // The fill pattern exposes any word the helper fails to write, since all ten must be either
    // copied or zeroed.
    std::memset(dst, 0xEE, sizeof dst);
    active_ai_save_values(src, limit, dst);
    // Slots 0 to 3 are copied for every limit and slots 4 to 6 only up to the limit. With limit 5,
    // words 0 to 5 are 10 to 15 and words 6 to 9 are 0.
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(dst[i], i < 4 || (i < 7 && i <= limit) ? src[i] : 0u) << limit;
  }
  // The number of references activated on load is the limit plus one, because slot 0 counts, held
  // between 4 and 7: -1 gives 4, 5 gives 6, 40 gives 7.
  const std::pair<int32_t, int32_t> loads[] = {{-1, 4}, {3, 4}, {5, 6}, {6, 7}, {40, 7}};
  for (const auto &[limit, n] : loads) EXPECT_EQ(active_ai_load_activations(limit), n) << limit;
}

// ---- The AI system over the real runtime ----

constexpr uint32_t fn(uint32_t slot) {
  // Gives each function slot its own address, 0x100 apart: slot 35 lands at 0x00412300. The
  // highest slot used, 156, lands at 0x00419C00, below the range that method() starts at
  // 0x00460000.
  return 0x00410000u + slot * 0x100u;
}
constexpr uint32_t method(uint32_t offset) {
  return 0x00460000u + offset * 0x10u;
}
constexpr uint32_t kSubMethods = 0x00470000u, kRecordMethod = 0x00470100u;

constexpr int kAnimals = 8;
// The position in this array is the row number shared by g_slots, entries, game_body and
// Seen::game_calls, so game_calls[5] belongs to slot 40 and game_calls[11] to slot 55. The order
// must match the feature's own, which active_ai_override_va(8) checks for slot 43.
constexpr uint32_t kOverrideSlots[active_ai_override_count] = {35, 36, 37, 38, 39, 40, 41,
                                                               42, 43, 47, 48, 55, 56};

struct Seen {
  std::vector<uint32_t> on, off, heard, think;
  std::vector<std::pair<uint32_t, uint32_t>> influences;  // list, object
  int game_calls[active_ai_override_count] = {};
  int periodic = 0, inactive_calls = 0, deactivated = 0, deleted = 0, refills = 0, sub_loads = 0;
};
Seen g_seen;
uint32_t g_base = 0, g_next_new = 0;
// One function pointer per row. The dispatch table enters through entry_stub, which calls whatever
// the cell holds, and the override registry is given the cell's address, so an installed
// replacement takes effect without touching the table.
lx_native_fn g_slots[active_ai_override_count];

// Guest layout.
constexpr uint32_t kThinkIndex = 0x0, kVersion = 0x4, kSystemPointer = 0x8, kPoolEnd = 0xc, kPoolNext = 0x10,
                   kPoolFree = 0x14, kPlayerSlot = 0x18, kNoPeriodic = 0x1c, kBoxes = 0x1000,
                   kVtable = 0x3000, kSubVtable = 0x3400, kRecordVtable = 0x3800, kSystem = 0x10000,
                   kSentinel = 0x14000, kPool = 0x15000, kPlayer = 0x30000, kSave = 0x80000;
// Animals are 0x200 bytes apart and brains 0x400, so the fields used below, up to 0x111 in an
// animal and 0x380 in a brain, stay within their own record.
uint32_t animal_at(int i) {
  return g_base + 0x20000u + uint32_t(i) * 0x200u;
}
uint32_t brain_at(int i) {
  return g_base + 0x40000u + uint32_t(i) * 0x400u;
}

// Counts that the game's own function ran. Pops is the number of argument bytes the callee
// removes, so it must match the arguments the tests pass: 16 for the sphere's four floats, 0 for
// none.
template <int Row, uint32_t Pops>
void game_body() {
  GUEST_BEGIN(fn(kOverrideSlots[Row]));
  ++g_seen.game_calls[Row];
  // Row 0 is the constructor, which hands its this pointer back in eax.
  if (Row == 0) eax = ecx;
  GUEST_RET(Pops);
}
// The perception routine: its frame, then its tail entry, as the game's code reaches it.
void influences_game() {
  GUEST_BEGIN(fn(55));
  ++g_seen.game_calls[11];
  // The tail works on its caller's frame, so the position and the squared range are laid down here
  // before the call, and the same 0x64 bytes are released after it.
  esp -= 0x64;
  rec::put_float(esp + 0x1c, rec::get_float(ecx + 0x20));  // the object's position
  rec::put_float(esp + 0x20, rec::get_float(ecx + 0x24));
  rec::put_float(esp + 0x24, rec::get_float(ecx + 0x28));
  rec::put_float(esp + 0xc, 100.0f);  // the squared range
  // Calling through the cell rather than game_body directly lets an installed replacement of the
  // tail run inside this routine.
  GUEST_CALL(g_slots[12]);
  esp += 0x64;
  GUEST_RET(0);
}
template <int Row>
void entry_stub() {
  g_slots[Row]();
}

void position_method() {
  GUEST_BEGIN(method(0x20));
  // Returns a pointer to the coordinates, not a copy, so whatever place() writes at 0x100 is seen
  // at the next call.
  eax = ecx + 0x100;
  GUEST_RET(4);
}
void never_method() {
  GUEST_BEGIN(method(0x1fc));
  // A non-zero byte here makes the animal refuse activation; a test sets it for animal 2.
  eax = vz_rd8(ecx + 0x110);
  GUEST_RET(0);
}
void leave_method() {
  GUEST_BEGIN(method(0x200));
  eax = vz_rd8(ecx + 0x111);
  GUEST_RET(0);
}
void sub_save() {
  GUEST_BEGIN(kSubMethods);
  // The marker word gives the sub-object's block a recognisable start. sub_load steps over it only
  // when it finds it, so a load that begins at the wrong offset returns a different end pointer
  // and fails the test.
  vz_wr32(GUEST_ARG(0), 0x5AB5u);
  eax = GUEST_ARG(0) + 4;
  GUEST_RET(4);
}
void sub_load() {
  GUEST_BEGIN(kSubMethods + 0x10);
  ++g_seen.sub_loads;
  eax = vz_rd32(GUEST_ARG(0)) == 0x5AB5u ? GUEST_ARG(0) + 4 : GUEST_ARG(0);
  GUEST_RET(4);
}
void record_delete() {
  GUEST_BEGIN(kRecordMethod);
  ++g_seen.deleted;
  GUEST_RET(4);
}
// One body for every function that only needs to be noticed. Slot selects what is recorded and
// Pops must fit the arguments its callers push; ecx is the object called upon, a brain in the case
// of slots 54 and 57.
template <uint32_t Slot, uint32_t Pops>
void recorder() {
  GUEST_BEGIN(fn(Slot));
  if (Slot == 52) g_seen.on.push_back(ecx);
  if (Slot == 53) g_seen.off.push_back(ecx);
  if (Slot == 57) g_seen.heard.push_back(ecx);
  if (Slot == 54) g_seen.think.push_back(ecx);
  if (Slot == 44) ++g_seen.periodic;
  if (Slot == 58) ++g_seen.deactivated;
  if (Slot == 149) ++g_seen.inactive_calls;
  if (Slot == 59) g_seen.influences.push_back({ecx, GUEST_ARG(0)});
  eax = ecx;
  GUEST_RET(Pops);
}
// Gives the pool a fresh window of 0x1000 bytes, apart from the nodes that list_inactive makes by
// hand in the 0x1000 bytes before it.
void refill_body() {
  GUEST_BEGIN(fn(49));
  ++g_seen.refills;
  vz_wr32(g_base + kPoolNext, g_base + kPool + 0x1000);
  vz_wr32(g_base + kPoolEnd, g_base + kPool + 0x2000);
  GUEST_RET(0);
}
void record_ctor() {
  GUEST_BEGIN(fn(50));
  // The vtable's first entry is record_delete, so deleting a record built here is counted in
  // g_seen.deleted.
  vz_wr32(ecx, g_base + kRecordVtable);
  eax = ecx;
  GUEST_RET(8);
}
void ref_write() {
  GUEST_BEGIN(fn(144));
  // Writer and reader take their arguments in opposite senses: here the first is the destination
  // and the second the value, while ref_read takes the source first and the destination second.
  // Both return the cursor moved on by 4.
  vz_wr32(GUEST_ARG(0), GUEST_ARG(1));
  eax = GUEST_ARG(0) + 4;
  GUEST_RET(0);
}
void ref_read() {
  GUEST_BEGIN(fn(145));
  vz_wr32(GUEST_ARG(1), vz_rd32(GUEST_ARG(0)));
  eax = GUEST_ARG(0) + 4;
  GUEST_RET(0);
}
void new_body() {
  GUEST_BEGIN(fn(156));
  eax = g_next_new;
  // Sizes are rounded up to 16, so a request for 20 bytes moves the pointer by 32 and the next
  // block stays aligned.
  g_next_new += (GUEST_ARG(0) + 15) & ~15u;
  GUEST_RET(0);
}

// Builds a small AI system in guest memory: a player, eight far-away animals with brains, an empty
// inactive list and a used-up node pool. Tests call boot() to install the feature, then move
// animals with place(), run update() and read the result with active().
class ActiveAi : public GuestFixture {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    active_ai_reset();
    static const lx_dispatch_row_t rows[] = {
        {fn(35), 0, entry_stub<0>},
        {fn(36), 0, entry_stub<1>},
        {fn(37), 0, entry_stub<2>},
        {fn(38), 0, entry_stub<3>},
        {fn(39), 0, entry_stub<4>},
        {fn(40), 0, entry_stub<5>},
        {fn(41), 0, entry_stub<6>},
        {fn(42), 0, entry_stub<7>},
        {fn(43), 0, entry_stub<8>},
        {fn(44), 0, recorder<44, 0>},
        {fn(47), 0, entry_stub<9>},
        {fn(48), 0, entry_stub<10>},
        {fn(49), 0, refill_body},
        {fn(50), 0, record_ctor},
        {fn(52), 0, recorder<52, 0>},
        {fn(53), 0, recorder<53, 0>},
        {fn(54), 0, recorder<54, 0>},
        {fn(55), 0, entry_stub<11>},
        {fn(56), 0, entry_stub<12>},
        {fn(57), 0, recorder<57, 4>},
        {fn(58), 0, recorder<58, 4>},
        {fn(59), 0, recorder<59, 8>},
        {fn(144), 0, ref_write},
        {fn(145), 0, ref_read},
        {fn(149), 0, recorder<149, 0>},
        {fn(156), 0, new_body},
        {method(0x20), 0, position_method},
        {method(0x1fc), 0, never_method},
        {method(0x200), 0, leave_method},
        {kSubMethods, 0, sub_save},
        {kSubMethods + 0x10, 0, sub_load},
        {kRecordMethod, 0, record_delete},
    };
    start(rows, sizeof rows / sizeof rows[0]);
    const lx_native_fn bodies[active_ai_override_count] = {
        game_body<0, 0>,  game_body<1, 0>, game_body<2, 4>, game_body<3, 4>, game_body<4, 16>,
        game_body<5, 8>,  game_body<6, 8>, game_body<7, 0>, game_body<8, 4>, game_body<9, 4>,
        game_body<10, 4>, influences_game, game_body<12, 0>};
    for (int i = 0; i < active_ai_override_count; ++i) {
      // The cell starts with the game's body, so until something is installed the dispatch stubs
      // run the original functions.
      g_slots[i] = bodies[i];
      entries[i] = {fn(kOverrideSlots[i]), 0, &g_slots[i], bodies[i], 1, 0};
    }
    registry = override_registry_t{};
    registry.entries = entries;
    registry.count = active_ai_override_count;
    // The registry has to be known before the overrides are enabled. It points at the entries
    // member, so both must live as long as it is set.
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);

    g_base = gm_alloc_pages(0, 0x100000, "active ai test");
    ASSERT_NE(g_base, 0u);
    g_mem_base = gm_base();
    g_next_new = g_base + 0x60000;
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    for (uint32_t slot : {35, 36, 37, 38, 39, 40, 41, 42, 43, 44,  47,  48,  49,
                          50, 52, 53, 54, 55, 56, 57, 58, 59, 144, 145, 149, 156})
      dvh_gva[slot] = fn(slot);
    const uint32_t data[][2] = {{232, kThinkIndex}, {238, kVersion},  {251, kSystemPointer},
                                {252, kPoolEnd},    {253, kPoolNext}, {254, kPoolFree},
                                {268, kPlayerSlot}, {289, kBoxes},    {306, kNoPeriodic}};
    for (const auto &d : data) dvh_gva[d[0]] = g_base + d[1];
    dvh_gva[233] = 0x1233;
    dvh_gva[279] = 0x1279;
    saved_layout = dvh_layout;
    // Process-wide state: the old value is saved just above and put back in TearDown, so tests
    // that follow are not affected.
    dvh_layout = 16;
    for (uint32_t m : {0x20u, 0x1fcu, 0x200u}) vz_wr32(g_base + kVtable + m, method(m));
    vz_wr32(g_base + kSubVtable, kSubMethods);
    vz_wr32(g_base + kSubVtable + 4, kSubMethods + 0x10);
    vz_wr32(g_base + kRecordVtable, kRecordMethod);
    vz_wr32(g_base + kPlayerSlot, g_base + kPlayer);
    vz_wr32(g_base + kPlayer, g_base + kVtable);
    vz_wr32(g_base + kVersion, 26);
    // The AI system: processing on, its sub-object, an empty inactive list, an empty pool block.
    system = g_base + kSystem;
    vz_wr8(system + 0x50, 1);
    vz_wr32(system + 0x60, g_base + kSubVtable);
    rec::put_float(system + 0x54, 1000.0f);
    const uint32_t sentinel = g_base + kSentinel;
    // The list is circular. A sentinel whose two links point at itself is an empty list, which
    // lets list_inactive append without a special case.
    vz_wr32(sentinel, sentinel);
    vz_wr32(sentinel + 4, sentinel);
    vz_wr32(system + 0x3198, sentinel);
    vz_wr32(g_base + kPoolNext, g_base + kPool);
    vz_wr32(g_base + kPoolEnd, g_base + kPool);  // used up: the first node needs a refill
    for (int i = 0; i < 3; ++i)
      vz_wr32(system + 0x31a4 + 4 * uint32_t(i), g_base + 0x70000 + 0x40 * uint32_t(i));
    vz_wr32(g_base + kSystemPointer, system);
    for (int i = 0; i < kAnimals; ++i) {
      const uint32_t a = animal_at(i), b = brain_at(i);
      vz_wr32(a, g_base + kVtable);
      vz_wr32(a + 0xdc, b);
      // Only the first of the animal's eight box references is non-zero, so it counts as one box
      // against the budget.
      vz_wr32(a + 0xac, 0x900 + uint32_t(i));  // one physics box each
      rec::put_float(a + 0x4c, float(i));
      vz_wr32(b + 8, b + 0x380);  // the influence list
      // The two distances kept in the brain. Tests place animals at 5 to 45 to be in range, and at
      // 500 to be beyond both.
      rec::put_float(b + 0x340, 50.0f);
      rec::put_float(b + 0x344, 80.0f);
      place(i, 1000.0f + 100.0f * float(i));
    }

    ASSERT_TRUE(run_log.open("dvh-active-ai"));
  }
  void TearDown() override {
    run_log.close();
    lx_overrides_reset();
    // The registry and its entries are members of this fixture, so the runtime must drop its
    // pointer before the object goes away.
    lx_overrides_set_registry(nullptr);
    std::memset(dvh_gva, 0, sizeof dvh_gva);
    dvh_layout = saved_layout;
    active_ai_reset();
    lx_host_reset();
    GuestFixture::TearDown();
  }

  uint32_t invoke(uint32_t va, std::initializer_list<uint32_t> args, uint32_t this_value,
                  bool method_call = true) {
    return invoke_guest(va, method_call ? LX_THISCALL : LX_CDECL, args, this_value);
  }
  // Float arguments travel as raw 32-bit stack words, so the bits are copied rather than the value
  // converted.
  static uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  }
  // Installs with the setting, builds the AI system through its constructor and lists the
  // eight animals as inactive.
  void boot(int32_t enhanced = 1) {
    active_ai_configure(enhanced);
    active_ai_install();
    // The constructor has to run after the install: that is how the replacement gets to know this
    // system and gives it the larger limit.
    invoke(fn(35), {}, system);
    for (int i = 0; i < kAnimals; ++i) invoke(fn(38), {animal_at(i)}, system);  // not active: left alone
    for (int i = 0; i < kAnimals; ++i) list_inactive(animal_at(i));
  }
  void list_inactive(uint32_t animal) {
    // Each node is 12 bytes: next, previous, animal. It is linked in before the sentinel, that is
    // at the tail, so animals are listed in index order; the count at 0x319c is kept by hand.
    const uint32_t sentinel = g_base + kSentinel, node = g_base + kPool + 0x800 + 12 * nodes_made++;
    const uint32_t last = vz_rd32(sentinel + 4);
    vz_wr32(node, sentinel);
    vz_wr32(node + 4, last);
    vz_wr32(node + 8, animal);
    vz_wr32(last, node);
    vz_wr32(sentinel + 4, node);
    vz_wr32(system + 0x319c, vz_rd32(system + 0x319c) + 1);
  }
  // The animal on the x axis at that distance from the player at the origin.
  void place(int i, float x) {
    rec::put_float(animal_at(i) + 0x100, x);
    rec::put_float(animal_at(i) + 0x104, 0.0f);
    rec::put_float(animal_at(i) + 0x108, 0.0f);
  }
  void update(float time = 1.0f) {
    const uint32_t frame = g_base + 0x7F000;
    rec::put_float(frame + 0x14, time);
    invoke(fn(43), {frame}, system);
  }
  uint32_t slot(int n) {
    if (n <= 3) return vz_rd32(system + 0x3188 + 4 * uint32_t(n));
    return 0;  // slots 4 to 6 are host-side: read through the think round or the list
  }
  // The animals of the active slots as the think round visits them (slot order 0 to 6).
  std::vector<uint32_t> thinking() {
    g_seen.think.clear();
    // An index of -1 makes the round begin at slot 0, whatever an earlier round left behind.
    vz_wr32(g_base + kThinkIndex, uint32_t(-1));
    // A zero answer ends the round. Seven slots plus the closing call make eight, so the bound
    // also stops a round that never ends.
    for (int i = 0; i < 8 && invoke(fn(42), {}, system) != 0; ++i) {
    }
    std::vector<uint32_t> animals;
    // The recorder saw brains, so each is matched back to its animal; the order of the visits, and
    // with it the slot order, is kept.
    for (uint32_t brain : g_seen.think)
      for (int i = 0; i < kAnimals; ++i)
        if (brain_at(i) == brain) animals.push_back(animal_at(i));
    return animals;
  }
  int index_of(uint32_t animal) {
    for (int i = 0; i < kAnimals; ++i)
      if (animal_at(i) == animal) return i;
    return -1;
  }
  std::vector<int> active() {
    std::vector<int> out;
    for (uint32_t a : thinking()) out.push_back(index_of(a));
    return out;
  }
  // The animal list as the in-game tools' step asks for it, inside the guest.
  int32_t animals(active_ai_animal_t *out, int32_t max) {
    // The callback has no captures and receives one pointer, so arguments and result share this
    // struct. n starts at -1, a value that cannot pass for a count.
    struct Args {
      uint32_t scratch;
      active_ai_animal_t *out;
      int32_t max, n;
    } args{g_base + 0x7D000, out, max, -1};
    lx_run(
        [](void *p) {
          Args *a = static_cast<Args *>(p);
          a->n = active_ai_animals(a->scratch, a->out, a->max);
        },
        &args);
    return args.n;
  }
  uint32_t inactive_count() { return vz_rd32(system + 0x319c); }
  std::string log() { return run_log.text(); }
  int lines_with(const std::string &text) { return run_log.lines_with(text); }

  override_entry_t entries[active_ai_override_count];
  override_registry_t registry{};
  uint32_t system = 0, saved_layout = 0, nodes_made = 0;
  RunLog run_log;
};

TEST_F(ActiveAi, OriginalInstallsOnlyTheStealthWrappers) {
  active_ai_configure(0);
  active_ai_install();
  for (int row = 0; row < active_ai_override_count; ++row) {
    const bool wrapped = kOverrideSlots[row] == 40 || kOverrideSlots[row] == 55;
    EXPECT_EQ(lx_overrides_state(fn(kOverrideSlots[row])), wrapped ? 1u : 0u) << kOverrideSlots[row];
  }
  EXPECT_EQ(active_ai_installed(), 0u);
  // The wrappers run the game's bodies.
  invoke(fn(40), {animal_at(0), bits(10.0f)}, system);
  EXPECT_EQ(g_seen.game_calls[5], 1);
  invoke(fn(55), {}, animal_at(0));
  EXPECT_EQ(g_seen.game_calls[11], 1);
  // The tail counts too, because the routine's body reaches it through its cell.
  EXPECT_EQ(g_seen.game_calls[12], 1);
  // The game's constructor keeps its limit: the system is not registered.
  invoke(fn(35), {}, system);
  EXPECT_EQ(g_seen.game_calls[0], 1);
}

TEST_F(ActiveAi, EnhancedInstallsThirteenOrNone) {
  active_ai_configure(1);
  active_ai_install();
  EXPECT_EQ(active_ai_installed(), 1u);
  // All thirteen or none: the second half gives one function an unlisted address and expects every
  // other one, the two wrappers included, to stay uninstalled.
  for (uint32_t slot : kOverrideSlots) EXPECT_EQ(lx_overrides_state(fn(slot)), 1u) << slot;
  EXPECT_EQ(active_ai_overrides(fn(43)), 1);
  EXPECT_EQ(active_ai_overrides(fn(44)), 0);
  EXPECT_EQ(active_ai_overrides(0), 0);
  EXPECT_EQ(active_ai_override_va(8), fn(43));
  lx_overrides_reset();
  // The reset above also undoes the enabling, so it is repeated before the second install.
  ASSERT_EQ(guest_overrides_enable(), 1);
  active_ai_reset();
  dvh_gva[56] = 0x00500000u;  // an address the edition does not list
  active_ai_configure(1);
  active_ai_install();
  EXPECT_EQ(active_ai_installed(), 0u);
  EXPECT_EQ(lines_with("active AI: sub_00500000 has no stable entry: original limit kept"), 1);
  for (uint32_t slot : kOverrideSlots) EXPECT_EQ(lx_overrides_state(fn(slot)), 0u) << slot;
}

TEST_F(ActiveAi, AnimalsComeNearOnePerUpdateAndTheFourthTakesSlotFour) {
  boot();
  ASSERT_EQ(inactive_count(), 8u);
  // Two animals come in range together: activated in two updates.
  place(0, 10.0f);
  place(1, 20.0f);
  update();
  // Both animals are in range, yet one update activates only the first in the inactive list.
  EXPECT_EQ(active(), std::vector<int>({0}));
  update();
  EXPECT_EQ(active(), std::vector<int>({0, 1})) << "the lowest free slot first";
  EXPECT_EQ(inactive_count(), 6u);
  EXPECT_EQ(g_seen.on.size(), 2u);
  EXPECT_EQ(vz_rd32(brain_at(0) + 0xc), vz_rd32(system + 0x31a4)) << "the brain holds slot 1's record";
  place(2, 30.0f);
  update();
  place(3, 40.0f);
  update();
  EXPECT_EQ(active(), std::vector<int>({0, 1, 2, 3})) << "slots 1 to 3 full, then slot 4";
  // Animals 4 and 5 take slots 5 and 6, both at 45, which sets up the tie for farthest below.
  for (int i = 4; i < 6; ++i) {
    place(i, 45.0f);
    update();
  }
  EXPECT_EQ(active().size(), 6u);
  EXPECT_EQ(inactive_count(), 2u);
  // Six full: one exactly as far as the farthest (45) replaces nobody, a closer one replaces it.
  place(6, 45.0f);
  update();
  EXPECT_EQ(active().size(), 6u);
  EXPECT_EQ(index_of(thinking().back()), 5);
  place(6, 1000.0f);  // out of the way: the pass ends at the first animal in range
  place(7, 5.0f);
  update();
  const std::vector<int> now = active();
  EXPECT_EQ(now.size(), 6u);
  // Slots 5 and 6 tie at 45. The visit goes from 6 down and keeps the first farthest, so animal 5
  // in slot 6 makes way for animal 7.
  EXPECT_EQ(now.back(), 7) << "slot 6 held the farthest, visited first";
  // The replaced animal went to the tail of the inactive list.
  const uint32_t sentinel = g_base + kSentinel;
  EXPECT_EQ(vz_rd32(vz_rd32(sentinel + 4) + 8), animal_at(5));
  EXPECT_EQ(vz_rd32(brain_at(5) + 0xc), 0u);
  // Going away: past the deactivation distance, everyone is deactivated in one update.
  vz_wr32(g_base + kPoolFree, 0);  // no free node left: the pool's block is refilled
  for (int i = 0; i < kAnimals; ++i) place(i, 500.0f);
  update();
  EXPECT_TRUE(active().empty());
  EXPECT_EQ(inactive_count(), 8u);
  // The count spans the whole test, so these six are the final departures and the earlier
  // replacement of animal 5 did not go through this function.
  EXPECT_EQ(g_seen.deactivated, 6);
  // With no free node and a used-up window, the first return to the list needs a refill; that one
  // block then serves all six.
  EXPECT_EQ(g_seen.refills, 1);
}

TEST_F(ActiveAi, DirectCallsActivateDeactivateAndAThirdSystemKeepsThree) {
  boot();
  place(0, 10.0f);
  place(1, 300.0f);
  vz_wr8(animal_at(2) + 0x110, 1);  // never activated
  for (int i = 0; i < 5; ++i) invoke(fn(37), {animal_at(i)}, system);
  // A direct call has no distance test: animals 3 and 4 are still at 1300 and 1400. Only animal 2
  // is missing, since its byte at 0x110 refuses.
  EXPECT_EQ(active(), std::vector<int>({0, 1, 3, 4})) << "far animals too, none that refuses";
  invoke(fn(37), {animal_at(0)}, system);
  EXPECT_EQ(active().size(), 4u) << "already active";
  // The sphere around x = 0 with radius 20 holds animal 0 alone.
  invoke(fn(39), {bits(0.0f), bits(0.0f), bits(0.0f), bits(20.0f)}, system);
  EXPECT_EQ(active(), std::vector<int>({1, 3, 4}));
  invoke(fn(38), {animal_at(3)}, system);
  EXPECT_EQ(active(), std::vector<int>({1, 4}));
  // These rows are slots 37, 38 and 39: their replacements do the whole work without calling the
  // game's bodies.
  EXPECT_EQ(g_seen.game_calls[2] + g_seen.game_calls[3] + g_seen.game_calls[4], 0);
  // A second system is still accepted without a log line; the third, two lines below, is the one
  // that keeps the original limit.
  invoke(fn(35), {}, g_base + 0x18000);
  EXPECT_EQ(lines_with("a second AI system"), 0);
  invoke(fn(35), {}, g_base + 0x1C000);
  EXPECT_EQ(lines_with("active AI: a second AI system kept the original limit"), 1);
  EXPECT_EQ(g_seen.game_calls[0], 3) << "every constructor runs the game's";
}

TEST_F(ActiveAi, ABoxBudgetRefusalIsLoggedOnce) {
  boot();
  // A box is in use when the first word of its 16-byte entry is non-zero; filling 50 entries
  // exhausts the budget.
  for (uint32_t i = 0; i < 50; ++i) vz_wr32(g_base + kBoxes + 16 * i, 1);
  place(0, 10.0f);
  update();
  update();
  EXPECT_TRUE(active().empty());
  EXPECT_EQ(
      lines_with("active AI: an animal was left inactive, the physics could not hold it (50 of 50 boxes in "
                 "use, it needs 1)"),
      1);
  // Freeing one entry gives 49 + 1 = 50, which is exactly allowed, so the animal that was refused
  // twice is now activated.
  vz_wr32(g_base + kBoxes, 0);
  update();
  EXPECT_EQ(active(), std::vector<int>({0}));
}

TEST_F(ActiveAi, ThinkRoundCoversSlotsZeroToSixThenAnswersMinusOne) {
  boot();
  // Written straight into the system, since activation by update() fills slots from 1 upward; the
  // round must still visit slot 0 first.
  vz_wr32(system + 0x3188, animal_at(7));  // slot 0
  for (int i = 0; i < 6; ++i) {
    place(i, 10.0f + float(i));
    update();
  }
  const std::vector<int> order = active();
  EXPECT_EQ(order, std::vector<int>({7, 0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(int32_t(vz_rd32(g_base + kThinkIndex)), -1);
  // The destructor unregisters the system, after which the same installed think function stops at
  // slot 3.
  invoke(fn(36), {}, system);
  EXPECT_EQ(active(), std::vector<int>({7, 0, 1, 2})) << "unregistered: slots 0 to 3";
}

TEST_F(ActiveAi, SixSavedAnimalsAreRestoredAndAnUnregisteredSystemFour) {
  boot();
  for (int i = 0; i < 6; ++i) {
    place(i, 10.0f + float(i));
    update();
  }
  vz_wr8(system + 0x51, 0);
  const uint32_t save = g_base + kSave;
  const uint32_t end = invoke(fn(47), {save}, system);
  EXPECT_EQ(vz_rd32(save), 0u) << "the hold flag";
  EXPECT_EQ(vz_rd32(save + 4), 0x5AB5u) << "the sub-object's save";
  // The last five terms follow the hold word: 4 for the sub-object's marker, 12 more bytes, ten
  // references of 4, and 4 + 8 after them, 72 bytes in all. The references therefore start at
  // offset 20.
  EXPECT_EQ(end, save + 4 + 4 + 12 + 40 + 4 + 4 * 2);
  EXPECT_EQ(vz_rd32(save + 20 + 4 * 4), animal_at(3)) << "slot 4's reference";
  EXPECT_EQ(vz_rd32(save + 20 + 4 * 7), 0u);
  // Loaded back: everyone is deactivated, the six saved are activated again in saved order.
  EXPECT_EQ(invoke(fn(48), {save}, system), end);
  EXPECT_EQ(active(), std::vector<int>({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(g_seen.sub_loads, 1);
  // The same save through a system the feature never registered: four references are read.
  invoke(fn(36), {}, system);
  // The three are the records for the extra slots 4 to 6, released when the system is
  // unregistered.
  EXPECT_EQ(g_seen.deleted, 3);
  EXPECT_EQ(g_seen.game_calls[1], 1);
  EXPECT_EQ(invoke(fn(48), {save}, system), end);
  // Of the four references read, slot 0 was empty, which leaves the animals of slots 1 to 3. The
  // end pointer is unchanged, so the other references are still stepped over.
  EXPECT_EQ(active(), std::vector<int>({0, 1, 2}));
}

TEST_F(ActiveAi, AVersionTwelveSaveHasNoHoldWord) {
  boot();
  place(0, 10.0f);
  update();
  const uint32_t save = g_base + kSave;
  const uint32_t end = invoke(fn(47), {save}, system);
  vz_wr32(g_base + kVersion, 12);
  // Set to 1 so that a load which wrongly read a hold word would show; with version 13 the saved 0
  // is read and clears it.
  vz_wr8(system + 0x51, 1);
  // Without the leading word the load begins at the sub-object's block.
  EXPECT_EQ(invoke(fn(48), {save + 4}, system), end);
  EXPECT_EQ(vz_rd8(system + 0x51), 1) << "the hold flag is not read";
  EXPECT_TRUE(active().empty()) << "held: nothing is activated";
  vz_wr32(g_base + kVersion, 13);
  EXPECT_EQ(invoke(fn(48), {save}, system), end);
  EXPECT_EQ(vz_rd8(system + 0x51), 0);
  EXPECT_EQ(active(), std::vector<int>({0}));
}

TEST_F(ActiveAi, PerceptionTellsTheFirstSeerAndEveryHearer) {
  boot();
  for (int i = 0; i < 6; ++i) {
    place(i, 10.0f + float(i));
    update();
  }
  const uint32_t object = animal_at(7);
  place(7, 0.0f);
  invoke(fn(40), {object, bits(100.0f)}, system);
  // Six animals are within range but only one entry is added: the search stops at the first that
  // sees the object.
  ASSERT_EQ(g_seen.influences.size(), 1u);
  EXPECT_EQ(g_seen.influences[0].first, brain_at(5) + 0x380) << "slot 6 is visited first";
  EXPECT_EQ(g_seen.game_calls[5], 0);
  const uint32_t at = g_base + 0x7E000;
  rec::put_float(at, 12.5f);
  invoke(fn(41), {at, bits(2.0f)}, system);
  // Animals 1 to 4 stand at 11 to 14, at most 1.5 from 12.5; animals 0 and 5, at 10 and 15, are
  // 2.5 away and hear nothing.
  EXPECT_EQ(g_seen.heard, std::vector<uint32_t>({brain_at(4), brain_at(3), brain_at(2), brain_at(1)}))
      << "the animals within 2 of 12.5, from slot 6 down";
}

TEST_F(ActiveAi, ThePerceptionTailAddsTheExtraSlotsOnlyInsideItsRoutine) {
  boot();
  for (int i = 0; i < 5; ++i) {
    place(i, 10.0f + float(i));
    update();
  }
  // The perceiving object sits at x = 10; the routine's squared range is 100.
  const uint32_t object = animal_at(7);
  rec::put_float(object + 0x20, 10.0f);
  const uint32_t list = g_base + 0x7C000;
  vz_wr32(object + 8, list);
  invoke(fn(55), {}, object);
  EXPECT_EQ(g_seen.influences.size(), 16u) << "slots 4 and 5, eight box references each";
  for (const auto &seen : g_seen.influences) EXPECT_EQ(seen.first, list);
  EXPECT_EQ(g_seen.influences[0].second, 0x903u);
  EXPECT_EQ(g_seen.influences[1].second, 0u) << "zero references too";
  g_seen.influences.clear();
  invoke(fn(56), {}, object);
  EXPECT_TRUE(g_seen.influences.empty()) << "reached from elsewhere, the game's tail alone";
  // Once through the routine and once directly: the replacement runs the game's tail in both
  // cases.
  EXPECT_EQ(g_seen.game_calls[12], 2);
}

TEST_F(ActiveAi, TheAnimalListCapsAtItsMaxAndSixtyFourNodes) {
  boot();
  place(0, 10.0f);
  update();
  active_ai_animal_t list[200];
  EXPECT_EQ(animals(list, 24), 8);
  EXPECT_EQ(list[0].x, 10.0f);
  EXPECT_EQ(list[0].engaged, 1u) << "active and within its deactivation distance";
  EXPECT_EQ(list[1].extra, 1.0f);
  EXPECT_EQ(list[1].engaged, 0u) << "inactive";
  // 80 more inactive nodes: the list stops at its max, the walk after 64 nodes.
  for (int i = 0; i < 80; ++i) list_inactive(animal_at(1));
  EXPECT_EQ(animals(list, 24), 24);
  EXPECT_EQ(animals(list, 40), 40);
  // One active animal plus 64 of the 87 inactive nodes; the bound on the walk stops it before the
  // list or the array ends.
  EXPECT_EQ(animals(list, 200), 1 + 64);
  // Without an AI system the answer is an empty list.
  vz_wr32(g_base + kSystemPointer, 0);
  EXPECT_EQ(animals(list, 24), 0);
}

TEST_F(ActiveAi, TheSummaryLineCountsTheUpdates) {
  active_ai_summary();
  EXPECT_EQ(lines_with("active AI:"), 0) << "nothing without an update";
  boot();
  place(0, 10.0f);
  update();
  update();
  active_ai_summary();
  EXPECT_EQ(
      lines_with("active AI: 2 system updates, active animals average 1.00, max 1 (limit 6); its time is "
                 "the AI row of the frame breakdown"),
      1);
}

}  // namespace
