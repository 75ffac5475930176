// The Direct3D interfaces over the runtime against the fake GPU operations: the hardware switch
// and DirectDraw's faces, the device's creation, refusals and failure budget, viewports,
// scenes, the state tables, draws with their draw state, textures and the summary line.
#include <gtest/gtest.h>

#include "d3d_fixture.h"
#include "log_capture.h"

namespace d3dtest {
namespace {

// Availability is asked at each call, not fixed when an object is made: the DirectDraw object
// created while the GPU is unavailable refuses the Direct3D face, then hands it out once the GPU
// is back.
TEST_F(D3D, HardwareAnswersFromTheInstalledTableAndItsAvailability) {
  EXPECT_EQ(lx_d3d_hardware(), 1);
  fakegpu::gpu().available = false;
  EXPECT_EQ(lx_d3d_hardware(), 0);
  const uint32_t plain = create_dd();
  const uint32_t out = buf(4);
  EXPECT_EQ(m(plain, QI, {put(kIDirect3D3, 16), out}), E_NOINTERFACE);
  fakegpu::gpu().available = true;
  EXPECT_NE(query(plain, kIDirect3D3), 0u);
  // With no table installed there is neither hardware nor a name to report, even though the fake
  // itself is still available.
  lx_d3d_set_gpu(nullptr);
  EXPECT_EQ(lx_d3d_hardware(), 0);
  EXPECT_EQ(lx_d3d_gpu_name(), nullptr);
}

// Kinds 0 to 3 have method tables; 4 is one past the end and must answer a null table, a count of
// 0 and no vtable.
TEST_F(D3D, MethodTablesHaveTheirRowsAndUnbuiltRowsAnswerNotImplemented) {
  const uint32_t expected[5] = {12, 42, 21, 6, 0};
  for (uint32_t kind = 0; kind < 5; ++kind) {
    // Starts at a value no kind reports, so a count that was left unwritten shows up, for kind 4
    // as well.
    uint32_t count = 99;
    const lx_com_method_t *rows = lx_d3d_methods(kind, &count);
    EXPECT_EQ(count, expected[kind]) << kind;
    EXPECT_EQ(rows == nullptr, kind == 4) << kind;
    EXPECT_EQ(lx_d3d_vtable(kind) != 0, kind < 4) << kind;
  }
  EXPECT_EQ(lx_d3d_vtable(1), lx_d3d_vtable(1)) << "built once";
  LogCapture log;
  scene_objects();
  // An unbuilt row must still be callable: it answers an error, names the method in the log and
  // raises the unsupported counter, which the summary line later prints.
  EXPECT_EQ(m(d3, D3_CREATELIGHT, {buf(4), 0}), E_NOTIMPL);
  EXPECT_EQ(log.count("IDirect3D3::CreateLight is not implemented (the game was not seen calling it)"), 1);
  lx_d3d_stats_t stats;
  lx_d3d_stats(&stats);
  EXPECT_EQ(stats.counters.unsupported_calls, 1u);
}

TEST_F(D3D, EnumDevicesReportsOneHardwareDeviceAndTheZBufferFormats) {
  scene_objects();
  ASSERT_EQ(m(d3, D3_ENUMDEVICES, {kEnumD3D, 0x1234}), DD_OK);
  ASSERT_EQ(d3d_calls().size(), 1u);
  const D3DDeviceCall &c = d3d_calls()[0];
  EXPECT_EQ(0, std::memcmp(c.guid.data(), kHalDevice, 16));
  EXPECT_EQ(c.description, "Fake hardware (Dravenholt compatibility layer)");
  EXPECT_EQ(c.name, "Direct3D HAL");
  EXPECT_EQ(c.context, 0x1234u);
  // Reads one 32-bit field of the captured description by its byte offset.
  auto word = [&](uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, c.hardware.data() + offset, 4);
    return v;
  };
  // Size, flags, device caps, triangle raster caps, z depths, max texture, texture op caps.
  const uint32_t fields[][2] = {{0, 252},     {4, 0x7FF},  {12, 0x83E51}, {100 + 8, 0x200B1},
                                {160, 0x600}, {180, 2048}, {244, 0x104F}};
  // The expected words are keyed by byte offset into the device description. The one at 100 + 8
  // lies in the nested triangle capabilities, which start at 100, and 180 is the largest texture
  // width, 2048.
  for (const auto &f : fields) EXPECT_EQ(word(f[0]), f[1]) << f[0];

