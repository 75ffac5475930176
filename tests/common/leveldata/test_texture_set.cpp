/*
 * Checks the texture set reader and the texture list built from a world and a set together. Bytes
 * come from hex typed here or from fixtures; a set is opened from them, then counted, searched by
 * 64-bit key or asked for its fault, and a world opened beside it tells which textures it uses.
 * The two repairs write into copies of the input, which are opened again to see the effect. The
 * last test makes allocations fail in turn.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "dvh_alloc.h"
#include "dvh_groff.h"
#include "dvh_groff_internal.h"
#include "dvh_texture_set.h"
#include "leveldata_fixtures.h"

namespace {

// One deleter type serves both handles by overload. unique_ptr calls it only for a non-null
// pointer, so a refused open closes nothing.
struct Closer {
  void operator()(dvh_groff *w) const { dvh_groff_close(w); }
  void operator()(dvh_texture_set *s) const { dvh_texture_set_close(s); }
};
using World = std::unique_ptr<dvh_groff, Closer>;
using Set = std::unique_ptr<dvh_texture_set, Closer>;

World open_world(const Bytes &bytes, const char *name) {
  return World(dvh_groff_open(name, bytes.data(), bytes.size(), nullptr, 0));
}
Set open_set(const Bytes &bytes) {
  return Set(dvh_texture_set_open(bytes.data(), bytes.size()));
}

// Typed by hand: one 256x256 texture of 8 bits at pool offset 0, key 0x1_12345678.
const char *k_hand_set = R"(
  00 00 00 00 00 00 00 00  20 00 00 00  01 00 00 00   # -, entries at 32, 1 entry
  00 00 00 00  02 00 00 00  00 00 00 00  00 00 00 00   # -, 2 palettes, pool size 0, -
  38 00 00 00  00 00 00 00  00 01 00 00  00 01 00 00   # entry size 56, offset 0, 256 wide, 256 high
  00 01 00 00  08 00 00 00  00 00 00 00  00 00 00 00   # row distance 256, 8 bits, own picture, -
  00 00 00 00  00 00 00 00  01 00 00 00  00 00 00 00   # plain, -, palette 1, -
  78 56 34 12  01 00 00 00                             # key
)";

TEST(TextureSet, HandFixtureAndRefusals) {
  Bytes hand = from_hex(k_hand_set);
  ASSERT_EQ(hand.size(), 88u);
  Set set = open_set(hand);
  ASSERT_TRUE(set);
  EXPECT_EQ(dvh_texture_set_count(set.get()), 1u);
  EXPECT_EQ(dvh_texture_set_bytes(set.get()), 65536u);
  EXPECT_NE(dvh::groff::set_find(set.get(), 0x112345678ull), nullptr);
  // The high half of the key counts: 0x12345678 alone must not match the entry under 0x1_12345678.
  EXPECT_EQ(dvh::groff::set_find(set.get(), 0x12345678ull), nullptr);
  dvh_groff_fault_t fault;
  // A marker that must survive: with no fault to report, the call returns 0 and leaves the struct
  // alone.
  fault.code = "untouched";
  EXPECT_FALSE(dvh_texture_set_fault(set.get(), &fault));
  EXPECT_STREQ(fault.code, "untouched");

  EXPECT_FALSE(open_set(Bytes(hand.begin(), hand.begin() + 31)));
  EXPECT_FALSE(open_set(Bytes(hand.begin(), hand.end() - 1))) << "the entry does not fit";
  EXPECT_FALSE(open_set(read_file(fixture_path("set_short-130.pid"))));
  EXPECT_FALSE(open_set(read_file(fixture_path("set_entry48-130.pid"))));
  Bytes past = hand;
  // Bytes 8 to 11 hold where the entries start; 89 lies beyond the 88 bytes there are.
  put32(past, 8, 89);
  EXPECT_FALSE(open_set(past));
  EXPECT_EQ(dvh_texture_set_count(nullptr), 0u);
}

TEST(TextureSet, Faults) {
  struct {
    // A null code marks a set that must open and show no fault; its value and limit are not looked
    // at.
    const char *file, *code;
    uint32_t value, limit;
  } cases[] = {
      {"set_pool_at-130.pid", nullptr, 0, 0},
      {"set_pool_past-130.pid", "TEXTURE_POOL_EXCEEDS_LIMIT", 0xE000001, 0xE000000},
      {"set_palette_past-130.pid", "INVALID_PALETTE_INDEX", 5, 5},
      {"set_palette_none-130.pid", nullptr, 0, 0},
      {"set_extent_past-130.pid", "TEXTURE_POOL_EXCEEDS_LIMIT", 0xE000000 - 65535 + 65536, 0xE000000},
  };
  // In the last case the texture starts at 0xE000000 - 65535 and takes 65536 bytes, so it ends at
  // 0xE000001, one past the limit.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Bytes bytes = read_file(fixture_path(c.file));
    Set set = open_set(bytes);
    ASSERT_TRUE(set);
    dvh_groff_fault_t fault{};
    int found = dvh_texture_set_fault(set.get(), &fault);
    EXPECT_EQ(found, c.code ? 1 : 0);
    if (!c.code) continue;
    EXPECT_STREQ(fault.code, c.code);
    EXPECT_EQ(fault.value, c.value);
    EXPECT_EQ(fault.limit, c.limit);
    EXPECT_STREQ(fault.subject, "");
  }
}

// The result points into the list's own array, so it must not be used after
// dvh_groff_textures_free. A name that is not listed gives null.
const dvh_groff_texture *item(const dvh_groff_texture_list &list, const std::string &name) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (name == list.items[i].name) return &list.items[i];
  return nullptr;
}

TEST(WorldTextures, SortedListWithUsersAndTheSet) {
  FixtureLine f = fixture_lines("texture_list").at(0);
  Bytes world_bytes = read_file(fixture_path(f.file)), set_bytes = read_file(fixture_path(f["set"]));
  World w = open_world(world_bytes, "base.grf");
  Set set = open_set(set_bytes);
  ASSERT_TRUE(w && set);
  dvh_groff_texture_list list;
  ASSERT_TRUE(dvh_groff_textures(w.get(), set.get(), &list));
  ASSERT_EQ(list.count, uint32_t(f.number("count")));
  // The order ignores case: by plain byte values Wood would come before metal, since W is 0x57 and
  // m is 0x6D. The array has five names, so the fixture's count must not go above five.
  const char *order[] = {"Map\\base\\water1", "Map\\base\\water2", "metal", "rock", "Wood\\Crate01.tga"};
  for (uint32_t i = 0; i < list.count; ++i) EXPECT_STREQ(list.items[i].name, order[i]);
  const dvh_groff_texture *crate = item(list, "Wood\\Crate01.tga"), *metal = item(list, "metal");
  const dvh_groff_texture *rock = item(list, "rock"), *water1 = item(list, "Map\\base\\water1");
  ASSERT_TRUE(crate && metal && rock && water1);
  EXPECT_EQ(crate->in_set + crate->has_picture + crate->used, 3u);
  EXPECT_EQ(crate->odd_size, 0u);
  EXPECT_STREQ(crate->user, "Crate-01") << "the first object using it";
  EXPECT_EQ(crate->bumped, 1u) << "its object has a bump-mapped surface";
  EXPECT_EQ(metal->odd_size, 1u) << "100 pixels wide";
  EXPECT_EQ(metal->has_picture, 1u) << "a further picture under high key 1";
  EXPECT_STREQ(metal->bump, "metal_b");
  EXPECT_EQ(rock->in_set, 0u);
  EXPECT_EQ(rock->bumped, 0u);
  EXPECT_STREQ(rock->user, "Rock");
  EXPECT_EQ(water1->hash, std::stoul(f["water1"], nullptr, 16));
  EXPECT_EQ(water1->in_set, 1u);
  EXPECT_STREQ(water1->user, "Rock");
  EXPECT_EQ(item(list, "Map\\base\\water4"), nullptr) << "the walk stops at the missing Anim02";
  dvh_groff_textures_free(&list);
  EXPECT_EQ(list.items, nullptr);

  ASSERT_TRUE(dvh_groff_textures(w.get(), nullptr, &list));
  EXPECT_EQ(list.count, 5u);
  for (uint32_t i = 0; i < list.count; ++i) EXPECT_EQ(list.items[i].in_set, 0u);
  dvh_groff_textures_free(&list);
}

TEST(WorldTextures, CurvedKeysAndBothRepairs) {
  FixtureLine f = fixture_lines("curved").at(0);
  Bytes world_bytes = read_file(fixture_path(f.file)), set_bytes = read_file(fixture_path(f["set"]));
  {
    World w = open_world(world_bytes, "curved.grf");
    Set set = open_set(set_bytes);
    ASSERT_TRUE(w && set);
    dvh_groff_texture_list list;
    ASSERT_TRUE(dvh_groff_textures(w.get(), set.get(), &list));
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.curved, uint32_t(f.number("curved")));
    EXPECT_EQ(list.curved_missing, uint32_t(f.number("missing")))
        << "the engine's key of the first polygon is in the set";
    EXPECT_EQ(list.items[0].has_picture, 0u);
    dvh_groff_textures_free(&list);

    // Without a picture of its own the texture is hidden, not lit flat.
    Bytes world_copy = world_bytes;
    EXPECT_EQ(dvh_groff_flatten_curved(w.get(), set.get(), world_copy.data()), 0u);
    // Starts at 99 so that the 1 below must have come from the call.
    uint32_t hidden = 99;
    Bytes set_copy = set_bytes;
    ASSERT_TRUE(dvh_groff_hide_unusable(w.get(), set.get(), set_copy.data(), &hidden));
    EXPECT_EQ(hidden, 1u);
    Set after = open_set(set_copy);
    uint32_t bark = dvh::groff::texture_hash("bark", "bark_n", 1.0f);
    // Hiding keeps the entry but changes its key: the low half is still the hash, the high half
    // becomes 0xFFFFFFFF, so the plain lookup misses it.
    EXPECT_EQ(dvh::groff::set_find(after.get(), bark), nullptr);
    EXPECT_NE(dvh::groff::set_find(after.get(), bark | 0xFFFFFFFF00000000ull), nullptr);
  }
  // With a picture of its own (offset 24 of its entry not 0xFFFFFFFF) the missing one is lit flat.
  Bytes own = set_bytes;
  // Byte 12 holds the entry count, entries of 56 bytes start at 32, and the key's low half is at
  // 48 within each: for entry 0 the hash is read at byte 80 and the 0 written at byte 56.
  for (uint32_t e = 0; e < get32(own, 12); ++e)
    if (get32(own, 32 + 56 * e + 48) == dvh::groff::texture_hash("bark", "bark_n", 1.0f))
      put32(own, 32 + 56 * e + 24, 0);
  World w = open_world(world_bytes, "curved.grf");
  Set set = open_set(own);
  // The repair writes into this copy, not the bytes w was opened from, so the change is checked by
  // opening the copy as a world of its own.
  Bytes world_copy = world_bytes;
  EXPECT_EQ(dvh_groff_flatten_curved(w.get(), set.get(), world_copy.data()), 1u);
  World flat = open_world(world_copy, "curved.grf");
  dvh_groff_texture_list list;
  ASSERT_TRUE(dvh_groff_textures(flat.get(), set.get(), &list));
  EXPECT_EQ(list.curved, 1u);
  EXPECT_EQ(list.curved_missing, 0u);
  dvh_groff_textures_free(&list);
}

TEST(WorldTextures, EveryAllocationFailureRefuses) {
  Bytes world_bytes = read_file(fixture_path("base.grf")),
        set_bytes = read_file(fixture_path("base-130.pid"));
  World w = open_world(world_bytes, "base.grf");
  ASSERT_TRUE(w);
  int n = 1;
  // n picks the allocation that fails and rises until opening, borrowing and listing all succeed.
  // A first success at 7 or later means at least six failures were refused. The world is opened
  // before the loop, outside the count.
  for (;; ++n) {
    dvh_alloc_fail_at(n);
    Set set = open_set(set_bytes);
    int borrowed = set ? dvh_texture_set_borrow(set.get(), w.get()) : 0;
    if (set && !borrowed) {
      EXPECT_EQ(set->curved_flag, 0u);
    }
    dvh_groff_texture_list list;
    int listed = borrowed ? dvh_groff_textures(w.get(), set.get(), &list) : 0;
    // Switched off before the checks, so that neither they nor a later open meet a failing
    // allocation.
    dvh_alloc_fail_at(0);
    if (listed) {
      EXPECT_EQ(list.count, 5u);
      dvh_groff_textures_free(&list);
      break;
    }
    // Without a successful borrow the listing was not called and the list is uninitialised, so it
    // must not be read.
    if (borrowed) {
      EXPECT_EQ(list.count, 0u);
      EXPECT_EQ(list.items, nullptr);
    }
    ASSERT_LT(n, 50);
  }
  EXPECT_GE(n, 7);
  Set set = open_set(set_bytes);
  ASSERT_TRUE(dvh_texture_set_borrow(set.get(), nullptr));
  EXPECT_EQ(set->curved_flag, 1u);
  EXPECT_EQ(set->curved.mask, 15u);
}

}  // namespace
