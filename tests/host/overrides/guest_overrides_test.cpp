// Function overrides through a registry built here, and the stand-in edition's own registry.
#include "guest_overrides.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "lx_spine.h"

namespace {

int g_called = 0;
// Each instantiation stores a different number, so no two have the same machine code. The tests
// compare function pointers, and a linker that folds identical functions could otherwise give two
// of them one address.
template <int N>
void body() {
  g_called = N;
}
template <int N>
void replacement() {
  g_called = 1000 + N;
}

using Fn = lx_native_fn;
// Twenty bodies and twenty replacements, matched by index. A TestRegistry can therefore have at
// most 20 entries; the largest here has 18.
const Fn kBodies[] = {body<0>,  body<1>,  body<2>,  body<3>,  body<4>,  body<5>,  body<6>,
                      body<7>,  body<8>,  body<9>,  body<10>, body<11>, body<12>, body<13>,
                      body<14>, body<15>, body<16>, body<17>, body<18>, body<19>};
const Fn kReplacements[] = {replacement<0>,  replacement<1>,  replacement<2>,  replacement<3>,
                            replacement<4>,  replacement<5>,  replacement<6>,  replacement<7>,
                            replacement<8>,  replacement<9>,  replacement<10>, replacement<11>,
                            replacement<12>, replacement<13>, replacement<14>, replacement<15>,
                            replacement<16>, replacement<17>, replacement<18>, replacement<19>};
constexpr uint32_t kBase = 0x401000;

// A registry of n entries at kBase + 0x10 x i; optional where the mask has the bit.
struct TestRegistry {
  std::vector<Fn> slots;
  std::vector<override_entry_t> entries;
  override_registry_t registry{};
  // Both vectors get their full size before the loop takes addresses. The entries point into
  // slots, and the registry into entries, so neither vector may be resized afterwards, and a copy
  // of this object would still point into the original.
  TestRegistry(uint32_t n, uint32_t optional_mask) : slots(n), entries(n) {
    for (uint32_t i = 0; i < n; ++i) {
      slots[i] = kBodies[i];
      // A set mask bit marks the entry optional: with mask 0b0100, entry 2 gets 1 and the others
      // 0, which makes them required. The last value is the state, 0 for untouched.
      entries[i] = override_entry_t{kBase + 0x10 * i, 0, &slots[i], kBodies[i], (optional_mask >> i) & 1u, 0};
    }
    registry.entries = entries.data();
    registry.count = n;
  }
  // The registry must not stay bound once it is gone.
  ~TestRegistry() {
    // The reset writes the bodies back through the entries, so it has to run here, while the
    // vectors still exist, and before the registry is unbound.
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
  }
  uint32_t va(uint32_t i) const { return kBase + 0x10 * i; }
};

class Overrides : public ::testing::Test {
 protected:
  // This runs after the test body's own registry has been destroyed and unbound. It covers tests
  // that bind some other registry, and it drops the edition that one of them activates.
  void TearDown() override {
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    dvh_profile_reset();
  }
  lx_override_counts_t counts() {
    lx_override_counts_t c;
    lx_overrides_counts(&c);
    return c;
  }
};

TEST_F(Overrides, InstallReplacesTheSlotOnceAndResetPutsTheBodyBack) {
  TestRegistry t(4, 0b0100);
  lx_overrides_set_registry(&t.registry);
  ASSERT_EQ(guest_overrides_enable(), 1);
  Fn previous = nullptr;
  ASSERT_EQ(guest_override_install(t.va(1), kReplacements[1], &previous), 1);
  // The previous function is handed back through the third argument, so a replacement can still
  // reach the body it displaced.
  EXPECT_EQ(previous, kBodies[1]);
  EXPECT_EQ(t.slots[1], kReplacements[1]);
  EXPECT_EQ(guest_override_lifted(t.va(1)), kBodies[1]);
  EXPECT_EQ(lx_overrides_state(t.va(1)), uint32_t(OVERRIDE_REPLACED));

  // The same address again: refused as already replaced, the first replacement stays.
  Fn again = nullptr;
  EXPECT_EQ(guest_override_install(t.va(1), kReplacements[2], &again), 0);
  EXPECT_EQ(t.slots[1], kReplacements[1]);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(t.registry.refusals[0].reason, uint32_t(OVERRIDE_ALREADY));
  EXPECT_STREQ(override_refusal_text(t.registry.refusals[0].reason), "already replaced");
  EXPECT_EQ(lx_overrides_state(t.va(1)), uint32_t(OVERRIDE_REPLACED));

  ASSERT_EQ(guest_override_install(t.va(2), kReplacements[2], &previous), 1);
  // Entries 1 (required) and 2 (optional) are now installed, and 0 and 3 are untouched. The
  // refused second attempt on entry 1 adds a refusal but leaves its state as replaced, so it is
  // counted as installed all the same.
  lx_override_counts_t c = counts();
  EXPECT_EQ(c.entries, 4u);
  EXPECT_EQ(c.installed, 2u);
  EXPECT_EQ(c.required_installed, 1u);
  EXPECT_EQ(c.optional_installed, 1u);
  EXPECT_EQ(c.untouched, 2u);
  EXPECT_EQ(c.refusals, 1u);
  EXPECT_EQ(c.required_refusals, 1u) << "the refused second install was of a required entry";

  // The reset undoes everything at once: slots, entry states, the enabled flag and the refusal
  // list. It also detaches the active registry, which is why the state query below answers
  // 0xFFFFFFFF and the counts fall to 0.
  lx_overrides_reset();
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.slots[i], kBodies[i]) << i;
    EXPECT_EQ(t.entries[i].state, 0u) << i;
  }
  EXPECT_EQ(t.registry.enabled, 0u);
  EXPECT_EQ(t.registry.refusal_count, 0u);
  EXPECT_EQ(lx_overrides_state(t.va(1)), 0xFFFFFFFFu) << "no active registry after the reset";
  c = counts();
  EXPECT_EQ(c.entries, 0u);
}

