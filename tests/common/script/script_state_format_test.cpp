/*
 * Pins the byte format of saved script state and the reasons for which DecodeState refuses it.
 * Expected bytes are written as hex text, which Hex turns into bytes; Reason decodes them and
 * gives the refusal or "accepted". The tests cover encoding, a round trip of the value kinds, the
 * older version 1, malformed input and the size limits. Numbers are little-endian, so 01100000
 * reads as 0x1001, or 4097.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dvh_script_state.h"

using namespace dvh::script;

namespace {

using Bytes = std::vector<uint8_t>;

// Spaces may stand between bytes but not inside one, since two characters are taken at a time. A
// single character left at the end is dropped.
Bytes Hex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The list starts with one entry so that the check below can see a refusal empty it.
std::string Reason(const Bytes &bytes) {
  std::vector<Entry> entries(1);
  std::string reason;
  if (DecodeState(bytes.data(), bytes.size(), entries, reason)) return "accepted";
  EXPECT_TRUE(entries.empty());
  return reason;
}

// The version, then the number of entries, 1 in both headers.
const char kHeader2[] = "02000000 01000000";
const char kHeader1[] = "01000000 01000000";
// The level entry Score with the slot n = 7, after the header (version 2 has the stepping byte).
const char kScore[] = "01 02 05000000 53636F7265 00000000 00 01000000 01000000 6E 01 0700000000000000";

// The same entry that kScore spells out in bytes; the two must be changed together.
Entry Score() {
  Entry entry;
  entry.role = kRoleSaved;
  entry.kind = kLevel;
  entry.name = "Score";
  Slot slot;
  slot.name = "n";
  slot.value.kind = 1;
  slot.value.integer = 7;
  entry.slots.push_back(slot);
  return entry;
}

// An empty state is still 8 bytes long, the version and a count of 0.
TEST(ScriptStateFormat, EncodesTheKnownBytes) {
  EXPECT_EQ(EncodeState({}), Hex("02000000 00000000"));
  EXPECT_EQ(EncodeState({Score()}), Hex(std::string(kHeader2) + kScore));
}

TEST(ScriptStateFormat, EveryKindRoundTrips) {
  Entry entry;
  entry.role = kRoleLevelStart;
  entry.kind = kInstance;
  entry.name = "Door";
  entry.object = "door_1";
  entry.stepping = true;
  auto add = [&entry](const char *name, Value value) { entry.slots.push_back({name, value}); };
  Value v;
  add("null", v);
  v = {};
  // The smallest 64-bit integer is written as a subtraction because its positive half does not fit
  // the type as a literal.
  v.kind = 1, v.integer = -0x7FFFFFFFFFFFFFFF - 1;
  add("int", v);
  v = {};
  v.kind = 2, v.real[0] = -1.5f;
  add("float", v);
  v = {};
  v.kind = 3, v.boolean = true;
  add("bool", v);
  v = {};
  // The explicit length keeps the zero byte in the middle, which a plain C string would end at.
  v.kind = 4, v.bytes = std::string("a\0b", 3);
  add("string", v);
  v = {};
  v.kind = 5, v.bytes = std::string(300, '\xFF');
  add("blob", v);
  v = {};
  v.kind = 7, v.real[0] = 1, v.real[1] = 2, v.real[2] = 3;
  add("vector", v);
  v = {};
  v.kind = 8, v.real[0] = 1, v.real[1] = 0.5f, v.real[2] = 0.25f, v.real[3] = -1;
  add("rotate", v);
  v = {};
  v.kind = 9, v.handle = 0xDEADBEEF, v.integer = 0xDEADBEEF;
  add("object", v);
  Value array;
  array.kind = 6;
  // Stops after null, int, float, bool and string. Blobs and nested arrays are refused as array
  // items, as the refusal cases show.
  for (size_t i = 0; i < 5; ++i) array.items.push_back(entry.slots[i].value);
  add("array", array);

  // Score goes first, so the second entry decodes properly only if the first was read to its exact
  // end.
  const Bytes bytes = EncodeState({Score(), entry});
  std::vector<Entry> back;
  std::string reason;
  ASSERT_TRUE(DecodeState(bytes.data(), bytes.size(), back, reason)) << reason;
  ASSERT_EQ(back.size(), 2u);
  // Encoding the result again compares every stored field at once, including the ones not checked
  // singly below.
  EXPECT_EQ(EncodeState(back), bytes);
  const Entry &door = back[1];
  EXPECT_EQ(door.role, kRoleLevelStart);
  EXPECT_EQ(door.kind, kInstance);
  EXPECT_EQ(door.object, "door_1");
  EXPECT_TRUE(door.stepping);
  ASSERT_EQ(door.slots.size(), 10u);
  EXPECT_EQ(door.slots[1].value.integer, -0x7FFFFFFFFFFFFFFF - 1);
  EXPECT_EQ(door.slots[4].value.bytes, std::string("a\0b", 3));
  EXPECT_EQ(door.slots[8].value.handle, 0xDEADBEEFu);
  EXPECT_EQ(door.slots[8].value.integer, 0xDEADBEEF);
  EXPECT_EQ(door.slots[9].value.items.size(), 5u);
}

TEST(ScriptStateFormat, VersionOneIsRead) {
  std::string v1 = kScore;
  // Finds the empty object name followed by the stepping byte, skips its 8 digits and a space, and
  // cuts the 3 characters "00 ".
  v1.replace(v1.find("00000000 00 ") + 9, 3, "");  // no stepping byte
  const Bytes bytes = Hex(std::string(kHeader1) + v1);
  std::vector<Entry> entries;
  std::string reason;
  ASSERT_TRUE(DecodeState(bytes.data(), bytes.size(), entries, reason)) << reason;
  ASSERT_EQ(entries.size(), 1u);
  // The encoder writes version 2 whatever was read, so equal bytes mean equal entries.
  EXPECT_EQ(EncodeState(entries), EncodeState({Score()}));
  EXPECT_FALSE(entries[0].stepping);
  // Version 1 knows no vectors.
  EXPECT_EQ(Reason(Hex(std::string(kHeader1) +
                       "01 02 01000000 53 00000000 01000000 01000000 6E 07 000000000000000000000000")),
            "a slot is truncated or malformed");
}

TEST(ScriptStateFormat, RefusalReasons) {
  // One entry S with one slot n, cut just before the value, so each case adds a kind byte and its
  // data.
  const std::string entry_start = "01 02 01000000 53 00000000 00 01000000 01000000 6E ";
  const std::string h2 = kHeader2;
  // A count can be refused before its items are read: 2 scripts with one byte left names the
  // count, not a truncation. Likewise 02 is no boolean while 01 is.
  const struct {
    std::string hex, reason;
  } cases[] = {
      {"", "it is truncated"},
      {"020000", "it is truncated"},
      {"02000000 0000", "it is truncated"},
      {"03000000 00000000", "its version 3 is not known"},
      {"00000000 00000000", "its version 0 is not known"},
      {"02000000 01100000", "it counts 4097 scripts"},
      {"02000000 02000000 00", "it counts 2 scripts"},
      {"02000000 00000000 00", "1 bytes follow its last entry"},
      {h2 + "01 02 01000000", "it is truncated"},
      {h2 + "01 02 01000000 53 00000000", "it is truncated"},
      {h2 + "03 02 01000000 53 00000000 00 00000000", "an entry is malformed"},
      {h2 + "01 02 00000000 00000000 00 00000000", "an entry is malformed"},
      {h2 + "01 02 01000000 53 00000000 00 01000100", "an entry counts 65537 slots"},
      {h2 + "01 02 01000000 53 00000000 00 02000000 00", "an entry counts 2 slots"},
      {h2 + entry_start + "03 02", "a slot is truncated or malformed"},
      {h2 + entry_start + "03 01", "accepted"},
      {h2 + entry_start + "0A", "a slot is truncated or malformed"},
      {h2 + entry_start + "01 0700", "a slot is truncated or malformed"},
      {h2 + entry_start + "06 01000000 06 00000000", "a slot is truncated or malformed"},
      {h2 + entry_start + "06 01000000 05 00000000", "a slot is truncated or malformed"},
      {h2 + entry_start + "06 01000000 04 01000000 41", "accepted"},
      {h2 + entry_start + "06 01000100", "a slot is truncated or malformed"},
      {h2 + entry_start + "05 01000400", "a slot is truncated or malformed"},
      {h2 + entry_start + "04 05000000 41", "a slot is truncated or malformed"},
      {h2 + "01 02 01000000 53 00000000 07 00000000", "accepted"},  // any stepping byte, bit 0 counts
  };
  for (const auto &c : cases) EXPECT_EQ(Reason(Hex(c.hex)), c.reason) << c.hex;
}

// A name may have 1024 bytes. The encoder writes a longer one without complaint and the decoder
// refuses it, with a different reason for an entry's name than for a slot's.
TEST(ScriptStateFormat, NameLimits) {
  Entry entry = Score();
  entry.name.assign(1024, 'N');
  Bytes bytes = EncodeState({entry});
  EXPECT_EQ(Reason(bytes), "accepted");
  entry.name.assign(1025, 'N');
  EXPECT_EQ(Reason(EncodeState({entry})), "it is truncated");
  entry = Score();
  entry.slots[0].name.assign(1025, 's');
  EXPECT_EQ(Reason(EncodeState({entry})), "a slot is truncated or malformed");
}

TEST(ScriptStateFormat, SizeAndValueCountLimits) {
  // The size is checked before the content: read as a header, these zeros would give version 0 as
  // the reason.
  const Bytes huge(kMaxStateBytes + 1, 0);
  EXPECT_EQ(Reason(huge), "it is larger than 16777216 bytes");

  // One-byte values beyond what a script heap holds, spread over arrays of nulls.
  Entry entry;
  entry.name = "Many";
  Value array;
  array.kind = 6;
  array.items.resize(kMaxArray);
  // An array counts as one value besides its 65,536 items. Fifteen make 983,055, under the limit
  // of 1,048,576; the sixteenth brings 1,048,592, which is 16 too many.
  for (int i = 0; i < 15; ++i) entry.slots.push_back({"a" + std::to_string(i), array});
  Bytes bytes = EncodeState({entry});
  // Keeps the byte limit out of the way, so that the refusal below is due to the number of values.
  ASSERT_LE(bytes.size(), kMaxStateBytes);
  EXPECT_EQ(Reason(bytes), "accepted");  // 15 x 65,537 values
  entry.slots.push_back({"last", array});
  bytes = EncodeState({entry});
  EXPECT_EQ(Reason(bytes), "it holds more than 1048576 values");
}

}  // namespace
