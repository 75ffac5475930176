// The Official 1.1 corrections over generated sectioned files with rows of the tests' own (the
// known corrections, the digests of the generated files), and the partition insertion's flag.
#include "patch117.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "dvh_hash.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_fn.h"
#include "guest_overrides.h"
#include "lx_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes one word in the host's byte order, growing the buffer with zeros when it is too short.
// Calling it with at equal to b.size() therefore appends. The memcpy avoids any need for
// alignment.
void put32(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}
uint32_t get32(const uint8_t *b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b + at, 4);
  return v;
}

// A file in the retail layout: the header, the section entries from 48, the name table, then the
// sections' data, each section named by its own name.
Bytes sectioned(const std::vector<std::pair<std::string, Bytes>> &sections) {
  // The section entries are reserved first and filled last, because the data offsets are unknown
  // until the name table has been written. Three sections give 48 + 96 = 144 bytes, so the name
  // table starts at 144.
  Bytes b(48 + 32 * sections.size(), 0);
  put32(b, 0, 0x0ACEBABEu);
  put32(b, 8, uint32_t(sections.size()));
  put32(b, 12, uint32_t(sections.size()));
  // At this point the buffer ends where the name table begins, so its size is that table's offset.
  // Moving this line below the next loop would store a wrong one.
  put32(b, 20, uint32_t(b.size()));
  for (size_t i = 0; i < sections.size(); ++i) {
    const std::string &name = sections[i].first;
    const size_t at = b.size();
    // The number 100 + i links a name to its section: the same value goes into the section's entry
    // below.
    put32(b, at, uint32_t(100 + i));
    put32(b, at + 4, uint32_t(name.size() + 1));
    put32(b, at + 8, 0);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    put32(b, 48 + 32 * i, uint32_t(100 + i));
    // The offset has to be taken before the insert, while the buffer's end is still where this
    // section's data will start.
    put32(b, 48 + 32 * i + 8, uint32_t(b.size()));
    put32(b, 48 + 32 * i + 12, uint32_t(sections[i].second.size()));
    b.insert(b.end(), sections[i].second.begin(), sections[i].second.end());
  }
  return b;
}

// Pads with zeros up to size but never cuts: three words with size 72 give 12 bytes and 60 zeros,
// and size 0 keeps the words as they are.
Bytes words(std::initializer_list<uint32_t> list, size_t size = 0) {
  Bytes b;
  for (uint32_t w : list) put32(b, b.size(), w);
  b.resize(std::max(size, b.size()), 0);
  return b;
}

std::string digest(const Bytes &b) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(b.data(), b.size(), hex);
  return hex;
}

// The section's name, then the eight words expected there and the eight that replace them, 32
// bytes each.
const patch117_placement_t kAsPlacement = {
    "E208E24",
    {0x44D06DCEu, 0x4412EA99u, 0x42A7C520u, 0x3EBDBE0Au, 0xBEF746E8u, 0x3EF746EAu, 0x3F2120FCu, 0x3F352F89u},
    {0x44D06CCDu, 0x4412EAC1u, 0x42A75A6Bu, 0x3EC2777Cu, 0xBF222D75u, 0x3EEFC156u, 0x3EF84511u, 0x3F352F8Bu}};

// The known "it.grf" heights: {offset, old, new}.
constexpr uint32_t kItHeights[5][3] = {{0xD9340, 0x42540A12u, 0x4253007Fu},
                                       {0xE3738, 0x424F21B7u, 0x424EA5F5u},
                                       {0xE3790, 0x424FCB1Eu, 0x424E8D1Bu},
                                       {0xE391C, 0x42461B62u, 0x4245D3E8u},
                                       {0xE3948, 0x42480454u, 0x4247A812u}};