  // The context reaches the callback, which uses it to decide when to stop: with 9 both formats
  // arrive, with 1 only the first.
  ASSERT_EQ(m(d3, D3_ENUMZBUFFERFORMATS, {0, kEnumFormat, 9}), DD_OK);
  ASSERT_EQ(format_calls().size(), 2u);
  EXPECT_EQ(format_calls()[0][3], 16u);
  // The second format's depth mask has 24 bits set, against a depth of 16 for the first.
  EXPECT_EQ(format_calls()[1][5], 0xFFFFFFu);
  format_calls().clear();
  ASSERT_EQ(m(d3, D3_ENUMZBUFFERFORMATS, {0, kEnumFormat, 1}), DD_OK);
  EXPECT_EQ(format_calls().size(), 1u) << "a callback answering 0 stops the enumeration";
  // Without a callback there is nothing to report to, so the call is refused.
  EXPECT_EQ(m(d3, D3_ENUMDEVICES, {0, 0}), E_INVALIDARG);
}

// Follows references through a device's life: what it takes from the surface and the viewport at
// creation and attachment must be given back at release, without taking the game's own references
// along.
TEST_F(D3D, CreateDeviceDrawsIntoTheSurfaceAndReleaseGivesItsReferencesBack) {
  LogCapture log;
  scene_objects();
  device = create_device(back);
  ASSERT_NE(device, 0u);
  char line[160];
  std::snprintf(
      line, sizeof line,
      "CreateDevice: IDirect3DDevice3 at guest 0x%08X draws into a 640x480 surface with its z-buffer "
      "through Fake",
      device);
  EXPECT_EQ(log.count(line), 1);
  // The starting values follow Direct3D's defaults, and depth testing is on because the surface
  // has a z-buffer attached. Cull mode 3 is counter-clockwise, colour operation 4 is modulate, and
  // each stage's texture coordinate index starts as its own number, hence 3 for stage 3.
  EXPECT_EQ(render_state(7), 1u) << "ZENABLE with a z-buffer";
  EXPECT_EQ(render_state(22), 3u);
  EXPECT_EQ(stage_state(0, 1), 4u);
  EXPECT_EQ(stage_state(3, 11), 3u);
  lx_d3d_stats_t stats;
  lx_d3d_stats(&stats);
  EXPECT_EQ(stats.devices, 1u);

  // The device holds the back buffer: releasing the game's reference leaves it alive.
  const uint32_t surfaces = lx_ddraw_surface_count();
  const uint32_t vp = viewport();
  ASSERT_EQ(m(device, DV_ADDVIEWPORT, {vp}), DD_OK);
  // A result of 0 means the game held the only reference: the attached viewport does not keep the
  // device alive.
  EXPECT_EQ(m(device, RELEASE, {}), 0u);
  std::snprintf(line, sizeof line, "IDirect3DDevice3 at guest 0x%08X released", device);
  EXPECT_EQ(log.count(line), 1);
  lx_d3d_stats(&stats);
  EXPECT_EQ(stats.devices, 0u);
  EXPECT_EQ(stats.viewports, 1u) << "the game still holds its viewport";
  // The count is the one taken before the release, so the device let go of its surface without
  // destroying it.
  EXPECT_EQ(lx_ddraw_surface_count(), surfaces);
  // The viewport outlives its device and must have been detached from it; a clear then answers an
  // error instead of reaching a device that is gone.
  EXPECT_EQ(m(vp, VP_CLEAR2, {0, 0, 1, 0, 0, 0}), D3DERR_VIEWPORTHASNODEVICE);
  // Reaching 0 here shows that the device's reference on the viewport was given back; had it
  // leaked, 1 would be left.
  EXPECT_EQ(m(vp, RELEASE, {}), 0u);
}

// Each row breaks one condition and leaves the others valid, so the result names the check that
// fired.
TEST_F(D3D, CreateDeviceRefusals) {
  scene_objects();
  const uint32_t out = buf(4);
  const uint32_t hal = put(kHalDevice, 16);
  struct Case {
    const char *what;
    std::vector<uint32_t> args;
    bool available;
    uint32_t result;
  } cases[] = {
      {"no out", {hal, back, 0, 0}, true, E_INVALIDARG},
      {"outer object", {hal, back, out, 1}, true, CLASS_E_NOAGGREGATION},
      {"not a surface", {hal, dd, out, 0}, true, E_INVALIDARG},
      {"no GPU available", {hal, back, out, 0}, false, E_FAIL},
  };
  for (const Case &c : cases) {
    // Set for every row, since the last one switches the GPU off.
    fakegpu::gpu().available = c.available;
    // A marker that must be gone afterwards: a refused creation still writes 0 to the out pointer,
    // so the game cannot pick up a stale device.
    wr(out, 0xDEAD);
    EXPECT_EQ(m(d3, D3_CREATEDEVICE, c.args), c.result) << c.what;
    // The third argument is the out pointer; the first row passes none, so there is nothing to
    // read back.
    if (c.args[2]) {
      EXPECT_EQ(rd(out), 0u) << c.what;
    }
  }
  // The last row left the GPU unavailable, and the creation below needs it.
  fakegpu::gpu().available = true;

  // Another device class is served as the hardware device, with one notice.
  LogCapture log;
  uint32_t r = 0;
  device = create_device(back, kRgbDevice, &r);
  EXPECT_EQ(r, DD_OK);
  EXPECT_EQ(log.count("CreateDevice for another device class: answered with the Fake hardware device"), 1);
}

// Seventy failing calls write 64 lines, yet each one still returns its error. The budget is shared
// by all failure lines, not kept per method.
TEST_F(D3D, FailureLinesStopAfterSixtyFourWhileResultsStay) {
  scene_objects();
  device = create_device(back);
  LogCapture log;
  for (int i = 0; i < 70; ++i) EXPECT_EQ(m(device, DV_ENDSCENE, {}), D3DERR_SCENE_NOT_IN_SCENE);
  EXPECT_EQ(log.count("IDirect3DDevice3::EndScene failed: 0x887602F9"), 64);
  // The budget is already spent by EndScene, so this call returns its error but its notice is no
  // longer written.
  EXPECT_EQ(m(d3, D3_CREATELIGHT, {buf(4), 0}), E_NOTIMPL);
  EXPECT_EQ(log.count("is not implemented"), 0) << "the same budget";
}

TEST_F(D3D, ScenesAndTheFogColourSource) {
  scene_objects();
  device = create_device(back);
  // Static because the source is a plain function pointer: the lambda below cannot capture a
  // local.
  static uint32_t fog = 0;
  lx_d3d_set_fog_sync([](uint32_t *colour) -> int32_t {
    *colour = fog;
    // The return value says whether there is a colour; 0 makes BeginScene ignore what was written.
    return fog != 0;
  });
  fog = 0x00123456;
  EXPECT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  // The fog colour is stored with its alpha forced to 0xFF: 0x00123456 becomes 0xFF123456.
  EXPECT_EQ(render_state(34), 0xFF123456u);
  EXPECT_EQ(fakegpu::gpu().count("begin"), 1u);
  // Scenes do not nest, and a refused begin or end leaves the scene state as it was: the EndScene
  // below still succeeds once and then fails.
  EXPECT_EQ(m(device, DV_BEGINSCENE, {}), D3DERR_SCENE_IN_SCENE);
  EXPECT_EQ(m(device, DV_ENDSCENE, {}), DD_OK);
  EXPECT_EQ(m(device, DV_ENDSCENE, {}), D3DERR_SCENE_NOT_IN_SCENE);
  fog = 0;
  // Set by the game, so the value keeps its zero alpha; only a colour from the source has its
  // alpha filled in.
  ASSERT_EQ(m(device, DV_SETRENDERSTATE, {34, 0x00ABCDEF}), DD_OK);
  EXPECT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  EXPECT_EQ(render_state(34), 0x00ABCDEFu) << "a source without a colour leaves the state";
  // The source is installed for the library, not for this device, so it is taken out before the
  // next test.
  lx_d3d_set_fog_sync(nullptr);
}

// Walks the device's viewport list and its references, then converts viewport data between the two
// structure layouts. The checks build on each other, so the order of the calls matters.
TEST_F(D3D, ViewportsListsAndData) {
  scene_objects();
  device = create_device(back);
  const uint32_t a = viewport(), b = viewport(), out = buf(4);
  EXPECT_EQ(m(device, DV_GETCURRENTVIEWPORT, {out}), D3DERR_NOCURRENTVIEWPORT);
  EXPECT_EQ(m(device, DV_NEXTVIEWPORT, {0, out, 2}), D3DERR_NOVIEWPORTS);
  EXPECT_EQ(m(device, DV_SETCURRENTVIEWPORT, {a}), E_INVALIDARG) << "not added";
  ASSERT_EQ(m(device, DV_ADDVIEWPORT, {a}), DD_OK);
  ASSERT_EQ(m(device, DV_ADDVIEWPORT, {b}), DD_OK);
  // Adding a viewport twice must neither move it nor take a second reference; the head and tail
  // below and the count at the later release depend on that.
  ASSERT_EQ(m(device, DV_ADDVIEWPORT, {a}), DD_OK) << "already in: no change";
  // Flag 2 asks for the head and 4 for the tail. The viewport added last is the head, so the list
  // runs b, a.
  const uint32_t heads[][2] = {{2, b}, {4, a}};
  for (const auto &h : heads) {
    ASSERT_EQ(m(device, DV_NEXTVIEWPORT, {0, out, h[0]}), DD_OK);
    EXPECT_EQ(rd(out), h[1]) << h[0];
  }
  // Flag 1 asks for the viewport after the given one: b leads to a, and a is the end of the list.
  ASSERT_EQ(m(device, DV_NEXTVIEWPORT, {b, out, 1}), DD_OK);
  EXPECT_EQ(rd(out), a);
  EXPECT_EQ(m(device, DV_NEXTVIEWPORT, {a, out, 1}), D3DERR_NOVIEWPORTS);
  // Flag 3 would combine next and head; only a single direction is accepted.
  EXPECT_EQ(m(device, DV_NEXTVIEWPORT, {a, out, 3}), E_INVALIDARG);
  ASSERT_EQ(m(device, DV_SETCURRENTVIEWPORT, {a}), DD_OK);
  ASSERT_EQ(m(device, DV_GETCURRENTVIEWPORT, {out}), DD_OK);
  EXPECT_EQ(rd(out), a);
  // GetCurrentViewport added a reference for its caller, and this release returns that one.
  // Neither NextViewport nor making the viewport current left one behind.
  EXPECT_EQ(m(a, RELEASE, {}), 2u) << "the game's and the device's are left";
  // Deleting the current viewport also clears the device's current one, so the device does not
  // keep pointing at a viewport it no longer holds.
  ASSERT_EQ(m(device, DV_DELETEVIEWPORT, {a}), DD_OK);
  EXPECT_EQ(m(device, DV_GETCURRENTVIEWPORT, {out}), D3DERR_NOCURRENTVIEWPORT);
  EXPECT_EQ(m(device, DV_DELETEVIEWPORT, {a}), E_INVALIDARG);

  // D3DVIEWPORT in, D3DVIEWPORT2 out, and back.
  const uint32_t data = buf(44);
  // The size word is valid here, so the refusal comes from the missing data alone: b has had no
  // viewport set yet.
  EXPECT_EQ(m(b, VP_GETVIEWPORT2, {put(std::vector<uint32_t>{44}.data(), 4)}), D3DERR_VIEWPORTDATANOTSET);
  const float one = 1.0f, z1 = 1.0f;
  const uint32_t v1[11] = {44, 0, 0, 640, 480, 0, 0, 0, 0, 0, 0};
  std::memcpy(gm_ptr(data, 44), v1, 44);
  // Overwrites the float fields of the copied words: offsets 28 and 32 are the largest x and y, 40
  // the largest z. The scales at 20 and 24 stay 0.
  std::memcpy(gm_ptr(data + 28, 4), &one, 4);
  std::memcpy(gm_ptr(data + 32, 4), &one, 4);
  std::memcpy(gm_ptr(data + 40, 4), &z1, 4);
  ASSERT_EQ(m(b, VP_SETVIEWPORT, {data}), DD_OK);
  const uint32_t back2 = buf(44);
  // The caller fills in the structure size before asking, as for the set calls.
  wr(back2, 44);
  ASSERT_EQ(m(b, VP_GETVIEWPORT2, {back2}), DD_OK);
  float f[6];
  // Offset 20 skips the size, position, width and height words, so f[0] to f[5] are the six floats
  // at the end. In this layout f[2] and f[3] are the clip width and height: a largest x of 1 comes
  // back as a width of 2.
  std::memcpy(f, gm_ptr(back2 + 20, 24), 24);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_EQ(f[2], 2.0f);
  EXPECT_EQ(f[3], 2.0f);
  EXPECT_EQ(f[5], 1.0f);
  const uint32_t back1 = buf(44);
  wr(back1, 44);
  ASSERT_EQ(m(b, VP_GETVIEWPORT, {back1}), DD_OK);
  // The same offsets read in the older layout: f[0] is now the x scale and f[2] the largest x.
  std::memcpy(f, gm_ptr(back1 + 20, 24), 24);
  EXPECT_EQ(f[0], 320.0f) << "scale x is half the width";
  EXPECT_EQ(f[2], 1.0f) << "max x";
  EXPECT_EQ(m(b, VP_INITIALIZE, {0}), DDERR_ALREADYINITIALIZED);
  // The same data was accepted at size 44; a wrong size word alone gets it refused.
  wr(data, 40);
  EXPECT_EQ(m(b, VP_SETVIEWPORT2, {data}), E_INVALIDARG);
}

TEST_F(D3D, ClearGoesToTheTargetAndItsArgumentsAreChecked) {
  scene_objects();
  device = create_device(back);
  const uint32_t vp = viewport();
  ASSERT_EQ(m(device, DV_ADDVIEWPORT, {vp}), DD_OK);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  float z = 1.0f;
  uint32_t zbits;
  // Method arguments are 32-bit words, so the depth is passed as its bit pattern, not converted to
  // an integer.
  std::memcpy(&zbits, &z, 4);
  EXPECT_EQ(m(vp, VP_CLEAR2, {0, 0, 0, 0, zbits, 0}), E_INVALIDARG) << "no flag";
  // The rectangle pointer and the flag are valid here, so the count alone causes the refusal.
  EXPECT_EQ(m(vp, VP_CLEAR2, {65537, rect(0, 0, 1, 1), 1, 0, zbits, 0}), E_INVALIDARG) << "too many";
  // A count above zero with a null rectangle pointer must be refused before anything reads the
  // rectangles.
  EXPECT_EQ(m(vp, VP_CLEAR2, {2, 0, 1, 0, zbits, 0}), E_INVALIDARG) << "no rectangles";
  // Flag 3 clears colour and depth together, and this still makes a single GPU call. The count of
  // 1 below also shows that none of the three refused clears reached the GPU.
  EXPECT_EQ(m(vp, VP_CLEAR2, {1, rect(0, 0, 640, 480), 3, 0xFF336699, zbits, 0}), DD_OK);
  EXPECT_EQ(fakegpu::gpu().count("clear"), 1u);
  ASSERT_FALSE(fakegpu::gpu().scene.empty());
  EXPECT_EQ(fakegpu::gpu().scene[0], 0xFF336699u);
}

// SetRenderState: accepted values are stored with their side effects; refusals are counted,
// answered E_INVALIDARG and logged once per state.
TEST_F(D3D, RenderStateTable) {
  scene_objects();
  device = create_device(back);
  struct Case {
    uint32_t state, value, result;
  } cases[] = {
      {1, 0, DD_OK},        {1, 5, E_INVALIDARG},  {7, 2, DD_OK},         {7, 3, E_INVALIDARG},
      {8, 1, E_INVALIDARG}, {8, 2, DD_OK},         {19, 13, DD_OK},       {19, 14, E_INVALIDARG},
      {21, 8, DD_OK},       {21, 9, E_INVALIDARG}, {22, 0, E_INVALIDARG}, {25, 8, DD_OK},
      {35, 0, DD_OK},       {35, 3, E_INVALIDARG}, {47, 16, DD_OK},       {47, 17, E_INVALIDARG},
      {2, 0, E_INVALIDARG}, {36, 0, E_INVALIDARG}, {60, 0, E_INVALIDARG}, {255, 0, E_INVALIDARG},
      {24, 0x1FF, DD_OK},   {34, 0x123, DD_OK},    {48, 1, DD_OK},        {41, 1, DD_OK},
  };
  uint32_t refused = 0;
  for (const Case &c : cases) {
    // Taken before the call because a refused value must leave the stored one untouched, for
    // instance state 7, which stays 2 after 3 is refused.
    const uint32_t before = render_state(c.state);
    EXPECT_EQ(m(device, DV_SETRENDERSTATE, {c.state, c.value}), c.result) << c.state << " = " << c.value;
    EXPECT_EQ(render_state(c.state), c.result == DD_OK ? c.value : before) << c.state;
    refused += c.result != DD_OK;
  }
  // Just past the last state, 255, and so outside the loop, which reads the stored value by index.
  // It is a refusal as well, hence the one added to the expected counter.
  EXPECT_EQ(m(device, DV_SETRENDERSTATE, {256, 0}), E_INVALIDARG);
  lx_d3d_stats_t stats;
  lx_d3d_stats(&stats);
  EXPECT_EQ(stats.counters.refused_states, refused + 1);

  LogCapture log;
  // The table already refused state 35 with the value 3. The log remembers the state, not the
  // value, so a different value writes no second line.
  EXPECT_EQ(m(device, DV_SETRENDERSTATE, {35, 1}), E_INVALIDARG);
  EXPECT_EQ(log.count("render state 35 (D3DRENDERSTATE_FOGTABLEMODE) = 0x1 is not translated: refused"), 0)
      << "logged at its first refusal above";
  // State 37 has not been refused before: the first refusal writes its line, the second does not.
  EXPECT_EQ(m(device, DV_SETRENDERSTATE, {37, 1}), E_INVALIDARG);
  EXPECT_EQ(m(device, DV_SETRENDERSTATE, {37, 2}), E_INVALIDARG);
  EXPECT_EQ(log.count("render state 37 (D3DRENDERSTATE_"), 1);
  EXPECT_EQ(log.count("failed"), 0) << "a refusal writes no failure line";

  // Side effects on stage 0.
  const uint32_t effects[][4] = {// state, value, stage state, expected
                                 {18, 3, 17, 1}, {18, 6, 17, 2}, {17, 1, 16, 1}, {17, 2, 16, 2},
                                 {3, 3, 13, 3},  {3, 2, 14, 2},  {44, 1, 13, 1}, {45, 3, 14, 3}};
  // The older render states are written through to stage 0. Minification 3 becomes filter 1 and 6
  // becomes filter 2, because the old value also encodes the mipmap choice; state 3 sets both
  // addressing directions, while 44 and 45 set one each.
  for (const auto &e : effects) {
    ASSERT_EQ(m(device, DV_SETRENDERSTATE, {e[0], e[1]}), DD_OK);
    EXPECT_EQ(stage_state(0, e[2]), e[3]) << e[0] << " = " << e[1];
  }
}

// Rows come mostly in pairs on either side of a limit, such as filter values 5 and 6 for state 16.
// The last two rows use a stage and a state just past the end, 8 and 32.
TEST_F(D3D, StageStateTable) {
  scene_objects();
  device = create_device(back);
  struct Case {
    uint32_t stage, state, value, result;
  } cases[] = {
      {0, 1, 4, E_INVALIDARG},  {1, 1, 1, DD_OK},         {1, 4, 2, E_INVALIDARG},  {2, 11, 2, DD_OK},
      {2, 11, 0, E_INVALIDARG}, {0, 13, 3, DD_OK},        {0, 13, 4, E_INVALIDARG}, {0, 16, 5, DD_OK},
      {0, 16, 6, E_INVALIDARG}, {0, 17, 3, DD_OK},        {0, 17, 4, E_INVALIDARG}, {0, 18, 3, DD_OK},
      {0, 18, 0, E_INVALIDARG}, {0, 21, 4, E_INVALIDARG}, {8, 1, 1, E_INVALIDARG},  {0, 32, 1, E_INVALIDARG},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(m(device, DV_SETTEXTURESTAGESTATE, {c.stage, c.state, c.value}), c.result)
        << c.stage << "/" << c.state << " = " << c.value;
    // Only accepted values within the 8 stages and 32 states are read back; an index beyond them
    // has no stored value.
    if (c.stage < 8 && c.state < 32 && c.result == DD_OK) {
      EXPECT_EQ(stage_state(c.stage, c.state), c.value);
    }
  }
  // State 12 addresses both directions at once and is stored as 13 and 14.
  ASSERT_EQ(m(device, DV_SETTEXTURESTAGESTATE, {3, 12, 2}), DD_OK);
  EXPECT_EQ(stage_state(3, 13), 2u);
  EXPECT_EQ(stage_state(3, 14), 2u);
  LogCapture log;
  // The two calls for stage 5 differ only in value and share one line; stage 4 with the same state
  // gets its own.
  EXPECT_EQ(m(device, DV_SETTEXTURESTAGESTATE, {5, 7, 1}), E_INVALIDARG);
  EXPECT_EQ(m(device, DV_SETTEXTURESTAGESTATE, {5, 7, 2}), E_INVALIDARG);
  EXPECT_EQ(m(device, DV_SETTEXTURESTAGESTATE, {4, 7, 1}), E_INVALIDARG);
  EXPECT_EQ(log.count("texture stage 5 state 7 (D3DTSS_"), 1);
  EXPECT_EQ(log.count("texture stage 4 state 7 (D3DTSS_"), 1) << "each pair once";
}

// Vectors are rows, so the product puts the new matrix on the left: the last row of move, 5 6 7 1,
// times scale gives 10 12 14 1. In the other order the translation would stay 5 6 7.
TEST_F(D3D, TransformsAreStoredAndMultipliedOnTheLeft) {
  scene_objects();
  device = create_device(back);
  float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  ASSERT_EQ(m(device, DV_SETTRANSFORM, {2, put(scale, 64)}), DD_OK);
  ASSERT_EQ(m(device, DV_MULTIPLYTRANSFORM, {2, put(move, 64)}), DD_OK);
  const uint32_t out = buf(64);
  ASSERT_EQ(m(device, DV_GETTRANSFORM, {2, out}), DD_OK);
  float got[16];
  std::memcpy(got, gm_ptr(out, 64), 64);
  EXPECT_EQ(got[12], 10.0f) << "move x scale: the translation is scaled";
  EXPECT_EQ(got[0], 2.0f);
  // Only 1, 2 and 3 (world, view and projection) are expected as transform kinds, so 4 is refused.
  EXPECT_EQ(m(device, DV_SETTRANSFORM, {4, put(scale, 64)}), E_INVALIDARG);
  ASSERT_EQ(m(device, DV_GETTRANSFORM, {1, out}), DD_OK);
  std::memcpy(got, gm_ptr(out, 64), 64);
  EXPECT_EQ(got[0], 1.0f) << "the world starts as identity";
  EXPECT_EQ(got[1], 0.0f);
}

// The draw state a draw reaches the GPU with, the blend pair of BOTHSRCALPHA expanded.
TEST_F(D3D, DrawsCarryTheDeviceStateWithBothAlphaBlendsExpanded) {
  scene_objects();
  device = create_device(back);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  const std::vector<TLVertex> tri = {{10, 10, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
                                     {100, 10, 0.5f, 1, 0xFF00FF00u, 0, 1, 0},
                                     {10, 100, 0.5f, 1, 0xFF0000FFu, 0, 0, 1}};
  const uint32_t vertices = put_vertices(tri);
  // Source 12 stands for the pair 5 and 6, and 13 for 6 and 5; both override the destination
  // state, which is 2 in those rows and must not reach the GPU. Ordinary pairs pass unchanged.
  struct Case {
    uint32_t src, dst, want_src, want_dst;
  } cases[] = {{12, 2, 5, 6}, {13, 2, 6, 5}, {5, 6, 5, 6}, {2, 1, 2, 1}};
  ASSERT_EQ(m(device, DV_SETRENDERSTATE, {27, 1}), DD_OK);
  // Only the low eight bits are the reference: 0x180 reaches the draw as 0x80.
  ASSERT_EQ(m(device, DV_SETRENDERSTATE, {24, 0x180}), DD_OK);
  for (const Case &c : cases) {
    ASSERT_EQ(m(device, DV_SETRENDERSTATE, {19, c.src}), DD_OK);
    ASSERT_EQ(m(device, DV_SETRENDERSTATE, {20, c.dst}), DD_OK);
    // Emptied for each case so that index 0 below is this case's draw.
    fakegpu::gpu().draws.clear();
    // Primitive 4 is a triangle list. The format 0x1C4 adds up transformed position 0x4, diffuse
    // 0x40, specular 0x80 and one texture coordinate pair 0x100, which matches the fields of the
    // vertices above.
    ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, vertices, 3, 0}), DD_OK);
    ASSERT_EQ(fakegpu::gpu().draws.size(), 1u);
    const dvh_vk_draw_state_t &s = fakegpu::gpu().draws[0].state;
    EXPECT_EQ(s.src_blend, c.want_src) << c.src;
    EXPECT_EQ(s.dst_blend, c.want_dst) << c.src;
    EXPECT_EQ(s.blend_enable, 1u);
    EXPECT_EQ(s.alpha_ref, 0x80u);
    EXPECT_EQ(s.cull_mode, 3u);
    EXPECT_EQ(s.depth_enable, 1u);
  }
  ASSERT_EQ(m(device, DV_SETRENDERSTATE, {19, 12}), DD_OK);
  // The pair is expanded only for the draw; a game that reads the state back must find 12, not 5.
  EXPECT_EQ(render_state(19), 12u) << "the stored state keeps the game's value";
  EXPECT_EQ(fakegpu::gpu().draws[0].vertices[1].diffuse, 0xFF00FF00u);

  EXPECT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, 0, 3, 0}), E_INVALIDARG);
  const uint16_t idx[3] = {0, 1, 2};
  // Zero indices is a valid call that has nothing to draw, so it succeeds.
  EXPECT_EQ(m(device, DV_DRAWINDEXEDPRIMITIVE, {4, 0x1C4, vertices, 3, put(idx, 6), 0, 0}), DD_OK);
  // Refused for its count alone, 0x100001, one above 0x100000; the index pointer is valid but
  // holds just three entries, so the check has to come before any read.
  EXPECT_EQ(m(device, DV_DRAWINDEXEDPRIMITIVE, {4, 0x1C4, vertices, 3, put(idx, 6), 0x100001, 0}),
            E_INVALIDARG);
  // A null index pointer is refused once the count is above zero.
  EXPECT_EQ(m(device, DV_DRAWINDEXEDPRIMITIVE, {4, 0x1C4, vertices, 3, 0, 3, 0}), E_INVALIDARG);
  fakegpu::gpu().draws.clear();
  ASSERT_EQ(m(device, DV_DRAWINDEXEDPRIMITIVE, {4, 0x1C4, vertices, 3, put(idx, 6), 3, 0}), DD_OK);
  ASSERT_EQ(fakegpu::gpu().draws.size(), 1u);
  EXPECT_EQ(fakegpu::gpu().draws[0].indices, std::vector<uint16_t>(idx, idx + 3));
}

