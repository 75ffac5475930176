// Lazy flags against the host processor's own flags, the x87 compare kind, the EFLAGS image,
// the x87 rings and string moves.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "guest_fixture.h"
#include "lx_contract.h"

namespace {

// Each field holds 0 or 1, because the set instructions write a whole byte. That lets the signed
// conditions compare two flags directly, as in s == o.
struct hw_t {
  uint8_t c, z, s, o, p;
};

enum op_t { OP_ADD, OP_SUB, OP_AND, OP_INC, OP_DEC };
// Indexed by op_t, so the names must keep the order of the enumerators.
const char *const k_op_names[] = {"add", "sub", "and", "inc", "dec"};

// Runs one instruction and stores its flags at once. The set instructions leave the flags alone,
// so all five see the same state. The macro takes a, b, cf and f from the enclosing scope. The "q"
// operands need a register with a byte form, which %b selects. Both b and cf are used up before
// setc writes, so outputs may share their registers.
#define HW_FLAGS(insn)                                                                              \
  asm(insn "\n\tsetc %[c]\n\tsetz %[z]\n\tsets %[s]\n\tseto %[o]\n\tsetp %[p]"                      \
      : [a] "+q"(a), [c] "=qm"(f.c), [z] "=qm"(f.z), [s] "=qm"(f.s), [o] "=qm"(f.o), [p] "=qm"(f.p) \
      : [b] "q"(b), [cf] "r"(cf)                                                                    \
      : "cc")

// The flags the processor sets for the operation on 32-bit or 8-bit operands.
hw_t hardware(op_t op, uint32_t a, uint32_t b, uint32_t cf, bool byte) {
  hw_t f{};
  if (!byte) {
    switch (op) {
      case OP_ADD:
        HW_FLAGS("addl %[b], %[a]");
        break;
      case OP_SUB:
        HW_FLAGS("subl %[b], %[a]");
        break;
      case OP_AND:
        // The and instruction clears carry and overflow, so c and o are 0 for every operand pair.
        HW_FLAGS("andl %[b], %[a]");
        break;
      case OP_INC:
        // The inc instruction leaves carry as it was, so btl first loads it from bit 0 of cf. With
        // cf = 1 the result has c = 1 whatever a holds. Without btl, the carry would be left over
        // from earlier code.
        HW_FLAGS("btl $0, %[cf]\n\tincl %[a]");
        break;
      case OP_DEC:
        HW_FLAGS("btl $0, %[cf]\n\tdecl %[a]");
        break;
    }
  } else {
    switch (op) {
      case OP_ADD:
        // Only the low bytes take part. 0x7F + 1 gives 0x80 with s = 1 and o = 1, while the 32-bit
        // form sets neither.
        HW_FLAGS("addb %b[b], %b[a]");
        break;
      case OP_SUB:
        HW_FLAGS("subb %b[b], %b[a]");
        break;
      case OP_AND:
        HW_FLAGS("andb %b[b], %b[a]");
        break;
      case OP_INC:
        HW_FLAGS("btl $0, %[cf]\n\tincb %b[a]");
        break;
      case OP_DEC:
        HW_FLAGS("btl $0, %[cf]\n\tdecb %b[a]");
        break;
    }
  }
  return f;
}

// Works out the expected answer from the separate flags, by the processor's own definition of each
// condition.
int hw_cond(const hw_t &f, int cc) {
  switch (cc) {
    case LX_CC_E:
      return f.z;
    case LX_CC_NE:
      return !f.z;
    case LX_CC_S:
      return f.s;
    case LX_CC_NS:
      return !f.s;
    case LX_CC_G:
      // Overflow means the sign bit is wrong, so "less" is s != o. 0x80000000 - 1 gives 0x7FFFFFFF
      // with s = 0 and o = 1: less holds and greater does not.
      return !f.z && f.s == f.o;
    case LX_CC_GE:
      return f.s == f.o;
    case LX_CC_L:
      return f.s != f.o;
    case LX_CC_LE:
      return f.z || f.s != f.o;
    case LX_CC_A:
      // The unsigned conditions read carry as a borrow: 1 - 2 sets c, so "below" holds.
      return !f.c && !f.z;
    case LX_CC_AE:
      return !f.c;
    case LX_CC_B:
      return f.c;
    case LX_CC_BE:
      return f.c || f.z;
    case LX_CC_O:
      return f.o;
    case LX_CC_NO:
      return !f.o;
    case LX_CC_P:
      return f.p;
    default:
      // LX_CC_NP has no case of its own and is answered here.
      return !f.p;
  }
}

// The limits of both widths: 0x7F, 0x80 and 0xFF for bytes, 0x7FFFFFFF to 0x80000001 and
// 0xFFFFFFFF for 32 bits. The byte pass keeps the low 8 bits, so 0xFFFF0000 becomes 0 there and
// 0x12345678 becomes 0x78.
const uint32_t k_values[] = {0,          1,          2,          3,          0x7F,
                             0x80,       0xFF,       0x7FFFFFFF, 0x80000000, 0x80000001,
                             0xFFFFFFFF, 0x12345678, 0xFFFF0000, 0x00010000};

TEST(LazyFlags, EveryConditionMatchesTheProcessor) {
  // In the order of op_t, since opi selects both the processor's operation and the lazy kind.
  const uint32_t kinds[] = {LX_FLAGS_ADD, LX_FLAGS_SUB, LX_FLAGS_LOGIC, LX_FLAGS_INC, LX_FLAGS_DEC};
  int checked = 0;
  for (int opi = 0; opi < 5; opi++) {
    op_t op = (op_t)opi;
    for (int byte = 0; byte < 2; byte++)
      for (uint32_t a0 : k_values)
        for (uint32_t b0 : k_values)
          for (uint32_t cf = 0; cf < 2; cf++) {
            uint32_t a = byte ? (a0 & 0xFF) : a0, b = byte ? (b0 & 0xFF) : b0;
            // These two have no second operand; the lazy form gets the 1 that is added or taken
            // away.
            if (op == OP_INC || op == OP_DEC) b = 1;
            hw_t f = hardware(op, a, b, cf, byte);
            // Bits 8 and up of the kind hold the operand shift: 24 for bytes, 0 for 32 bits.
            uint32_t k = kinds[opi] | (byte ? 24u << 8 : 0u);
            // Byte operands move to the top of the word, so that their carry and sign fall where a
            // 32-bit operation has them. 0x80 + 0x80 becomes 0x80000000 + 0x80000000, which wraps
            // to 0 with a carry, just as the bytes do.
            uint32_t la = byte ? a << 24 : a, lb = byte ? b << 24 : b;
            for (int cc = 0; cc < 16; cc++) {
              ASSERT_EQ(vozeva_cond_of(k, la, lb, cf, cc), hw_cond(f, cc))
                  << k_op_names[opi] << (byte ? "b" : "l") << std::hex << " a=0x" << a << " b=0x" << b
                  << " cf=" << cf << " cc=" << std::dec << cc;
              checked++;
            }
          }
  }
  // A full run makes 5 * 2 * 14 * 14 * 2 * 16 = 62720 checks; the bound catches loops that have
  // become empty.
  EXPECT_GT(checked, 10000);
}

TEST(LazyFlags, BitTestCarriesTheBit) {
  // Runs past 31 because the bit number wraps at 32: bit 33 tests bit 1, which is 0 in this
  // pattern, and bit 34 tests bit 2, which is 1.
  for (uint32_t bit = 0; bit < 40; bit++) {
    uint32_t a = 0xA5A5A5A5u;
    int expected = (a >> (bit & 31)) & 1;
    EXPECT_EQ(vozeva_cond_of(LX_FLAGS_BT, a, bit, 0, LX_CC_B), expected) << "bit " << bit;
    EXPECT_EQ(vozeva_cond_of(LX_FLAGS_BT, a, bit, 0, LX_CC_AE), !expected) << "bit " << bit;
  }
}

TEST(LazyFlags, X87CompareIsNeverSelfContradictory) {
  // Each condition follows the compare result and not a possible set of flags. For -1, l holds
  // together with ns and no, although s != o would be false there.
  struct row_t {
    int32_t result;
    const char *holds;  // the conditions that hold, as letters of "e ne s ns g ge l le ..."
  } rows[] = {
      {-1, "ne ns l le b be no np"},
      {0, "e ns ge le ae be no np"},
      {1, "ne ns g ge a ae no np"},
      {2, "e ns ge le b be no p"},  // unordered: ZF PF CF set, SF OF clear
  };
  // Indexed by condition code, so the order must match the values of the LX_CC constants.
  const char *names[] = {"e", "ne", "s", "ns", "g", "ge", "l", "le",
                         "a", "ae", "b", "be", "o", "no", "p", "np"};
  for (const auto &r : rows) {
    for (int cc = 0; cc < 16; cc++) {
      // Spaces around the list and the name make the search match whole words. Otherwise "e" would
      // be found in "ne".
      std::string list = std::string(" ") + r.holds + " ";
      int want = list.find(std::string(" ") + names[cc] + " ") != std::string::npos;
      EXPECT_EQ(vozeva_cond_of(LX_FLAGS_FCOM, (uint32_t)r.result, 0, 0, cc), want)
          << "compare result " << r.result << " condition " << names[cc];
    }
    // The eight pairs cover all 16 codes. They also test the table above: a row that listed both e
    // and ne could match the code and would still fail here.
    const int negations[][2] = {{LX_CC_E, LX_CC_NE}, {LX_CC_S, LX_CC_NS}, {LX_CC_G, LX_CC_LE},
                                {LX_CC_GE, LX_CC_L}, {LX_CC_A, LX_CC_BE}, {LX_CC_AE, LX_CC_B},
                                {LX_CC_O, LX_CC_NO}, {LX_CC_P, LX_CC_NP}};
    for (const auto &n : negations)
      EXPECT_NE(vozeva_cond_of(LX_FLAGS_FCOM, (uint32_t)r.result, 0, 0, n[0]),
                vozeva_cond_of(LX_FLAGS_FCOM, (uint32_t)r.result, 0, 0, n[1]))
          << "result " << r.result << ": " << names[n[0]] << " and " << names[n[1]];
  }
}

TEST(LazyFlags, EflagsImageRoundTrips) {
  // 0x202 is bit 1, which is fixed at one, plus the interrupt flag. A zero result adds ZF (0x40)
  // and PF (0x4), as no set bits count as even.
  EXPECT_EQ(vozeva_eflags_image(0, 0, 0, 0), 0x202u | 0x40u | 0x4u);
  // SF (0x80) comes from bit 31 of the result; CF, AF and OF come from the three arguments. The
  // low byte 0x01 has one set bit, so PF stays clear.
  EXPECT_EQ(vozeva_eflags_image(0x80000001u, 1, 1, 1), 0x202u | 0x1u | 0x10u | 0x80u | 0x800u);
  EXPECT_EQ(vozeva_eflags_image(3, 0, 0, 0), 0x202u | 0x4u) << "two bits set: even parity";
  for (uint32_t a : k_values)
    for (uint32_t b : k_values) {
      uint32_t x = a, y = b;
      hw_t f = hardware(OP_SUB, x, y, 0, false);
      // For a subtraction the carry is the borrow, a < b. No condition reads AF, so 0 will do for
      // it.
      uint32_t image = vozeva_eflags_image(a - b, a < b, 0, f.o);
      for (int cc = 0; cc < 16; cc++)
        EXPECT_EQ(vozeva_cond_of(LX_FLAGS_EFLAGS, image, 0, 0, cc), hw_cond(f, cc))
            << std::hex << "a=0x" << a << " b=0x" << b << " cc=" << cc;
    }
}

// Sets up the two rings by hand, as these tests run without a guest thread. Both pointers must
// stay at the same index, because a slot in g_sti64buf is the integer twin of that slot in
// g_stbuf.
class X87 : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(g_stbuf, 0, sizeof g_stbuf);
    memset(g_sti64buf, 0, sizeof g_sti64buf);
    g_stp = g_stbuf + LX_X87_MIDDLE;
    g_sti64p = g_sti64buf + LX_X87_MIDDLE;
    g_fp_top = 0;
  }
};

