// DirectDraw objects: the export rows, faces and QueryInterface, shared method tables, reference
// counts and destruction of chains and released objects, stale interface pointers, and the
// answer of methods without an implementation.
#include <map>
#include <set>
#include <string>

#include "ddraw_fixture.h"
#include "hle_rows.h"
#include "ht_thunk.h"
#include "log_capture.h"

namespace ddtest {
namespace {

// {6C14DB80-A733-11CE-A521-0020AF0BE560} and the others, in guest byte order.
const uint8_t kIDirectDraw2[16] = {0xE0, 0xF3, 0xA6, 0xB3, 0x43, 0x2B, 0xCF, 0x11,
                                   0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56};
const uint8_t kIDirectDraw4[16] = {0x9A, 0x50, 0x59, 0x9C, 0xBD, 0x39, 0xD1, 0x11,
                                   0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5};
const uint8_t kIDirectDrawSurface4[16] = {0x30, 0x86, 0x2B, 0x0B, 0x35, 0xAD, 0xD0, 0x11,
                                          0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B};

// Uses plain TEST without the fixture, since it reads only the table of export rows and needs no
// running guest.
TEST(DDrawRows, TheExportRows) {
  uint32_t count = 0;
  const hle_entry_t *rows = hle_ddraw_table(&count);
  ASSERT_EQ(count, 2u);
  std::set<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(rows[i].dll, "ddraw.dll");
    EXPECT_NE(rows[i].fn, nullptr) << rows[i].name;
    EXPECT_EQ(rows[i].conv, uint32_t(HLE_CALLEE_POPS)) << rows[i].name;
    // insert reports false in its second member when the name is already in the set, which is how
    // a duplicate export is caught.
    EXPECT_TRUE(names.insert(rows[i].name).second) << "twice: " << rows[i].name;
  }
  // Checked by index, so the order of the rows counts: the first takes three arguments, as
  // DirectDrawCreate does, and the second two, as DirectDrawEnumerateA does.
  EXPECT_EQ(rows[0].argc, 3u);
  EXPECT_EQ(rows[1].argc, 2u);
}

class DDrawObject : public DDraw {};

TEST_F(DDrawObject, CreateFacesAndQueryInterface) {
  LogCapture log;
  EXPECT_EQ(call("ddraw.dll", "DirectDrawCreate", {0, 0, 0}), E_INVALIDARG);
  EXPECT_EQ(call("ddraw.dll", "DirectDrawCreate", {0, buf(4), 1}), 0x80040110u) << "no aggregation";
  const uint32_t dd = create_dd();
  ASSERT_NE(dd, 0u);
  EXPECT_EQ(rd(dd + 12), 0x43464444u) << "the face tag";
  // The word at offset 4 identifies the record: the low half is the slot plus 1, the high half the
  // generation. The first object gives 0x00010001.
  EXPECT_EQ(rd(dd + 4), 1u | 1u << 16) << "slot 0 + 1 and generation 1 after the start";
  EXPECT_NE(log.text().find("DirectDrawCreate: DirectDraw object at guest 0x"), std::string::npos);

  const uint32_t out = buf(4);
  // An object's faces lie 16 bytes apart: IDirectDraw at 0, IDirectDraw2 at 16, IDirectDraw4 at
  // 32. QueryInterface answers with the address of another face of the same object, whichever face
  // it is called on.
  ASSERT_EQ(m(dd + 32, QI, {put(kIDirectDraw2, 16), out}), DD_OK) << "from the IDirectDraw4 face";
  EXPECT_EQ(rd(out), dd + 16);
  ASSERT_EQ(m(dd, QI, {put(kIDirectDraw4, 16), out}), DD_OK);
  EXPECT_EQ(rd(out), dd + 32);
  // Creation gave 1 and the two successful queries one each, so this AddRef makes 4.
  EXPECT_EQ(m(dd + 16, ADDREF, {}), 4u) << "one count for every face";
  EXPECT_EQ(m(dd, QI, {put(kIDirect3D3, 16), out}), E_NOINTERFACE);
  // out still held dd + 32 from the last successful query, so the 0 shows that a refused query
  // clears the caller's pointer.
  EXPECT_EQ(rd(out), 0u);
  EXPECT_NE(
      log.text().find("interface not provided (Direct3D is offered only where the Vulkan renderer draws "
                      "into the game's window: not with the software renderer, nor in a headless boot)"),
      std::string::npos);
  EXPECT_EQ(m(dd, QI, {put(kIDirectDraw2, 16), 0}), E_INVALIDARG);

  // A second object: another slot, the same method tables.
  const uint32_t dd2 = create_dd();
  // The low half is now 2: slot 1 plus 1, as dd still holds slot 0.
  EXPECT_EQ(rd(dd2 + 4) & 0xFFFF, 2u);
  EXPECT_EQ(rd(dd2), rd(dd));
  EXPECT_EQ(rd(dd2 + 32), rd(dd + 32));
  EXPECT_NE(rd(dd + 16), rd(dd)) << "IDirectDraw2 has its own table";
  EXPECT_EQ(lx_ddraw_device_count(), 2u);

  const uint32_t s = offscreen(dd, 8, 8);
  ASSERT_EQ(m(s, QI, {put(kIDirectDrawSurface4, 16), out}), DD_OK);
  EXPECT_EQ(rd(out), s + 48);
  // Creation and the query made 2 counts. Releasing through the face at + 48 leaves 1, so the
  // surface is still alive for the query below.
  EXPECT_EQ(m(s + 48, RELEASE, {}), 1u);
  EXPECT_EQ(m(s, QI, {put(kIDirect3D3, 16), out}), E_NOINTERFACE);
}

TEST_F(DDrawObject, ReleasedObjectOutlivesItsSurfaces) {
  LogCapture log;
  const uint32_t dd = exclusive_dd();
  const uint32_t a = offscreen(dd, 4, 4), b = offscreen(dd, 4, 4);
  // The count falls to 0, but the two surfaces keep the object's record. From here on dd must not
  // be used as a live interface, while a and b still work.
  EXPECT_EQ(m(dd, RELEASE, {}), 0u);
  EXPECT_NE(log.text().find("DirectDraw object released (2 surfaces still alive)"), std::string::npos);
  EXPECT_EQ(lx_ddraw_device_count(), 1u) << "kept while surfaces live";
  EXPECT_EQ(m(a, RELEASE, {}), 0u);
  EXPECT_EQ(lx_ddraw_device_count(), 1u);
  EXPECT_EQ(m(b, RELEASE, {}), 0u);
  EXPECT_EQ(lx_ddraw_device_count(), 0u) << "gone with its last surface";
  EXPECT_EQ(lx_ddraw_surface_count(), 0u);
  // An address that once named a surface no longer resolves after its last release.
  EXPECT_EQ(lx_ddraw_surface_from(a), -1);
}

TEST_F(DDrawObject, BackBuffersLiveWithTheirChain) {
  const uint32_t dd = exclusive_dd();
  const uint32_t front = flip_chain(dd, 1);
  // The front and its one back buffer are separate surfaces, hence 2.
  EXPECT_EQ(lx_ddraw_surface_count(), 2u);
  const uint32_t back = attached(front, kBackBuffer);
  EXPECT_EQ(m(back, RELEASE, {}), 0u) << "the count the attachment gave";
  EXPECT_EQ(lx_ddraw_surface_count(), 2u) << "kept while its front lives";
  // A back buffer in a living chain may stand at count 0 and be taken up again, so 0 does not mean
  // its record is gone.
  EXPECT_EQ(m(back, ADDREF, {}), 1u);
  EXPECT_EQ(m(back, RELEASE, {}), 0u);
  EXPECT_EQ(m(front, RELEASE, {}), 0u);
  EXPECT_EQ(lx_ddraw_surface_count(), 0u) << "the chain goes whole";

  // A back buffer the game still holds outlives its chain as an orphan.
  const uint32_t front2 = flip_chain(dd, 2);
  // The chain has three surfaces, and GetAttachedSurface puts a count on this one. Releasing the
  // front then frees the front and the other back buffer, which leaves 1.
  const uint32_t held = attached(front2, kBackBuffer);
  EXPECT_EQ(m(front2, RELEASE, {}), 0u);
  EXPECT_EQ(lx_ddraw_surface_count(), 1u);
  EXPECT_EQ(m(held, S_ISLOST, {}), DD_OK);
  EXPECT_EQ(m(held, RELEASE, {}), 0u);
  EXPECT_EQ(lx_ddraw_surface_count(), 0u);
  EXPECT_EQ(m(dd, 21, {800, 600, 16}), DD_OK) << "the object has no primary any more";
}

// Every method called through a stale interface pointer, all other arguments 0: the answer of
// its invalid `this` (or of the argument it checks first), never a fault.
TEST_F(DDrawObject, StalePointersGetEachMethodsInvalidObjectResult) {
  // Expected answers by method name. A method missing here is expected to answer E_NOTIMPL, so
  // implementing one means adding its row. An inherited method goes under the interface that
  // introduced it: IDirectDraw4's SetDisplayMode is looked up as IDirectDraw::SetDisplayMode.
  const std::map<std::string, uint32_t> k_results = {
      {"IDirectDraw::QueryInterface", E_INVALIDARG},
      {"IDirectDraw::AddRef", 0},
      {"IDirectDraw::Release", 0},
      {"IDirectDraw::CreateClipper", E_INVALIDARG},
      {"IDirectDraw::CreatePalette", E_INVALIDARG},
      {"IDirectDraw::CreateSurface", E_INVALIDARG},
      {"IDirectDraw::EnumDisplayModes", E_INVALIDARG},
      {"IDirectDraw::FlipToGDISurface", DD_OK},
      {"IDirectDraw::GetCaps", E_INVALIDARG},
      {"IDirectDraw::GetDisplayMode", E_INVALIDARG},
      {"IDirectDraw::GetFourCCCodes", E_INVALIDARG},
      {"IDirectDraw::GetMonitorFrequency", E_INVALIDARG},
      {"IDirectDraw::Initialize", DDERR_ALREADYINITIALIZED},
      {"IDirectDraw::RestoreDisplayMode", DD_OK},
      {"IDirectDraw::SetCooperativeLevel", DDERR_INVALIDOBJECT},
      {"IDirectDraw::SetDisplayMode", DDERR_INVALIDOBJECT},
      {"IDirectDraw2::GetAvailableVidMem", E_INVALIDARG},
      {"IDirectDraw4::RestoreAllSurfaces", DD_OK},
      {"IDirectDraw4::TestCooperativeLevel", DDERR_NOCOOPERATIVELEVELSET},
      {"IDirectDraw4::GetDeviceIdentifier", E_INVALIDARG},
      {"IDirectDrawSurface::QueryInterface", E_INVALIDARG},
      {"IDirectDrawSurface::AddRef", 0},
      {"IDirectDrawSurface::Release", 0},
      {"IDirectDrawSurface::AddAttachedSurface", E_INVALIDARG},
      {"IDirectDrawSurface::Blt", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::BltFast", E_INVALIDARG},
      {"IDirectDrawSurface::DeleteAttachedSurface", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::Flip", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::GetAttachedSurface", E_INVALIDARG},
      {"IDirectDrawSurface::GetBltStatus", DD_OK},
      {"IDirectDrawSurface::GetCaps", E_INVALIDARG},
      {"IDirectDrawSurface::GetClipper", E_INVALIDARG},
      {"IDirectDrawSurface::GetColorKey", E_INVALIDARG},
      {"IDirectDrawSurface::GetDC", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::GetFlipStatus", DD_OK},
      {"IDirectDrawSurface::GetPalette", E_INVALIDARG},
      {"IDirectDrawSurface::GetPixelFormat", E_INVALIDARG},
      {"IDirectDrawSurface::GetSurfaceDesc", E_INVALIDARG},
      {"IDirectDrawSurface::Initialize", DDERR_ALREADYINITIALIZED},
      {"IDirectDrawSurface::IsLost", DD_OK},
      {"IDirectDrawSurface::Lock", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::ReleaseDC", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::Restore", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::SetClipper", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::SetColorKey", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::SetPalette", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface::Unlock", DDERR_INVALIDOBJECT},
      {"IDirectDrawSurface2::GetDDInterface", E_INVALIDARG},
      {"IDirectDrawPalette::QueryInterface", E_NOINTERFACE},
      {"IDirectDrawPalette::AddRef", 0},
      {"IDirectDrawPalette::Release", 0},
      {"IDirectDrawPalette::GetCaps", E_INVALIDARG},
      {"IDirectDrawPalette::GetEntries", E_INVALIDARG},
      {"IDirectDrawPalette::SetEntries", E_INVALIDARG},
      {"IDirectDrawClipper::QueryInterface", E_NOINTERFACE},
      {"IDirectDrawClipper::AddRef", 0},
      {"IDirectDrawClipper::Release", 0},
      {"IDirectDrawClipper::GetHWnd", E_INVALIDARG},
      {"IDirectDrawClipper::SetHWnd", DDERR_INVALIDOBJECT},
  };
  LogCapture log;
  const uint32_t dd = exclusive_dd();
  const uint32_t out = buf(4);
  ASSERT_EQ(m(dd, DD_CREATECLIPPER, {0, out, 0}), DD_OK);
  const uint32_t clipper = rd(out);
  ASSERT_EQ(m(dd, DD_CREATEPALETTE, {0x44, 0, out, 0}), DD_OK);
  const uint32_t palette = rd(out);
  const uint32_t surface = offscreen(dd, 4, 4);
  // A spare object to release, since dd must stay alive: it owns the surfaces made here and is
  // checked at the end.
  const uint32_t victim = create_dd();

  // Faces whose records are gone, copied before, plus a face of a live slot whose generation is
  // not the record's (the slot reused).
  struct Face {
    const char *what;
    uint32_t address, count;
  };
  std::vector<Face> faces;
  // Copies the 16-byte face before the releases, because its record may be gone afterwards, and
  // puts the copy at a guest address of its own. The copy keeps the method table pointer, so its
  // methods can still be called, and the old slot and generation, which no longer name a live
  // record. `count` is the number of slots in that face's table.
  auto stale = [&](const char *what, uint32_t object, uint32_t offset, uint32_t count, uint32_t releases) {
    std::array<uint32_t, 4> words;
    std::memcpy(words.data(), gm_ptr(object + offset, 16), 16);
    for (uint32_t i = 0; i < releases; ++i) m(object, RELEASE, {});
    faces.push_back({what, put(words.data(), 16), count});
  };
  stale("IDirectDraw", victim, 0, 23, 1);
  const uint32_t victim2 = create_dd();
  // Takes no release because both copies come from victim2. The object has to live until its
  // IDirectDraw4 face is copied too, and that call's single release makes both copies stale.
  stale("IDirectDraw2", victim2, 16, 24, 0);
  stale("IDirectDraw4", victim2, 32, 28, 1);
  const uint32_t s2 = offscreen(dd, 2, 2);
  stale("IDirectDrawSurface4", s2, 48, 45, 1);
  stale("IDirectDrawSurface", surface, 0, 36, 1);
  stale("IDirectDrawClipper", clipper, 0, 9, 1);
  stale("IDirectDrawPalette", palette, 0, 7, 1);
  // A live DirectDraw slot with another generation.
  std::array<uint32_t, 4> forged;
  std::memcpy(forged.data(), gm_ptr(dd, 16), 16);
  // Raises only the high half: 0x00010001 becomes 0x00020001. The slot is still that of the live
  // dd, so nothing but the generation tells this face from a real one.
  forged[1] += 1u << 16;
  faces.push_back({"forged IDirectDraw", put(forged.data(), 16), 23});

  for (const Face &f : faces) {
    // The table outlives the object because all objects share it, so a stale face still leads to
    // real thunks.
    const uint32_t table = rd(f.address);
    for (uint32_t slot = 0; slot < f.count; ++slot) {
      const uint32_t thunk = rd(table + 4 * slot);
      const char *name = ht_name(thunk);
      ASSERT_NE(name, nullptr) << f.what << " slot " << slot;
      const auto it = k_results.find(name);
      const uint32_t want = it == k_results.end() ? E_NOTIMPL : it->second;
      // ht_argc counts the interface pointer as well, and thunk_call adds that itself. Lock has 5
      // arguments in all, so it gets 4 zeros.
      const std::vector<uint32_t> zeros(ht_argc(thunk) - 1, 0);
      // thunk_call also expects the guest call to end with stop 0, so a fault fails the test even
      // if eax happens to match.
      EXPECT_EQ(thunk_call(thunk, f.address, zeros), want) << f.what << ": " << name;
    }
  }
  EXPECT_EQ(lx_ddraw_surface_count(), 0u) << "no method made anything";
  // The forged face went through Release and every other IDirectDraw slot, and none of it may have
  // reached the real dd.
  EXPECT_EQ(m(dd, DD_SETDISPLAYMODE, {800, 600, 16}), DD_OK) << "the live object still answers";
}

TEST_F(DDrawObject, UnimplementedMethodsLogOncePerHashClass) {
  LogCapture log;
  const uint32_t dd = create_dd();
  EXPECT_EQ(m(dd, 3, {}), E_NOTIMPL);
  // The second call gives the same answer but adds no log line, since the class of this name has
  // already logged.
  EXPECT_EQ(m(dd, 3, {}), E_NOTIMPL);
  EXPECT_EQ(log.count("IDirectDraw::Compact is not implemented"), 1);
  // Names of one class: (hash x 31 + byte) & 63 agrees for every method name with the same value.
  auto hash = [](const std::string &n) {
    // Keeps six bits, so names fall into 64 classes. Starting from 0, "I" (73) gives 73 & 63 = 9,
    // then "D" (68) gives (9 * 31 + 68) & 63 = 347 & 63 = 27. Masking at each step gives the same
    // result as masking once at the end.
    uint32_t h = 0;
    for (unsigned char c : n) h = (h * 31 + c) & 63;
    return h;
  };
  const std::vector<std::pair<uint32_t, std::string>> rows = {{7, "IDirectDraw::DuplicateSurface"},
                                                              {9, "IDirectDraw::EnumSurfaces"},
                                                              {14, "IDirectDraw::GetGDISurface"},
                                                              {16, "IDirectDraw::GetScanLine"},
                                                              {17, "IDirectDraw::GetVerticalBlankStatus"}};
  // Starts with Compact because the calls above have used up its class. A later name with the same
  // hash is expected to stay silent.
  std::set<uint32_t> seen = {hash("IDirectDraw::Compact")};
  for (const auto &row : rows) {
    const uint32_t thunk = rd(rd(dd) + 4 * row.first);
    EXPECT_EQ(thunk_call(thunk, dd, std::vector<uint32_t>(ht_argc(thunk) - 1, 0)), E_NOTIMPL) << row.second;
    // Only the first name of a class logs, so the expected count depends on the order of the rows.
    // Each method still has to answer E_NOTIMPL, logged or not.
    const bool fresh = seen.insert(hash(row.second)).second;
    EXPECT_EQ(log.count(row.second + " is not implemented"), fresh ? 1 : 0) << row.second;
  }
  EXPECT_EQ(m(dd, 22, {0, 0}), E_NOTIMPL) << "WaitForVerticalBlank";
  EXPECT_EQ(m(dd, 22, {0, 0}), E_NOTIMPL);
  EXPECT_EQ(log.count("WaitForVerticalBlank is not implemented"), 0) << "never waits, never logs";
}

TEST_F(DDrawObject, EnumerateCallsBackOnceWithTheVirtualDisplay) {
  EXPECT_EQ(call("ddraw.dll", "DirectDrawEnumerateA", {0, 0}), E_INVALIDARG);
  device_calls().clear();
  // The recording callback sets eax to 0, the answer that stops an enumeration, and the result is
  // still DD_OK.
  EXPECT_EQ(call("ddraw.dll", "DirectDrawEnumerateA", {kEnumDevice, 0x1234}), DD_OK)
      << "whatever the callback answered";
  ASSERT_EQ(device_calls().size(), 1u);
  // The display is reported with a null GUID pointer, the same value create_dd passes to
  // DirectDrawCreate.
  EXPECT_EQ(device_calls()[0].guid, 0u);
  EXPECT_EQ(device_calls()[0].description, "Linux virtual display");
  EXPECT_EQ(device_calls()[0].name, "display");
  // The second argument of the export must reach the callback unchanged as its fourth.
  EXPECT_EQ(device_calls()[0].context, 0x1234u);
}

}  // namespace
}  // namespace ddtest