TEST_F(D3D, TexturesBindWithTheirCountsAndLoadCopiesPixelsAndKey) {
  scene_objects();
  device = create_device(back);
  uint32_t src_surface = 0, dst_surface = 0;
  const uint32_t src = texture_face(&src_surface), dst = texture_face(&dst_surface);
  uint32_t pitch = 0;
  const uint32_t pixels = lock(src_surface, &pitch);
  // Every pixel of the 64 by 64 texture gets its own value, 0 to 4095, so a copy with a wrong row,
  // column or pitch shows: pixel 63, 17 must be 4049.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) set16(pixels, pitch, x, y, uint16_t(x * 64 + y));
  ASSERT_EQ(m(src_surface, S_UNLOCK, {0}), DD_OK);
  const uint32_t key[2] = {0xF81F, 0xF81F};
  // The key is set on the source only; finding it on the destination later shows that Load copies
  // it along with the pixels.
  ASSERT_EQ(m(src_surface, S_SETCOLORKEY, {8, put(key, 8)}), DD_OK);

  ASSERT_EQ(m(dst, TX_LOAD, {src}), DD_OK);
  uint32_t dst_pitch = 0;
  const uint32_t copied = lock(dst_surface, &dst_pitch);
  EXPECT_EQ(px16(copied, dst_pitch, 63, 17), uint16_t(63 * 64 + 17));
  // The surface has to be unlocked again, since Load refuses to work with a locked one.
  ASSERT_EQ(m(dst_surface, S_UNLOCK, {0}), DD_OK);
  const uint32_t got_key = buf(8);
  ASSERT_EQ(m(dst_surface, S_GETCOLORKEY, {8, got_key}), DD_OK);
  EXPECT_EQ(rd(got_key), 0xF81Fu);
  EXPECT_EQ(m(dst, TX_LOAD, {dst}), DD_OK) << "the same surface";
  // Locks the source on purpose to provoke the busy answer; it is unlocked right after so that the
  // remaining calls are not affected.
  lock(src_surface);
  EXPECT_EQ(m(dst, TX_LOAD, {src}), DDERR_SURFACEBUSY);
  ASSERT_EQ(m(src_surface, S_UNLOCK, {0}), DD_OK);
  EXPECT_EQ(m(dst, TX_LOAD, {dst_surface}), E_INVALIDARG) << "not a texture face";

  // SetTexture holds a reference; the device's release gives it back.
  const uint32_t out = buf(4);
  ASSERT_EQ(m(device, DV_SETTEXTURE, {0, dst}), DD_OK);
  // Binding the same texture again must not add to the count: the stage still holds one reference.
  ASSERT_EQ(m(device, DV_SETTEXTURE, {0, dst}), DD_OK);
  ASSERT_EQ(m(device, DV_GETTEXTURE, {0, out}), DD_OK);
  EXPECT_EQ(rd(out), dst);
  // Four references before this call, namely the game's two, the stage's and GetTexture's, so 3
  // are left.
  EXPECT_EQ(m(dst, RELEASE, {}), 3u) << "the stage's and GetTexture's came on top of the game's two";
  // Stage 8 is past the last one, and the next call passes a surface face where a texture face is
  // needed; neither changes a binding or a count.
  EXPECT_EQ(m(device, DV_SETTEXTURE, {8, dst}), E_INVALIDARG);
  EXPECT_EQ(m(device, DV_SETTEXTURE, {1, dst_surface}), E_INVALIDARG);
  ASSERT_EQ(m(device, RELEASE, {}), 0u);
  // The device's release took the stage's reference away, 3 to 2, so this one leaves 1.
  EXPECT_EQ(m(dst, RELEASE, {}), 1u);
}