TEST_F(Overrides, RefusalsCarryTheirReasonAndState) {
  TestRegistry t(4, 0);
  lx_overrides_set_registry(&t.registry);
  Fn previous = nullptr;
  // Before enabling nothing is active: the refusal goes to the empty registry.
  EXPECT_EQ(guest_override_install(t.va(0), kReplacements[0], &previous), 0);
  EXPECT_EQ(t.slots[0], kBodies[0]);
  ASSERT_EQ(guest_overrides_enable(), 1);
  t.registry.enabled = 0;  // an active registry that is not verified
  EXPECT_EQ(guest_override_install(t.va(0), kReplacements[0], &previous), 0);
  t.registry.enabled = 1;
  EXPECT_EQ(guest_override_install(t.va(1), nullptr, &previous), 0);
  // Installing a function's own body over itself is refused with the same reason as a null
  // replacement. The next call shows that the place for the previous function is mandatory too.
  EXPECT_EQ(guest_override_install(t.va(2), kBodies[2], &previous), 0);
  EXPECT_EQ(guest_override_install(t.va(3), kReplacements[3], nullptr), 0);
  // The last entry is at 0x401030, so this address matches none.
  EXPECT_EQ(guest_override_install(0x500000, kReplacements[3], &previous), 0);
  struct Want {
    uint32_t va, reason, required;
  };
  // Reason 1 is a registry that is not enabled, 2 an unusable argument, 0 an address with no
  // entry. The unlisted address counts as required because no entry says otherwise. The attempt
  // made before enabling is absent, so the list starts with the second try on entry 0.
  const Want want[] = {{t.va(0), 1, 1}, {t.va(1), 2, 1}, {t.va(2), 2, 1}, {t.va(3), 2, 1}, {0x500000, 0, 1}};
  ASSERT_EQ(t.registry.refusal_count, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t.registry.refusals[i].va, want[i].va) << i;
    EXPECT_EQ(t.registry.refusals[i].reason, want[i].reason) << i;
    EXPECT_EQ(t.registry.refusals[i].required, want[i].required) << i;
  }
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(t.entries[i].state, uint32_t(OVERRIDE_REFUSED)) << i;
  // Four, not five: this counts refused entries, and the unlisted address has none.
  EXPECT_EQ(counts().required_refused, 4u);
  EXPECT_EQ(guest_overrides_check(), 0);

  // A slot that no longer holds the body is refused as replaced and keeps what it holds.
  lx_overrides_reset();
  // Enabling works again without binding anew, so a reset keeps the bound registry. It also needs
  // the entry states back at 0, since a registry with a refused entry doesn't validate.
  ASSERT_EQ(guest_overrides_enable(), 1);
  // The slot is changed after enabling on purpose: enabling itself rejects a slot that doesn't
  // hold its body.
  t.slots[2] = kReplacements[9];
  EXPECT_EQ(guest_override_install(t.va(2), kReplacements[2], &previous), 0);
  EXPECT_EQ(t.registry.refusals[0].reason, uint32_t(OVERRIDE_ALREADY));
  EXPECT_EQ(t.slots[2], kReplacements[9]);
}