TEST_F(X87, PushPopAndShadow) {
  vozeva_fpush(1.5);
  // The double rounds to 9007199254740992; only the integer argument keeps the last unit.
  vozeva_fpush_i64(9007199254740993.0, 9007199254740993LL);
  EXPECT_EQ(g_fp_top, 2);
  EXPECT_EQ(g_stp[0], 9007199254740993.0);
  EXPECT_EQ(g_sti64p[0], 9007199254740993LL) << "the exact integer survives beside the double";
  EXPECT_EQ(g_stp[1], 1.5);
  EXPECT_EQ(g_sti64p[1], 0);
  EXPECT_EQ(vozeva_fpop(), 9007199254740993.0);
  EXPECT_EQ(vozeva_fpop(), 1.5);
  EXPECT_EQ(g_fp_top, 0);
  EXPECT_EQ(g_stp, g_stbuf + LX_X87_MIDDLE);
}

// Pushes move down, and slot 0 has no room below it. The top eight values go to the middle first,
// 100 to 107 from LX_X87_MIDDLE on, and then 7.0 lands one slot below them.
TEST_F(X87, PushAtTheFirstSlotRecentresTheTopEight) {
  g_stp = g_stbuf;
  g_sti64p = g_sti64buf;
  for (int i = 0; i < 10; i++) {
    g_stbuf[i] = 100 + i;
    g_sti64buf[i] = 200 + i;
  }
  vozeva_fpush(7.0);
  EXPECT_EQ(g_stp, g_stbuf + LX_X87_MIDDLE - 1);
  EXPECT_EQ(g_stp[0], 7.0);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(g_stp[1 + i], 100.0 + i) << "slot " << i;
    EXPECT_EQ(g_sti64p[1 + i], 200 + i) << "slot " << i;
  }
  EXPECT_EQ(g_stp[9], 0.0) << "values deeper than 8 slots are lost";
}