class Patch117 : public ::testing::Test {
 protected:
  void SetUp() override {
    lx_log_quiet(1);
    // The log is opened before patch117_configure(1) because that call writes the "on" line, which
    // the tests expect as the first one.
    lx_log_open(nullptr, (folder / "run.log").c_str());
    patch117_reset();
    // As floats, the second and third words are 8 and 20 here; the already corrected BE file has
    // 10 and 50 in the same places.
    Bytes terrain = words({1, 0x41000000u, 0x41A00000u}, 72);
    Bytes placement = words({}, 40);
    std::memcpy(placement.data(), kAsPlacement.expected, 32);
    as = sectioned({{"Header", words({22}, 16)}, {"E208E24", placement}, {"7CB6A2D", terrain}});
    Bytes fixed = words({1, 0x41200000u, 0x42480000u}, 72);
    be_fixed = sectioned({{"7CB6A2D", fixed}});
    it.assign(0xE3A00, 0);
    // Each object is seven words, written both into its row and into the world data at the row's
    // offset. Expected and replacement differ in word 2 alone, the height, which is 8 bytes into
    // the object.
    for (uint32_t i = 0; i < 5; ++i) {
      uint32_t *o = objects[i].expected;
      const uint32_t old_words[7] = {0x44000000u + i, 0x43000000u + i, kItHeights[i][1], 0, 0x3F000000u, 0,
                                     0x3F800000u};
      std::memcpy(o, old_words, sizeof old_words);
      std::memcpy(objects[i].replacement, old_words, sizeof old_words);
      objects[i].replacement[2] = kItHeights[i][2];
      objects[i].offset = kItHeights[i][0];
      std::memcpy(it.data() + objects[i].offset, old_words, sizeof old_words);
    }
    it_stored = Bytes(it.begin(), it.begin() + 1000);  // stands for the compressed file
    // The digests are members, not temporaries, because the rows hold c_str() pointers into them.
    // They and the objects must stay unchanged while the tables are set.
    as_digest = digest(as), be_digest = digest(be_fixed), it_digest = digest(it_stored);
    levels[0] = {"as.scn", "AS", uint32_t(as.size()), as_digest.c_str(), &kAsPlacement, 1};
    levels[1] = {"be.scn", "BE", uint32_t(be_fixed.size()), be_digest.c_str(), nullptr, 0};
    // A world row has two sizes: the 1000 stored bytes that the digest covers, and the expanded
    // size in which the object offsets count.
    worlds[0] = {"it.grf", "IT", uint32_t(it_stored.size()), uint32_t(it.size()), it_digest.c_str(),
                 objects,  5};
    patch117_set_tables(levels, 2, worlds, 1);
    patch117_configure(1);
  }
  void TearDown() override {
    // The tables point into this fixture, so they are withdrawn before its members are destroyed.
    patch117_set_tables(nullptr, 0, nullptr, 0);
    patch117_reset();
    lx_log_close();
    lx_log_quiet(0);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(folder / "run.log");
    std::vector<std::string> out;
    // The marker is 13 characters long, so adding 13 to its position leaves the message alone.
    // Lines from other log sources are skipped.
    for (std::string line; std::getline(in, line);)
      if (line.find("] [patch117] ") != std::string::npos)
        out.push_back(line.substr(line.find("] [patch117] ") + 13));
    return out;
  }
  uint8_t *level(const char *path, const Bytes &bytes, size_t *size) {
    return patch117_level_bytes(path, bytes.data(), bytes.size(), expand, this, size);
  }
  // The expansion callback: context is the fixture, and a size other than the expanded one gives
  // null. Each call returns a fresh malloc copy, so corrections made to it leave the member it
  // intact for comparison.
  static uint8_t *expand(void *context, size_t size) {
    const Bytes &it = static_cast<Patch117 *>(context)->it;
    if (size != it.size()) return nullptr;
    auto *copy = static_cast<uint8_t *>(std::malloc(size));
    std::memcpy(copy, it.data(), size);
    return copy;
  }

  TempFolder folder{"dvh-patch117"};
  Bytes as, be_fixed, it, it_stored;
  std::string as_digest, be_digest, it_digest;
  patch117_level_t levels[2];
  patch117_object_t objects[5];
  patch117_world_t worlds[1];
};

TEST_F(Patch117, FilesAreKnownByTheirNameWhileOn) {
  // The name is compared without regard to case, after the last backslash or drive colon. It has
  // to match whole, which is why the .bak name fails.
  EXPECT_EQ(patch117_file_wanted("C:\\DATA\\Levels\\As.Scn"), 1);
  EXPECT_EQ(patch117_file_wanted("D:IT.GRF"), 1);
  EXPECT_EQ(patch117_file_wanted("as.scn.bak"), 0);
  patch117_configure(0);
  EXPECT_EQ(patch117_file_wanted("as.scn"), 0);
  patch117_configure(1);
  patch117_set_tables(nullptr, 0, nullptr, 0);
  for (const char *name : {"be.scn", "jr.scn", "ij.scn", "it.scn", "lab.scn", "as.scn", "as2.scn", "sum.scn",
                           "ij.grf", "it.grf"})
    EXPECT_EQ(patch117_file_wanted(name), 0) << name << ": no built-in row applies without its digest";
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"official Patch 1.1 fixes: on", "official Patch 1.1 fixes: off",
                                      "official Patch 1.1 fixes: on"}));
}

