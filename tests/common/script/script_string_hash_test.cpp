// The string hash patch on a bare interpreter: every byte of a string counts, the key is the VM's
// own, and each string made is charged to the instruction budget. Hashes are read through
// sq_gethash, which gives a string's hash as the string table and the tables use it.
#include <gtest/gtest.h>
#include <squirrel.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_script_heap.h"

namespace {

// A bare VM on a heap of its own, with a fixed seed or (0) the one sq_open draws.
struct BareVm {
  dvh::script::ScriptHeap heap{SQInteger(1) << 26, nullptr};
  dvh::script::ScriptHeapScope scope{&heap};
  HSQUIRRELVM v;

  explicit BareVm(SQHash seed = 0) : v(seed ? sq_openseeded(1024, seed) : sq_open(1024)) {}
  ~BareVm() { sq_close(v); }
  BareVm(const BareVm &) = delete;
  BareVm &operator=(const BareVm &) = delete;

  SQHash Hash(const std::string &s) {
    sq_pushstring(v, s.data(), SQInteger(s.size()));
    const SQHash hash = sq_gethash(v, -1);
    sq_pop(v, 1);
    return hash;
  }
  // Instructions (and charged work) that running `code` takes from a budget.
  SQInteger Cost(const std::string &code) {
    const SQInteger top = sq_gettop(v);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, code.data(), SQInteger(code.size()), "cost", SQTrue)));
    sq_pushroottable(v);
    constexpr SQInteger kBudget = SQInteger(1) << 40;
    sq_setinstructionbudget(v, kBudget);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue))) << code;
    const SQInteger used = kBudget - sq_getinstructionbudget(v);
    sq_setinstructionbudget(v, -1);
    sq_settop(v, top);
    return used;
  }
};

constexpr SQHash kSeeds[] = {1, 0x9e3779b97f4a7c15ULL, 0xffffffffffffffffULL};

// Two strings that differ in one byte only, at every place the stock hash skipped (past 32
// characters, where it read only every few) and at the edges of the hash's 8-byte words.
TEST(ScriptStringHash, StringsThatDifferInOneByteHashApart) {
  struct Case {
    size_t length;
    size_t place;
  };
  const Case cases[] = {{1, 0},
                        {2, 1},
                        {3, 1},
                        {3, 2},
                        {4, 3},
                        {5, 2},
                        {7, 3},
                        {7, 6},
                        {8, 7},
                        {9, 8},
                        {12, 5},
                        {15, 3},
                        {15, 14},
                        {16, 15},
                        {17, 16},
                        {33, 32},
                        {66, 65},
                        {66, 40},
                        {1000, 999},
                        {1000, 501},
                        {4096, 4095},
                        {1 << 20, (1 << 20) - 1},
                        {1 << 20, 1 << 19}};
  for (SQHash seed : kSeeds) {
    BareVm vm(seed);
    for (const Case &c : cases) {
      std::string a(c.length, 'x');
      std::string b = a;
      b[c.place] = 'y';
      EXPECT_NE(vm.Hash(a), vm.Hash(b)) << "length " << c.length << ", byte " << c.place << ", seed " << seed;
    }
    // A string and the same string one zero byte longer, short and long.
    for (size_t length : {0, 3, 8, 15, 24})
      EXPECT_NE(vm.Hash(std::string(length, 'x')), vm.Hash(std::string(length, 'x') + '\0'))
          << "length " << length << ", seed " << seed;
  }
}

// The hostile table's flood: 80,000 strings of 66 bytes that differ only past their first 60,
// spread over as many chains as the string table holds for them (2^17): the stock hash put every
// one in one chain.
TEST(ScriptStringHash, TheFloodsStringsSpreadOverTheChains) {
  const std::string head = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh";
  constexpr SQHash kMask = (SQHash(1) << 17) - 1;
  for (SQHash seed : kSeeds) {
    BareVm vm(seed);
    std::vector<int> chains(kMask + 1);
    for (int i = 100000; i < 180000; ++i) ++chains[vm.Hash(head + std::to_string(i)) & kMask];
    const int longest = *std::max_element(chains.begin(), chains.end());
    // At 0.61 strings a chain, a chain of 16 happens by chance about once in 10^12 tables.
    EXPECT_LE(longest, 16) << "seed " << seed;
  }
}