TEST_F(Overrides, AnUnlistedAddressFailsTheCheck) {
  // Both entries are optional, so neither could fail the check by being refused. What turns it
  // from 1 to 0 below is the unlisted address alone.
  TestRegistry t(2, 0b11);
  lx_overrides_set_registry(&t.registry);
  ASSERT_EQ(guest_overrides_enable(), 1);
  Fn previous = nullptr;
  EXPECT_EQ(guest_override_install(t.va(0), kReplacements[0], &previous), 1);
  EXPECT_EQ(guest_overrides_check(), 1);
  EXPECT_EQ(guest_override_install(0x401008, kReplacements[1], &previous), 0) << "between two entries";
  EXPECT_EQ(t.registry.refusals[0].reason, uint32_t(OVERRIDE_NO_ENTRY));
  EXPECT_EQ(t.registry.refusals[0].required, 1u);
  EXPECT_EQ(guest_overrides_check(), 0);
}

// Refusals past the 16 recorded ones are judged by their own entry, not counted as required.
TEST_F(Overrides, RefusalsPastTheSixteenthKeepTheirOwnWeight) {
  struct Case {
    uint32_t optional_mask;
    uint32_t required_refusals;
  };
  // The mask 0xFFFFF covers all 18 entries. Clearing bit 17 makes the eighteenth refusal the
  // required one, beyond the recorded 16; clearing bit 0 puts it among the recorded ones; mask 0
  // makes all 18 required. The expected counts are 0, 1, 1 and 18.
  const Case cases[] = {{0xFFFFF, 0}, {0xFFFFF & ~(1u << 17), 1}, {0xFFFFF & ~1u, 1}, {0, 18}};
  for (const Case &c : cases) {
    TestRegistry t(18, c.optional_mask);
    lx_overrides_set_registry(&t.registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    Fn previous = nullptr;
    // A null replacement is a simple way to get exactly one refusal from each entry, in address
    // order.
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(guest_override_install(t.va(i), nullptr, &previous), 0);
    const lx_override_counts_t got = counts();
    EXPECT_EQ(got.refusals, 18u) << std::hex << c.optional_mask;
    EXPECT_EQ(got.required_refusals, c.required_refusals) << std::hex << c.optional_mask;
    EXPECT_EQ(guest_overrides_check(), c.required_refusals == 0 ? 1 : 0) << std::hex << c.optional_mask;
    lx_overrides_reset();
  }
}

TEST_F(Overrides, EnableRefusesAnUnsortedOrChangedRegistry) {
  struct Case {
    const char *what;
    void (*spoil)(TestRegistry &);
  };
  // Each case breaks one rule on an otherwise valid registry of three: addresses strictly
  // ascending, a slot present, that slot holding its body, and a state of 0. An equal address is
  // as bad as a descending one, because the lookup relies on the order.
  const Case cases[] = {
      {"repeated address", [](TestRegistry &t) { t.entries[2].va = t.entries[1].va; }},
      {"descending address", [](TestRegistry &t) { t.entries[2].va = t.entries[0].va - 1; }},
      {"slot without its body", [](TestRegistry &t) { t.slots[1] = kBodies[5]; }},
      {"no slot", [](TestRegistry &t) { t.entries[0].slot = nullptr; }},
      {"state not untouched", [](TestRegistry &t) { t.entries[0].state = OVERRIDE_REFUSED; }},
  };
  for (const Case &c : cases) {
    TestRegistry t(3, 0);
    c.spoil(t);
    EXPECT_EQ(override_registry_valid(&t.registry), 0) << c.what;
    lx_overrides_set_registry(&t.registry);
    EXPECT_EQ(guest_overrides_enable(), 0) << c.what;
    EXPECT_EQ(t.registry.enabled, 0u) << c.what;
    lx_overrides_set_registry(nullptr);
    lx_overrides_reset();
  }
  // No entries means nothing to violate, so an empty registry is valid.
  override_registry_t empty{};
  EXPECT_EQ(override_registry_valid(&empty), 1);
}

TEST_F(Overrides, NoBoundRegistryOrAnotherEditionsIsRefused) {
  lx_overrides_set_registry(nullptr);
  EXPECT_EQ(guest_overrides_enable(), 0);
  TestRegistry t(1, 0);
  // The second argument ties the registry to an edition. The registry itself is sound, so the
  // refusal comes from the edition not matching.
  lx_overrides_set_lift_registry(&t.registry, 2);  // edition 2 is not the active one
  EXPECT_EQ(guest_overrides_enable(), 0);
  // Without an active registry the check passes with nothing required.
  EXPECT_EQ(guest_overrides_check(), 1);
  EXPECT_EQ(counts().entries, 0u);
}

TEST_F(Overrides, FindIsExactOverTheSortedEntries) {
  TestRegistry t(7, 0);
  for (uint32_t i = 0; i < 7; ++i)
    EXPECT_EQ(override_registry_find(&t.registry, t.va(i)), &t.entries[i]) << i;
  // The misses lie just below the first entry, one byte past the start of the last, and inside the
  // gap after entry 3. None may round to a neighbour: an override would then replace the wrong
  // function.
  EXPECT_EQ(override_registry_find(&t.registry, kBase - 1), nullptr);
  EXPECT_EQ(override_registry_find(&t.registry, t.va(6) + 1), nullptr);
  EXPECT_EQ(override_registry_find(&t.registry, t.va(3) + 4), nullptr);
  EXPECT_EQ(override_registry_find(nullptr, kBase), nullptr);
}

// The stand-in edition is linked in as edition 0 with a registry of forty-eight entries.
TEST_F(Overrides, TheLinkedEditionsRegistryAndCounts) {
  // the window centring, the loading screen's three, the caption function, the TEXT action, the
  // partition's child insertion, the Direct3D hooks' nine, the game fixes' ten, the three the
  // boot requires, the AI system's thirteen and the custom level's world and action functions' six
  EXPECT_EQ(lx_lift_override_count(0), 50u);
  EXPECT_EQ(lx_lift116_override_count(), 50u);
  EXPECT_EQ(lx_lift_hook_count(0), 15u) << "the fixes scenario's collision, jump, turn and reach hooks";
  // Indexes outside the known editions, a negative one included, count as 0 instead of being an
  // error.
  for (int32_t index : {3, -1}) {
    EXPECT_EQ(lx_lift_override_count(index), 0u) << index;
    EXPECT_EQ(lx_lift_hook_count(index), 0u) << index;
  }
  // Registering binds the edition's registry but doesn't activate the edition. Enabling needs
  // both, so it fails here and succeeds after dvh_profile_activate.
  lx_lift_register_overrides(0);
  EXPECT_EQ(guest_overrides_enable(), 0) << "edition 0 is not active yet";
  char message[256];
  ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
  EXPECT_EQ(guest_overrides_enable(), 1);
  EXPECT_EQ(counts().entries, 50u);
  // An unknown index clears the binding rather than leaving edition 0's registry in place. The
  // reset then drops the active one, so nothing is left to enable.
  lx_lift_register_overrides(7);
  lx_overrides_reset();
  EXPECT_EQ(guest_overrides_enable(), 0) << "index 7 binds no registry";
}

// Editions 1 and 2 as a generator would describe them: their hook counts are their own.
override_entry_t g_es_entries[4];
override_registry_t g_es_registry = {g_es_entries, 4, 0, 0, {}};

// The hook count is read from the descriptor, while the override count follows the linked
// registry. The descriptor of edition 2 carries 78 beside a null registry pointer, and its
// override count is still 0.
TEST(LiftCounts, EveryEditionAnswersItsOwnDescriptor) {
  EXPECT_EQ(lx_lift_hook_count(1), 10u);
  EXPECT_EQ(lx_lift_hook_count(2), 2u);
  EXPECT_EQ(lx_lift_override_count(1), 4u) << "the registry's entries";
  EXPECT_EQ(lx_lift_override_count(2), 0u) << "no registry linked for edition 2";
  EXPECT_EQ(lx_lift_hook_count(3), 0u);
}

}  // namespace

// These definitions stand outside the unnamed namespace and are extern "C", which gives the const
// objects external linkage under unmangled names, so other translation units can refer to them.
extern "C" const lx_lift_gen_t lift_es117_gen = {LX_CONTRACT_SCHEMA,
                                                 sizeof(lx_lift_gen_t),
                                                 nullptr,
                                                 nullptr,
                                                 0,
                                                 nullptr,
                                                 0,
                                                 &g_es_registry,
                                                 4,
                                                 10,
                                                 nullptr,
                                                 0};
extern "C" const lx_lift_gen_t lift_ptbr117_gen = {
    LX_CONTRACT_SCHEMA, sizeof(lx_lift_gen_t), nullptr, nullptr, 0, nullptr, 0, nullptr, 78, 2, nullptr, 0};
