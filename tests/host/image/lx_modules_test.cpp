// Translated guest DLLs: finding, checking, laying out, binding, attaching and load counts.
#include "lx_modules.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dvh_hash.h"
#include "dvh_temp_folder.h"
#include "dvh_vpath.h"
#include "guest_fixture.h"
#include "guest_fn.h"
#include "hle_binding.h"
#include "lx_spine.h"
#include "pe_builder.h"

namespace {

namespace fs = std::filesystem;
using pe_test::PeBuilder;

constexpr uint32_t kBase = 0x780A0000, kEntry = 0x780A1000, kExported = 0x780A1010;

// The translated function has no user pointer, so the tests talk to it through these two globals,
// which SetUp resets.
std::vector<uint32_t> s_reasons;
uint32_t s_dll_main_result = 1;

// DllMain(hinst, reason, reserved) as the translator writes it: records the reason, ret 12.
void dll_main_fn() {
  GUEST_BEGIN(kEntry);
  // Arguments count from 0, so 1 is the reason: 1 for process attach, 0 for process detach.
  s_reasons.push_back(GUEST_ARG(1));
  eax = s_dll_main_result;
  GUEST_RET(12);
}

const lx_dispatch_row_t k_rows[] = {{kEntry, 0, dll_main_fn}};

// Its sections end at 0x4000, the image size that meta_for states. It has no relocations, so it
// can sit only at the base it is built for.
std::vector<uint8_t> stand_in_dll(uint32_t base = kBase) {
  PeBuilder b;
  b.image_base = base;
  b.add_section(".text", 0x1000, 0x1000);
  b.add_exports(0x2000, "MSVCIRT.DLL", 1, {{"??0ios@@IAE@XZ", 0x1010}});
  // Two imports of different kinds: one ordinary and one that no DLL provides, for the test that
  // binds them.
  b.add_imports(0x3000, {{"KERNEL32.dll", {{"Sleep"}}}, {"msvcrt.dll", {{"NoSuchExport"}}}});
  // The builder's default 0x0102 plus 0x2000, the PE flag that marks a DLL.
  b.characteristics = 0x2102;
  return b.build();
}

class Modules : public GuestFixture {
 protected:
  void SetUp() override {
    start(nullptr, 0);
    lx_modules_reset();
    s_reasons.clear();
    s_dll_main_result = 1;
    temp = std::make_unique<TempFolder>("dvh-modules");
    ASSERT_FALSE(temp->path().empty());
    root = temp->path();
    // The folder of the version that map() names; a test chooses between it and the root by where
    // it writes the DLL.
    fs::create_directories(root / "versions" / "en-116");
    paths = dvh_vpath_new();
    ASSERT_EQ(dvh_vpath_mount(paths, 'C', root.c_str()), 1);
  }
  // The guest fixture goes last because its start() ran first in SetUp.
  void TearDown() override {
    dvh_vpath_free(paths);
    temp.reset();
    lx_modules_reset();
    GuestFixture::TearDown();
  }
  void write(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Describes a DLL that is expected at kBase whatever base the bytes were built for, which is how
  // a misplaced file gets past the digest check. The digest text lives in the fixture so that it
  // outlasts this call; a second call overwrites it.
  lx_dll_meta_t meta_for(const std::vector<uint8_t> &bytes) {
    dvh_sha256_buffer_hex(bytes.data(), bytes.size(), digest);
    return lx_dll_meta_t{"msvcirt", "MSVCIRT.DLL", digest,         "", kBase, 0x4000,
                         kEntry,    kEntry,        kEntry + 0x100, 1,  0,     0};
  }
  // Returns 1 when the DLL is mapped, or 0 with the reason in msg.
  int map(const lx_dll_meta_t &meta) {
    const lx_lift_dll_t list[] = {{&meta, k_rows, 1}};
    return lx_modules_map(list, 1, paths, "en-116", msg, sizeof msg);
  }
  // Runs f on the attached guest thread inside a run frame; the stop kind, 0 when it returned.
  template <class F>
  static int run(F f) {
    // A lambda without captures can be passed as a plain function; f itself travels through data.
    // The callers' lambdas capture by reference, so their results are there once this returns.
    return lx_run([](void *data) { (*static_cast<F *>(data))(); }, &f);
  }

  std::unique_ptr<TempFolder> temp;
  fs::path root;
  dvh_vpath *paths = nullptr;
  char digest[DVH_SHA256_HEX_SIZE] = {};
  char msg[256] = {};
};

TEST_F(Modules, FindsByModuleNameOrDllPath) {
  const std::vector<uint8_t> dll = stand_in_dll();
  write(root / "MSVCIRT.DLL", dll);
  const lx_dll_meta_t meta = meta_for(dll);
  ASSERT_EQ(map(meta), 1) << msg;
  // A guest path, a file name, a bare module name and a path with forward slashes must all find
  // it, whatever their case.
  for (const char *name : {"C:\\GAME\\MSVCIRT.DLL", "msvcirt.dll", "MSVCIRT", "a/b/MsvcIrt.Dll"})
    EXPECT_NE(lx_module_find(name), nullptr) << name;
  EXPECT_EQ(lx_module_find("msvcirt.dl"), nullptr);
  EXPECT_EQ(lx_module_by_base(kBase), lx_module_at(0));
  EXPECT_EQ(lx_module_export(lx_module_at(0), "??0ios@@IAE@XZ", 0), kExported);
}

TEST_F(Modules, RefusesMissingForeignAndMisplacedFiles) {
  const std::vector<uint8_t> dll = stand_in_dll();
  const lx_dll_meta_t meta = meta_for(dll);
  // Nothing has been written to either folder yet.
  EXPECT_EQ(map(meta), 0);
  EXPECT_STREQ(msg, "MSVCIRT.DLL is not in the game folder");

  // A good copy at the root does not help when the version folder holds another build.
  write(root / "MSVCIRT.DLL", dll);
  std::vector<uint8_t> other = dll;
  // Flips one bit in the zero padding that ends the file. The image stays well formed, so only the
  // digest can tell it apart.
  other.back() ^= 1;
  write(root / "versions" / "en-116" / "MSVCIRT.DLL", other);
  EXPECT_EQ(map(meta), 0);
  EXPECT_STREQ(msg, "MSVCIRT.DLL is not the DLL this port was lifted from");

  // The right bytes laid out at another base than the translation expects.
  fs::remove(root / "versions" / "en-116" / "MSVCIRT.DLL");
  // The file was removed directly on disk, so the path lookup has to be told that the folder
  // changed. After that the copy at the root is the one that is found.
  dvh_vpath_invalidate(paths, (root / "versions" / "en-116").c_str());
  const std::vector<uint8_t> moved = stand_in_dll(0x70000000);
  write(root / "MSVCIRT.DLL", moved);
  // The digest is taken from the moved bytes and matches, so the refusal can come only from base
  // 0x70000000 where 0x780A0000 is expected.
  EXPECT_EQ(map(meta_for(moved)), 0);
  EXPECT_STREQ(msg, "MSVCIRT.DLL does not sit where the lift expects");
  EXPECT_EQ(lx_module_count(), 0u);
}

TEST_F(Modules, BindsImportsAndRegistersItsTable) {
  const std::vector<uint8_t> dll = stand_in_dll();
  write(root / "versions" / "en-116" / "MSVCIRT.DLL", dll);
  const lx_dll_meta_t meta = meta_for(dll);
  ASSERT_EQ(map(meta), 1) << msg;
  uint32_t bound = 0, implemented = 0;
  // Taken before binding, since other tables may be registered already; the check below is for
  // exactly one more.
  const uint32_t tables = lx_spine_table_count();
  EXPECT_EQ(lx_modules_bind(&bound, &implemented), 1) << "a missing import still binds to its thunk";
  EXPECT_EQ(bound, 2u);
  EXPECT_EQ(lx_spine_table_count(), tables + 1);
  EXPECT_NE(lx_find_entry(kEntry), nullptr);
}

TEST_F(Modules, AttachOnceThenLoadAndFreeCount) {
  const std::vector<uint8_t> dll = stand_in_dll();
  write(root / "MSVCIRT.DLL", dll);
  const lx_dll_meta_t meta = meta_for(dll);
  ASSERT_EQ(map(meta), 1) << msg;
  ASSERT_EQ(lx_modules_bind(nullptr, nullptr), 1);
  int result = 0;
  // DllMain runs guest code, so attaching has to happen inside a run frame.
  ASSERT_EQ(run([&] { result = lx_modules_attach_imported(); }), 0);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(run([&] { result = lx_modules_attach_imported(); }), 0);
  EXPECT_EQ(s_reasons, std::vector<uint32_t>{1}) << "DllMain runs once";

  lx_module_t *m = lx_module_at(0);
  uint32_t out = 0;
  // Attaching counts as one use and this load as the second. The first free leaves one, the next
  // one returns 1, reaches zero and runs DllMain with reason 0, and a third has nothing left to
  // release and returns 0.
  ASSERT_EQ(run([&] { out = lx_module_load(m); }), 0);
  EXPECT_EQ(out, kBase);
  EXPECT_EQ(s_reasons.size(), 1u) << "loading a mapped module only counts";
  ASSERT_EQ(run([&] { out = uint32_t(lx_module_free(m)); }), 0);
  ASSERT_EQ(run([&] { out = uint32_t(lx_module_free(m)); }), 0);
  EXPECT_EQ(out, 1u);
  EXPECT_EQ(s_reasons, (std::vector<uint32_t>{1, 0})) << "the last FreeLibrary detaches";
  ASSERT_EQ(run([&] { out = uint32_t(lx_module_free(m)); }), 0);
  EXPECT_EQ(out, 0u);
}

TEST_F(Modules, FailedDllMainIsReported) {
  const std::vector<uint8_t> dll = stand_in_dll();
  write(root / "MSVCIRT.DLL", dll);
  const lx_dll_meta_t meta = meta_for(dll);
  ASSERT_EQ(map(meta), 1) << msg;
  ASSERT_EQ(lx_modules_bind(nullptr, nullptr), 1);
  // A DllMain that returns 0 refuses the load. The run itself still ends normally; the failure
  // shows in the result alone.
  s_dll_main_result = 0;
  int result = 1;
  ASSERT_EQ(run([&] { result = lx_modules_attach_imported(); }), 0);
  EXPECT_EQ(result, 0);
}

TEST_F(Modules, ATranslatedDllExportWinsOverARow) {
  PeBuilder b;
  b.image_base = kBase;
  b.add_section(".text", 0x1000, 0x1000);
  b.add_exports(0x2000, "LZ32.DLL", 1, {{"LZClose", 0x1010}});
  const std::vector<uint8_t> dll = b.build();
  write(root / "LZ32.DLL", dll);
  dvh_sha256_buffer_hex(dll.data(), dll.size(), digest);
  // This image has no import section, so it ends at 0x3000 and not at the 0x4000 that meta_for
  // uses.
  const lx_dll_meta_t meta{"lz32", "LZ32.DLL", digest, "", kBase, 0x3000, kEntry, kEntry, kEntry, 1, 0, 0};
  const lx_lift_dll_t list[] = {{&meta, k_rows, 1}};
  // No version folder is given, so the copy at the root is used.
  ASSERT_EQ(lx_modules_map(list, 1, paths, nullptr, msg, sizeof msg), 1) << msg;
  // lx_modules_bind has not been called: mapping is enough for the module's exports to be found.
  // The DLL name also differs in case from the one mapped.
  EXPECT_EQ(hle_resolve("LZ32.dll", "LZClose", 0), kExported);
  EXPECT_TRUE(ht_is_thunk(hle_resolve("lz32.dll", "LZRead", 0))) << "a name the module lacks falls through";
}

}  // namespace