TEST_F(X87, PopIntoTheLastEightSlotsRecentres) {
  // The pop takes the 0 and steps to LX_X87_HIGH, which triggers the move. The values 1 to 8 then
  // start at the middle.
  g_stp = g_stbuf + LX_X87_HIGH - 1;
  g_sti64p = g_sti64buf + LX_X87_HIGH - 1;
  for (int i = 0; i < 9; i++) g_stbuf[LX_X87_HIGH - 1 + i] = i;
  EXPECT_EQ(vozeva_fpop(), 0.0);
  EXPECT_EQ(g_stp, g_stbuf + LX_X87_MIDDLE);
  for (int i = 0; i < 8; i++) EXPECT_EQ(g_stp[i], 1.0 + i) << "slot " << i;
}

TEST_F(X87, RoundingFollowsTheControlWord) {
  struct row_t {
    uint16_t rc;
    double in, out;
  } rows[] = {{0, 2.5, 2.0}, {0, 3.5, 4.0},   {0, -2.5, -2.0}, {1, 2.7, 2.0},  {1, -2.2, -3.0},
              {2, 2.2, 3.0}, {2, -2.7, -2.0}, {3, 2.7, 2.0},   {3, -2.7, -2.0}};
  for (const auto &r : rows) {
    // The rounding mode sits in bits 10 and 11, which are clear in 0x027F: rc 1 gives 0x067F.
    // Modes 0 to 3 are nearest-even, down, up and towards zero.
    g_fpu_cw = (uint16_t)(0x027F | (r.rc << 10));
    EXPECT_EQ(vozeva_x87_round(r.in), r.out) << "rc " << r.rc << " value " << r.in;
  }
  // SetUp leaves the control word alone, so truncation would otherwise carry over into later
  // tests.
  g_fpu_cw = 0x027F;
}