TEST_F(Patch117, LevelFixesApplyToTheRetailDataOnly) {
  size_t size = 0;
  uint8_t *fixed = level("C:\\data\\levels\\As.Scn", as, &size);
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(size, as.size());
  Bytes expected = as;
  // The sections are laid out in order at the end of the file: the 40 placement bytes, then the 72
  // terrain bytes. The terrain therefore starts 72 bytes before the end, and the placement 40
  // before that.
  const size_t terrain = as.size() - 72, placement = terrain - 40;
  put32(expected, terrain + 4, 0x41200000u);
  put32(expected, terrain + 8, 0x42480000u);
  // 32 of the section's 40 bytes are replaced; the last 8 stay zero.
  std::memcpy(expected.data() + placement, kAsPlacement.replacement, 32);
  EXPECT_EQ(Bytes(fixed, fixed + size), expected);
  std::free(fixed);
  fixed = level("as.scn", as, &size);
  ASSERT_NE(fixed, nullptr) << "read again within 5 s: corrected again, logged once";
  std::free(fixed);

  Bytes other = as;
  // One flipped bit keeps the size, so it is the digest that rejects this file. The next call
  // tries a file that is one byte short.
  other[60] ^= 1;
  EXPECT_EQ(level("C:\\data\\as.scn", other, &size), nullptr);
  EXPECT_EQ(level("C:\\data\\as.scn", Bytes(as.begin(), as.end() - 1), &size), nullptr);
  EXPECT_EQ(level("be.scn", be_fixed, &size), nullptr) << "10 and 50 already: the terrain check fails";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "official Patch 1.1 fixes: on", "applied 3 official level fixes to AS",
                         "C:\\data\\as.scn is not the retail level file: official level fixes skipped",
                         "C:\\data\\as.scn is not the retail level file: official level fixes skipped",
                         "BE: official level fixes did not match the retail data, skipped"}));
}

TEST_F(Patch117, WorldPlacementsChangeOnlyTheHeights) {
  size_t size = 0;
  uint8_t *fixed = level("C:\\data\\it.grf", it_stored, &size);
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(size, it.size());
  for (const auto &h : kItHeights) {
    EXPECT_EQ(get32(fixed, h[0] + 8), h[2]) << std::hex << h[0];
    EXPECT_EQ(get32(fixed, h[0]), get32(it.data(), h[0])) << "x stays";
  }
  size_t changed = 0;
  for (size_t i = 0; i < size; ++i) changed += fixed[i] != it[i];
  // Five heights of 4 bytes set the upper bound. The exact count is lower, because old and new
  // values share bytes: 0x42540A12 and 0x4253007F both have 0x42 on top.
  EXPECT_LE(changed, 5u * 4);
  std::free(fixed);

  // The stored bytes, and so the digest, are unchanged here; the mismatch shows up only in the
  // expanded data. One wrong object out of five rejects them all. Altering the stored bytes below
  // fails earlier, with the other message.
  it[kItHeights[3][0] + 24] ^= 1;  // one scale word differs: nothing is written
  EXPECT_EQ(level("it.grf", it_stored, &size), nullptr);
  Bytes other = it_stored;
  other[0] ^= 1;
  EXPECT_EQ(level("it.grf", other, &size), nullptr);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "official Patch 1.1 fixes: on", "applied 5 official object placements to IT",
                         "IT: official object placements did not match the retail data, skipped",
                         "it.grf is not the retail world file: official object placements skipped"}));
}

// ---- The partition insertion ----

uint32_t g_seen[4];
int g_calls;
lx_native_fn g_slot;
// Calls go through the slot, as translated callers' would, so a replacement installed there also
// catches the nested call made by the body.
void add_child_entry() {
  g_slot();
}
// The translated function: records its flag argument and, at the first call, inserts a child
// with the flag 0 (its own nested call through the entry).
void add_child_body() {
  GUEST_BEGIN(dvh_gva[PATCH117_SLOT_ADD_CHILD]);
  g_seen[g_calls++] = GUEST_ARG(1);
  // Only the first call nests; without this guard the body would call itself without end.
  if (g_calls == 1) {
    // Arguments are pushed last first: the flag, then the child. The flag is the low byte, 0, and
    // the upper 24 bits are a pattern that shows whether they survive. The caller removes both
    // words with esp += 8.
    GUEST_PUSH(0xABCDEF00u);
    GUEST_PUSH(0x1234u);
    GUEST_CALL(add_child_entry);
    esp += 8;
  }
  GUEST_RET(0);
}