// Load tells the destination's GPU texture what it changed: the changed box alone, nothing when
// the pixels and key are the same, the whole surface when the colour key changed.
TEST_F(D3D, LoadSendsOnlyWhatItChangedToTheGpuTexture) {
  scene_objects();
  device = create_device(back);
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  uint32_t src_surface = 0;
  const uint32_t src = texture_face(&src_surface), dst = texture_face();
  ASSERT_EQ(m(device, DV_SETTEXTURE, {0, dst}), DD_OK);
  const std::vector<TLVertex> tri = {
      {0, 0, 0, 1, 0, 0, 0, 0}, {9, 0, 0, 1, 0, 0, 0, 0}, {0, 9, 0, 1, 0, 0, 0, 0}};
  const uint32_t vertices = put_vertices(tri);
  // Reads the library's running upload count. Each step below loads, draws and then compares, so
  // the count covers what the draw needed to bring the texture up to date.
  auto uploads = [] {
    lx_d3d_stats_t stats;
    lx_d3d_stats(&stats);
    return stats.counters.texture_uploads;
  };
  // The first draw makes the GPU texture and counts as upload 1; the later steps are measured
  // against it.
  ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, vertices, 3, 0}), DD_OK);
  ASSERT_EQ(uploads(), 1u);

  uint32_t pitch = 0;
  const uint32_t pixels = lock(src_surface, &pitch);
  // Two changed pixels, 9, 5 and 12, 7, span the box sent later: x 9, y 5, width 12 - 9 + 1 = 4
  // and height 7 - 5 + 1 = 3. Unchanged pixels inside it are sent too.
  set16(pixels, pitch, 9, 5, 0xF800);
  set16(pixels, pitch, 12, 7, 0x001F);
  ASSERT_EQ(m(src_surface, S_UNLOCK, {0}), DD_OK);
  ASSERT_EQ(m(dst, TX_LOAD, {src}), DD_OK);
  ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, vertices, 3, 0}), DD_OK);
  EXPECT_EQ(uploads(), 2u);
  ASSERT_FALSE(fakegpu::gpu().updates.empty());
  EXPECT_EQ(fakegpu::gpu().updates.back(), (std::vector<int32_t>{9, 5, 4, 3})) << "the changed box";

  // Loading the same source again finds no difference, so the next draw must not upload at all.
  ASSERT_EQ(m(dst, TX_LOAD, {src}), DD_OK);
  ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, vertices, 3, 0}), DD_OK);
  EXPECT_EQ(uploads(), 2u) << "nothing changed";

  const uint32_t key[2] = {0xF81F, 0xF81F};
  // The key decides which texels are transparent, so a new one affects texels whose stored pixels
  // did not change, and a changed box would not be enough.
  ASSERT_EQ(m(src_surface, S_SETCOLORKEY, {8, put(key, 8)}), DD_OK);
  ASSERT_EQ(m(dst, TX_LOAD, {src}), DD_OK);
  ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, vertices, 3, 0}), DD_OK);
  EXPECT_EQ(uploads(), 3u);
  // An empty list records an update without a rectangle.
  EXPECT_EQ(fakegpu::gpu().updates.back(), std::vector<int32_t>{}) << "a new key: whole";
  ASSERT_EQ(m(device, RELEASE, {}), 0u);
}