TEST_F(X87, IntegerStoreUsesTheExactShadow) {
  const int64_t big = 9007199254740993LL;  // 2^53 + 1: not a double
  vozeva_fpush_i64((double)big, big);
  // The conversion does not pop, so the same slot serves all three checks.
  EXPECT_EQ(vozeva_x87_to_i64(), big);
  g_stp[0] = 5.5;  // changed by other means: the shadow no longer describes it
  EXPECT_EQ(vozeva_x87_to_i64(), 6) << "nearest-even of 5.5";
  g_stp[0] = 1e300;
  EXPECT_EQ(vozeva_x87_to_i64(), INT64_MIN) << "out of range is the integer indefinite";
  vozeva_fpop();
}

class StringMoves : public GuestFixture {
 protected:
  void SetUp() override { start(nullptr, 0); }
};

TEST_F(StringMoves, OverlapRepeatsAsOnX86) {
  uint32_t buf = gm_heap_alloc(64, 1);
  uint8_t *p = gm_base() + buf;
  for (int i = 0; i < 16; i++) p[i] = (uint8_t)i;
  // Byte 0 is copied to 1, then that fresh 0 is read and copied to 2, and so on up to p[8]. A
  // memmove would give 0 to 7 instead.
  vozeva_rep_movs(buf + 1, buf, 8, 1, +1);  // ascending into the stretch still to be read
  const uint8_t repeated[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
  EXPECT_EQ(memcmp(p, repeated, sizeof repeated), 0);

  for (int i = 0; i < 16; i++) p[i] = (uint8_t)i;
  vozeva_rep_movs(buf, buf + 2, 4, 2, +1);  // ascending, destination below: a block move
  const uint8_t moved[] = {2, 3, 4, 5, 6, 7, 8, 9, 8, 9};
  EXPECT_EQ(memcmp(p, moved, sizeof moved), 0);

  for (int i = 0; i < 16; i++) p[i] = (uint8_t)i;
  // With direction -1 both addresses name the highest element: the sources 8, 4 and 0 go to 12, 8
  // and 4.
  vozeva_rep_movs(buf + 12, buf + 8, 3, 4, -1);  // descending, destination above: a block move
  const uint8_t down[] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  EXPECT_EQ(memcmp(p, down, sizeof down), 0) << "one block ending with the first element";

  for (int i = 0; i < 16; i++) p[i] = (uint8_t)i;
  vozeva_rep_movs(buf + 5, buf + 7, 3, 1, -1);  // descending into the stretch still to read
  EXPECT_EQ(p[5], 7);
  EXPECT_EQ(p[4], 6);
  EXPECT_EQ(p[3], 7) << "the third element reads what the first one wrote";
}

}  // namespace