class AddChild : public Patch117 {
 protected:
  void SetUp() override {
    Patch117::SetUp();
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    g_mem_base = gm_base();
    char message[256];
    ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
    g_slot = add_child_body;
    // The entry is built after the edition is activated, because its address is read from dvh_gva.
    // Guest memory likewise has to exist before g_mem_base is taken and the stack pages are
    // allocated.
    entry = {dvh_gva[PATCH117_SLOT_ADD_CHILD], 0, &g_slot, add_child_body, 1, 0};
    registry.entries = &entry;
    registry.count = 1;
    lx_overrides_set_registry(&registry);
    ASSERT_EQ(guest_overrides_enable(), 1);
    stack = gm_alloc_pages(0, 0x10000, "stack");
    g_alias_entry = 0;
  }
  void TearDown() override {
    // The slot gets its body back while the registry is still bound, then the edition and guest
    // memory are dropped. The base class, which closes the log, comes last.
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    dvh_profile_reset();
    gm_shutdown();
    Patch117::TearDown();
  }
  // An outer insertion with the given flag word; the words both calls saw.
  std::vector<uint32_t> insert(uint32_t flag_word) {
    g_calls = 0;
    // The stack pointer starts in the middle of the 0x10000 bytes, leaving room for nested pushes.
    // The frame is 12 bytes: return marker at esp, child at esp + 4, flag word at esp + 8. It is
    // set afresh each time, so runs don't affect each other.
    g_esp = stack + 0x8000;
    g_esp -= 12;
    vz_wr32(g_esp, LX_RETURN_MARKER);
    vz_wr32(g_esp + 4, 0x5678u);
    vz_wr32(g_esp + 8, flag_word);
    add_child_entry();
    return {g_seen[0], g_seen[1]};
  }
  override_entry_t entry{};
  override_registry_t registry{};
  uint32_t stack = 0;
};

TEST_F(AddChild, NestedInsertionsTakeTheOutermostFlag) {
  // Bit 4 of dvh_patch_groups decides whether the hook is installed: with the bit clear the slot
  // keeps its body, with it set the replacement goes in.
  dvh_patch_groups &= ~4u;
  patch117_install();
  EXPECT_EQ(g_slot, add_child_body) << "an edition with the fix keeps its own";
  dvh_patch_groups |= 4u;
  patch117_install();
  ASSERT_EQ(g_slot, patch117_add_child);
  // The outer flag 1 overrides the nested 0, turning 0xABCDEF00 into 0xABCDEF01, while the upper
  // 24 bits of both words are kept. With 05, the low byte first becomes 01 and is then passed down
  // in the same way.
  EXPECT_EQ(insert(0x77777701u), (std::vector<uint32_t>{0x77777701u, 0xABCDEF01u})) << "on: passed down";
  EXPECT_EQ(insert(0x77777705u), (std::vector<uint32_t>{0x77777701u, 0xABCDEF01u})) << "made 0 or 1";
  EXPECT_EQ(insert(0x77777700u), (std::vector<uint32_t>{0x77777700u, 0xABCDEF00u}));
  // The hook stays in its slot when the setting goes off; it then stops passing the flag down, so
  // the nested call keeps its own 0.
  patch117_configure(0);
  EXPECT_EQ(insert(0x77777705u), (std::vector<uint32_t>{0x77777701u, 0xABCDEF00u})) << "off: only normalised";
  g_alias_entry = 0x475F70;
  EXPECT_EQ(insert(0x77777705u)[0], 0x77777705u) << "an alias entry runs the original alone";
  g_alias_entry = 0;

  lx_overrides_reset();
  // With no registry bound or active the installation is refused, and that has to leave a warning
  // in the log instead of failing silently.
  lx_overrides_set_registry(nullptr);
  patch117_install();
  EXPECT_EQ(lines().back(), "warning: CPartition::bAddChild could not be hooked: its official fix is off");
}

}  // namespace
