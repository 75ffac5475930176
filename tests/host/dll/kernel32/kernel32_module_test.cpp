// kernel32 on a translated guest DLL: GetModuleHandleA, LoadLibraryA (reference counted,
// DllMain when it loads a module that was freed), GetProcAddress and FreeLibrary through the
// game's import thunks.
#include <cstdio>
#include <vector>

#include "dvh_hash.h"
#include "k32_fixture.h"
#include "lx_modules.h"
#include "pe_builder.h"

namespace k32test {
namespace {

// A small PE file is built, mapped as a guest DLL and then loaded and freed through the kernel32
// entries. Its DllMain is a host function that records each reason it is called with, so the tests
// can see exactly when the module is attached or detached. The reference count carries over from
// one call to the next, so the order of the calls in the test matters.
constexpr uint32_t kBase = 0x780A0000, kEntry = 0x780A1000;

// Filled by dll_main_fn in call order and cleared in SetUp. The value 1 means attach and 0 means
// detach.
std::vector<uint32_t> s_reasons;

// DllMain(hinst, reason, reserved): records the reason, ret 12.
void dll_main_fn() {
  GUEST_BEGIN(kEntry);
  // Arguments count from 0, so 1 is the reason, between the instance handle and the reserved
  // value. The return pops all three, 12 bytes.
  s_reasons.push_back(GUEST_ARG(1));
  eax = 1;
  GUEST_RET(12);
}

const lx_dispatch_row_t k_dll_rows[] = {{kEntry, 0, dll_main_fn}};

class Kernel32Module : public Kernel32Test {
 protected:
  void extra_rows(std::vector<lx_dispatch_row_t> &rows) override { rows.push_back(k_dll_rows[0]); }
  void SetUp() override {
    Kernel32Test::SetUp();
    // Module state outlives a single test, so it is reset before mapping and again in TearDown.
    lx_modules_reset();
    s_reasons.clear();
    pe_test::PeBuilder b;
    b.image_base = kBase;
    b.add_section(".text", 0x1000, 0x1000);
    // The export sits at offset 0x1010 from the image base, so GetProcAddress must answer kBase +
    // 0x1010.
    b.add_exports(0x2000, "MSVCIRT.DLL", 1, {{"??0ios@@IAE@XZ", 0x1010}});
    b.characteristics = 0x2102;
    const std::vector<uint8_t> dll = b.build();
    std::FILE *f = std::fopen(host("c/MSVCIRT.DLL").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(dll.data(), 1, dll.size(), f);
    std::fclose(f);
    // The digest is taken from the same bytes that were written to the file, so the module's
    // description agrees with what is on disk.
    dvh_sha256_buffer_hex(dll.data(), dll.size(), digest_);
    meta_ = lx_dll_meta_t{"msvcirt", "MSVCIRT.DLL", digest_,        "", kBase, 0x3000,
                          kEntry,    kEntry,        kEntry + 0x100, 1,  0,     0};
    // The list is local but points at meta_, which is a member and so lives as long as the test.
    const lx_lift_dll_t list[] = {{&meta_, k_dll_rows, 1}};
    char msg[256];
    ASSERT_EQ(lx_modules_map(list, 1, vpath_, nullptr, msg, sizeof msg), 1) << msg;
  }
  void TearDown() override {
    Kernel32Test::TearDown();
    lx_modules_reset();
  }

  char digest_[DVH_SHA256_HEX_SIZE] = {};
  lx_dll_meta_t meta_{};
};

// The count runs 1 after mapping, 3 after two loads, then 2, 1 and 0 over three frees;
// GetModuleHandleA adds nothing. Only the step to 0 calls DllMain with 0, a fourth free fails with
// error 6, and the next load starts again from 0 and calls it with 1.
TEST_F(Kernel32Module, LoadLibraryCountsAndTheLastFreeDetaches) {
  EXPECT_EQ(k("GetModuleHandleA", {str("C:\\MSVCIRT.DLL")}), kBase);
  EXPECT_EQ(k("GetModuleHandleA", {str("msvcirt")}), kBase);
  EXPECT_TRUE(s_reasons.empty()) << "GetModuleHandleA loads nothing";
  // Mapping counts as the first load (the boot attaches it); LoadLibraryA adds references.
  EXPECT_EQ(k("LoadLibraryA", {str("MSVCIRT.DLL")}), kBase);
  EXPECT_EQ(k("LoadLibraryA", {str("msvcirt.dll")}), kBase);
  EXPECT_TRUE(s_reasons.empty()) << "a loaded module's DllMain does not run again";
  EXPECT_EQ(k("GetProcAddress", {kBase, str("??0ios@@IAE@XZ")}), kBase + 0x1010);
  hle_set_last_error(0);
  EXPECT_EQ(k("GetProcAddress", {kBase, str("NoSuch")}), 0u);
  EXPECT_EQ(hle_last_error(), 127u);
  EXPECT_EQ(k("FreeLibrary", {kBase}), 1u);
  EXPECT_EQ(k("FreeLibrary", {kBase}), 1u);
  EXPECT_TRUE(s_reasons.empty());
  EXPECT_EQ(k("FreeLibrary", {kBase}), 1u);
  EXPECT_EQ(s_reasons, std::vector<uint32_t>{0}) << "the last reference detaches";
  hle_set_last_error(0);
  EXPECT_EQ(k("FreeLibrary", {kBase}), 0u) << "freed more often than loaded";
  EXPECT_EQ(hle_last_error(), 6u);
  EXPECT_EQ(k("LoadLibraryA", {str("msvcirt")}), kBase);
  EXPECT_EQ(s_reasons, (std::vector<uint32_t>{0, 1})) << "loaded again: attached again";
  EXPECT_EQ(k("GetModuleFileNameA", {kBase, alloc(64), 64}), 0u) << "only the game's own file name is known";
  EXPECT_EQ(hle_last_error(), 126u);
}

}  // namespace
}  // namespace k32test