TEST_F(D3D, SummaryLineAtShutdownOnlyAfterDrawsOrClears) {
  scene_objects();
  device = create_device(back);
  {
    // The inner scope ends this capture before the second one starts, so the later counts see only
    // the second shutdown.
    LogCapture log;
    // A device exists but has neither drawn nor cleared, so there is nothing to sum up. The calls
    // below show that the device still works after this shutdown.
    hle_ddraw_shutdown();
    EXPECT_EQ(log.count("[d3d]"), 0) << log.text();
  }
  ASSERT_EQ(m(device, DV_BEGINSCENE, {}), DD_OK);
  const std::vector<TLVertex> tri = {
      {0, 0, 0, 1, 0, 0, 0, 0}, {9, 0, 0, 1, 0, 0, 0, 0}, {0, 9, 0, 1, 0, 0, 0, 0}};
  ASSERT_EQ(m(device, DV_DRAWPRIMITIVE, {4, 0x1C4, put_vertices(tri), 3, 0}), DD_OK);
  // Render state 2 is refused; the call is here only so that the summary has one refused state to
  // report.
  m(device, DV_SETRENDERSTATE, {2, 1});
  LogCapture log;
  hle_ddraw_shutdown();
  EXPECT_EQ(log.count(" draws (0 skipped), 0 clears; textures: "), 1) << log.text();
  EXPECT_EQ(log.count("; 1 refused states, 0 unsupported calls"), 1) << log.text();
}

}  // namespace
}  // namespace d3dtest
