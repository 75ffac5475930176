// Run-time type casts over a hand-built guest type hierarchy, the exception frame prologue and
// the two stops.
#include "msvcrt_fixture.h"

namespace msvcrt_test {
namespace {

// Hand-writes run-time type records into guest memory and checks how the cast, frame and stop
// exports answer. The type and base helpers write the leaf records, object links them under a
// locator and a method table and returns an object whose first word points at that table, and cast
// sends its address through the thunk. Records refer to each other by guest address, so the leaves
// have to exist before object is called. The last two tests use the plain fixture instead and read
// the state its translated callers recorded, or the stop's diagnosis.
class MsvcrtClass : public Msvcrt {
 protected:
  // Eight zero bytes stand before the name, so the name begins at offset 8. The added 1 copies the
  // terminator too: ".?AVActor@@" has 11 characters, which makes a record of 20 bytes.
  uint32_t type(const char *name) {
    std::string record(8, '\0');
    record += name;
    return put(record.c_str(), static_cast<uint32_t>(record.size() + 1));
  }
  // pdisp is signed because -1 marks a base that is not virtual. Otherwise it is the offset of the
  // vbtable pointer inside the object, and vdisp is the byte offset of the entry to read in that
  // table.
  uint32_t base(uint32_t td, uint32_t mdisp, int32_t pdisp, uint32_t vdisp, uint32_t attributes) {
    const uint32_t words[6] = {td, 0, mdisp, static_cast<uint32_t>(pdisp), vdisp, attributes};
    return put(words, sizeof words);
  }
  // An object whose method table's locator has the offset, constructor displacement and bases.
  uint32_t object(uint32_t offset, uint32_t cd, uint32_t self_type, std::vector<uint32_t> bases,
                  uint32_t object_size = 64) {
    const uint32_t array = put(bases.data(), static_cast<uint32_t>(bases.size() * 4));
    const uint32_t hierarchy_words[4] = {0, 0, static_cast<uint32_t>(bases.size()), array};
    const uint32_t hierarchy = put(hierarchy_words, sizeof hierarchy_words);
    const uint32_t locator_words[5] = {0, offset, cd, self_type, hierarchy};
    const uint32_t locator = put(locator_words, sizeof locator_words);
    const uint32_t table_words[2] = {locator, 0x00401000};
    // The locator must sit in the word just before the first method slot, so the table address
    // kept in the object is 4 past the start of the record.
    const uint32_t table = put(table_words, sizeof table_words) + 4;
    const uint32_t at = zeros(object_size);
    write32(at, table);
    return at;
  }
  uint32_t cast(uint32_t object, uint32_t target, uint32_t is_reference = 0) {
    return call32("__RTDynamicCast", {object, 0, 0, target, is_reference});
  }
};

TEST_F(MsvcrtClass, CastsUpTheHierarchy) {
  const uint32_t td_a = type(".?AVActor@@"), td_b = type(".?AVCreature@@"), td_c = type(".?AVSound@@");
  // Same name, different address: a match by descriptor address alone would fail for this one.
  const uint32_t td_a_copy = type(".?AVActor@@");
  const uint32_t td_p = type(".?AVHidden@@");
  const uint32_t obj =
      object(0, 0, td_b, {base(td_b, 0, -1, 0, 0), base(td_a, 8, -1, 0, 0), base(td_p, 16, -1, 0, 0x4)});
  EXPECT_EQ(cast(obj, td_b), obj);
  EXPECT_EQ(cast(obj, td_a), obj + 8);
  EXPECT_EQ(cast(obj, td_a_copy), obj + 8) << "types match by decorated name";
  EXPECT_EQ(cast(obj, td_c), 0u);
  EXPECT_EQ(cast(obj, td_p), 0u) << "a private base is not a target";
  EXPECT_EQ(cast(obj, 0), obj) << "target 0 gives the complete object";
  EXPECT_EQ(cast(0, td_a, 1), 0u);
  EXPECT_EQ(log_text().find("bad_cast"), std::string::npos) << "a null object logs nothing";
}

TEST_F(MsvcrtClass, CompleteObjectThroughOffsetsAndVirtualBases) {
  const uint32_t td_v = type(".?AVBase@@");
  // A sub-object 12 bytes into its complete object.
  const uint32_t sub = object(12, 0, td_v, {base(td_v, 0, -1, 0, 0)});
  EXPECT_EQ(cast(sub, 0), sub - 12);

  // A constructor displacement: the word before the sub-object says 4 more.
  const uint32_t displaced = object(0, 4, td_v, {base(td_v, 0, -1, 0, 0)});
  // The word written here is padding. The 8-byte table record lies 16 bytes before the object
  // because put rounds sizes up to 16, so bytes -8 to -1 belong to nothing.
  write32(displaced - 4, 4);
  EXPECT_EQ(cast(displaced, 0), displaced - 4);

  // A virtual base: the vbtable at complete + 4 holds 0x20 at +8.
  const uint32_t vb = object(0, 0, td_v, {base(td_v, 0, 4, 8, 0)});
  // The base's address is object + mdisp + pdisp + the entry at vdisp, here vb + 0 + 4 + 0x20 = vb
  // + 0x24.
  const uint32_t vbtable_words[3] = {0, 0, 0x20};
  write32(vb + 4, put(vbtable_words, sizeof vbtable_words));
  EXPECT_EQ(cast(vb, td_v), vb + 4 + 0x20);
  write32(vb + 4, unreadable());
  EXPECT_EQ(cast(vb, td_v), 0u) << "an unreadable vbtable gives 0";
}

TEST_F(MsvcrtClass, AFailedReferenceCastLogsOncePerCall) {
  const uint32_t td_a = type(".?AVActor@@"), td_c = type(".?AVSound@@");
  const uint32_t obj = object(0, 0, td_a, {base(td_a, 0, -1, 0, 0)});
  EXPECT_EQ(cast(obj, td_c, 1), 0u);
  // The middle call is a pointer cast: it fails with 0 as well but adds no line, hence a count of
  // 2 for three failures.
  EXPECT_EQ(cast(obj, td_c, 0), 0u);
  EXPECT_EQ(cast(obj, td_c, 1), 0u);
  const std::string log = log_text();
  const std::string line = "dynamic_cast to a reference failed: std::bad_cast would be thrown";
  size_t count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  EXPECT_NE(log.find("[msvcrt] " + line), std::string::npos) << log;

  const uint32_t broken = zeros(16);
  write32(broken, unreadable());
  EXPECT_EQ(cast(broken, td_a), 0u) << "an unreadable method table gives 0";
}

TEST_F(Msvcrt, EhPrologBuildsTheExceptionFrame) {
  write32(g_fs_base, 0x12345678);
  s_eh = EhSeen{};
  s_eh.thunk = hle_resolve("msvcrt.dll", "_EH_prolog", 0);
  ASSERT_TRUE(ht_is_raw(s_eh.thunk));
  s_eh.handler = 0x00405000;
  // This goes through eh_caller_fn and not the call helper, because _EH_prolog returns with esp
  // and ebp changed and the helper expects esp back where it was.
  call_t c = {VA_EH_CALLER, LX_STDCALL, 0, {}, 0, 0, 0};
  ASSERT_EQ(GuestFixture::call(c), 0) << lx_diag()->message;
  // entry_esp was taken before the push. The return slot s is reused for the old ebp, and the
  // three words below it hold -1, the handler and the previous list head, so esp ends at s - 12.
  const uint32_t s = s_eh.entry_esp - 4;  // the return slot the call pushed
  EXPECT_EQ(s_eh.esp, s - 12);
  EXPECT_EQ(s_eh.ebp, s);
  EXPECT_EQ(s_eh.eax, LX_RETURN_MARKER) << "eax is the return address";
  EXPECT_EQ(read32(s), 0x0BADF00Du) << "the caller's ebp";
  EXPECT_EQ(read32(s - 4), 0xFFFFFFFFu);
  EXPECT_EQ(read32(s - 8), 0x00405000u);
  EXPECT_EQ(read32(s - 12), 0x12345678u) << "the previous head of the exception list";
  EXPECT_EQ(read32(g_fs_base), s - 12) << "the new head";
}

TEST_F(Msvcrt, PureCallAndTerminateStopTheRun) {
  struct Case {
    const char *name, *message;
  } cases[] = {{"_purecall", "pure virtual function call"},
               {"?terminate@@YAXXZ", "terminate: an unhandled guest C++ exception"}};
  for (const Case &c : cases) {
    EXPECT_EQ(call_stops(c.name, {}), LX_STOP_ABI) << c.name;
    EXPECT_STREQ(lx_diag()->message, c.message);
    EXPECT_EQ(lx_diag()->va, uint32_t(VA_CALLER)) << "the running guest function";
  }
}

}  // namespace
}  // namespace msvcrt_test