// Table keys that are numbers: 30,000 integers that differ only above the 15 bits that pick one of
// the table's 2^15 slots, and floats that differ only below their integer part, spread over the
// slots (hashed by value, each set shared one chain or three); the seed changes every hash.
TEST(ScriptStringHash, NumberKeysSpreadOverTheSlots) {
  constexpr SQHash kMask = (SQHash(1) << 15) - 1;
  struct Case {
    const char *name;
    void (*push)(HSQUIRRELVM v, int i);
  };
  const Case cases[] = {
      {"i << 20", [](HSQUIRRELVM v, int i) { sq_pushinteger(v, SQInteger(i) << 20); }},
      {"i << 44", [](HSQUIRRELVM v, int i) { sq_pushinteger(v, SQInteger(i) << 44); }},
      {"i * 0.0001", [](HSQUIRRELVM v, int i) { sq_pushfloat(v, SQFloat(i * 0.0001)); }},
      {"i", [](HSQUIRRELVM v, int i) { sq_pushinteger(v, i); }},
  };
  for (const Case &c : cases) {
    std::vector<std::vector<SQHash>> hashes;
    for (SQHash seed : kSeeds) {
      BareVm vm(seed);
      std::vector<SQHash> &keys = hashes.emplace_back();
      std::vector<int> chains(kMask + 1);
      for (int i = 0; i < 30000; ++i) {
        c.push(vm.v, i);
        keys.push_back(sq_gethash(vm.v, -1));
        sq_pop(vm.v, 1);
        ++chains[keys.back() & kMask];
      }
      // At 0.92 keys a slot, a chain of 16 happens by chance about once in 10^10 tables.
      EXPECT_LE(*std::max_element(chains.begin(), chains.end()), 16) << c.name << ", seed " << seed;
    }
    for (size_t s = 1; s < hashes.size(); ++s)
      for (size_t i = 0; i < hashes[0].size(); ++i)
        ASSERT_NE(hashes[s][i], hashes[0][i]) << c.name << ", key " << i << ", seed " << kSeeds[s];
  }
}

// Each VM draws its own seed, so a set of strings that collides in one does not in the next; a
// given seed gives the same hashes again, and a VM's threads share its hashes.
TEST(ScriptStringHash, SeededPerVm) {
  const std::string s = "the same string in every VM";
  BareVm first, second;
  EXPECT_NE(sq_gethashseed(first.v), sq_gethashseed(second.v));
  EXPECT_NE(first.Hash(s), second.Hash(s));

  BareVm fixed(kSeeds[1]), again(kSeeds[1]), other(kSeeds[2]);
  EXPECT_EQ(sq_gethashseed(fixed.v), kSeeds[1]);
  EXPECT_EQ(fixed.Hash(s), again.Hash(s));
  EXPECT_NE(fixed.Hash(s), other.Hash(s));

  HSQUIRRELVM thread = sq_newthread(fixed.v, 1024);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(sq_gethashseed(thread), kSeeds[1]);
  sq_pushstring(thread, s.data(), SQInteger(s.size()));
  EXPECT_EQ(sq_gethash(thread, -1), fixed.Hash(s));
  sq_pop(thread, 1);
  sq_pop(fixed.v, 1);  // the thread
}

// A string made (new to the VM) costs SQ_WORK_OBJECT_ITEMS on top of its instructions, whether an
// instruction or a native made it; one that exists already costs nothing more.
TEST(ScriptStringHash, EachStringMadeIsCharged) {
  BareVm vm(kSeeds[0]);
  constexpr int kCount = 100;
  // `j` stands where `i` does, and the string of its value is kept by the root table.
  vm.Cost("::kept <- \"0\";");
  const std::string loop = "local x, j = 0; for (local i = 1; i <= " + std::to_string(kCount) + "; ++i) ";
  struct Case {
    const char *made;      // makes one new string an iteration
    const char *existing;  // the same instructions, making none
  };
  const Case cases[] = {
      {"x = \"\" + i;", "x = \"\" + j;"},
      {"x = i.tostring();", "x = j.tostring();"},
  };
  for (const Case &c : cases) {
    const SQInteger made = vm.Cost(loop + c.made);
    const SQInteger existing = vm.Cost(loop + c.existing);
    EXPECT_EQ(made - existing, kCount * SQ_WORK_OBJECT_ITEMS) << c.made;
  }
  // A concatenation whose result exists (a literal the compile made before the call) and one
  // whose result is new.
  EXPECT_EQ(vm.Cost("local a = \"k\", b = \"m\"; local x = b + a;") -
                vm.Cost("local a = \"k\", b = \"\"; local x = b + a;"),
            SQ_WORK_OBJECT_ITEMS);
}

}  // namespace
