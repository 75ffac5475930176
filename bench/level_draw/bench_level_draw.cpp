// Custom-level drawing per frame: the sky emit of 12 layers, tagging one upload of 4096
// polygons with normal maps, and water rows per texel, each beside memcpy of the bytes it
// writes. Not a test.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "dvh_sky.h"
#include "gm_memory.h"
#include "lx_contract.h"
#include "lx_spine.h"
#include "texhw_tag.h"
#include "water_rows.h"

namespace {

// Bounds of the 32 MiB guest range that backs both the tagging and water fixtures; g_next is the
// next unused address in it.
constexpr uint32_t kBase = 0x20000000, kSize = 0x2000000;
uint32_t g_next = kBase;

// The static initialiser runs the set-up once and later calls return its stored result. The steps
// are chained with &&, so pages are requested only after guest memory and the spine both report 1.
bool guest() {
  static bool ready = gm_init(nullptr, 0) == 1 && lx_spine_init(nullptr, 0, nullptr, 0) == 1 &&
                      gm_alloc_pages(kBase, kSize, "bench") != 0;
  return ready;
}
// Bump allocator over the range above: sizes round up to 16, so 36 bytes take 48 and the next
// block stays 16-aligned. Blocks are not given back, which is why the fixtures are built once and
// kept in statics.
uint32_t alloc(uint32_t size) {
  uint32_t at = g_next;
  g_next += (size + 15) & ~15u;
  return at;
}
// Stores the float's bit pattern as a 32-bit guest word; memcpy avoids the undefined behaviour of
// a pointer cast.
void wrf(uint32_t a, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  vz_wr32(a, u);
}

// ---- Sky ----

const char kSkyFile[] =
    "[Sky]\nFogNear=0.2\nFogFar=1.2\n"
    "[Layer 1]\nType=DOME\nColorTopB=200\nColorHorizon2R=90\n[Layer "
    "2]\nType=DOME\nTexture=clouds.dds\nBlendMode=ALPHA\n"
    "[Layer 3]\nType=DOME\nTexture=clouds2.dds\nBlendMode=BURN\nCurvature=0.4\n[Layer "
    "4]\nType=DOME\nTexture=c.dds\n"
    "[Layer 5]\nType=BODY\nTexture=sun.dds\nElevation=10\n[Layer "
    "6]\nType=BODY\nTexture=moon.dds\nElevation=3\n"
    "Azimuth=20\n[Layer 7]\nType=BODY\nTexture=glow.dds\nElevation=12\nAzimuth=-5\nBlendMode=2X_BURN\n"
    "[Layer 8]\nType=STRIP\nTexture=hills.tga\n[Layer 9]\nType=STRIP\nTexture=hills2.tga\nTopZ=6\n"
    "[Layer 10]\nType=STRIP\nTexture=fog.tga\nBlendMode=ALPHA\n[Layer 11]\nType=DOME\nTexture=d.dds\n"
    "[Layer 12]\nType=STRIP\nTexture=trees.tga\nTopZ=2\nBottomZ=-1\n";

void BM_SkyEmit12Layers(benchmark::State &state) {
  static dvh_sky_t sky;
  // The size leaves out the literal's terminating NUL. Parsing stays outside the timed loop.
  dvh_sky_parse(kSkyFile, sizeof kSkyFile - 1, &sky);
  dvh_sky_view_t view{{1234.5f, -321.25f, 80.0f}, 600.0f, 0.3f, 0.9f, 2.0f, 0.75f, -0.5f, 17.25f};
  dvh_sky_frustum_t f{
      {{-1.333f, 1, 1.2f}, {1.333f, 1, 1.2f}, {-1.333f, 1, -0.3f}, {1.333f, 1, -0.3f}}, 0, 0, 1920, 1080};
  static dvh_sky_mesh_t mesh;
  static dvh_vk_vertex_t out[8192];
  int64_t vertices = 0;
  for (auto _ : state) {
    for (int i = 0; i < sky.count; ++i) {
      // A layer that gives no shape is skipped whole, adding neither vertices nor a pass.
      if (!dvh_sky_shape(&sky, &sky.layers[i], &view, &mesh, 1.0f)) continue;
      // Each layer writes from the start of out again, so 8192 is the room for one layer, not for
      // the frame.
      vertices += dvh_sky_project(&mesh, &f, out, 8192);
      dvh_sky_pass_t pass;
      dvh_sky_pass(&sky.layers[i], &pass);
      benchmark::DoNotOptimize(pass);
    }
    benchmark::ClobberMemory();
  }
  state.counters["layers"] = sky.count;
  // The total covers all iterations, so it is divided by them to give one frame's count.
  state.counters["vertices/frame"] = double(vertices) / double(state.iterations());
}
BENCHMARK(BM_SkyEmit12Layers)->UseRealTime();

// The peer: copying the same number of output bytes per frame.
void BM_SkyEmitPeerMemcpy(benchmark::State &state) {
  static dvh_vk_vertex_t from[8192], to[8192];
  const size_t bytes = size_t(state.range(0)) * sizeof(dvh_vk_vertex_t);
  for (auto _ : state) {
    std::memcpy(to, from, bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SkyEmitPeerMemcpy)->Arg(1600)->UseRealTime();  // the emit's 1,599 vertices

// ---- Tagging ----

int active() {
  return 1;
}
void frame() {}
uint32_t generation() {
  return 1;
}
// Serves as both lookups. Results run from 1 to 2048 and are never 0; the ids written below,
// 0x1000 + i and 0x10000 + i, both give i % 2048 + 1, so polygons 0 and 2048 share a result.
int32_t find(uint32_t id) {
  return int32_t(id % 2048) + 1;
}
void quiet(const char *) {}

std::vector<uint32_t> g_list_polygons;
uint32_t g_list = 0;

// 4096 smooth quads in a grid, each its own material and texture, with one directional light.
void build_upload() {
  dvh_gva[219] = 0x00600000, dvh_gva[220] = 0x00600100, dvh_gva[241] = alloc(76);
  dvh_gva[311] = alloc(0x810);
  wrf(dvh_gva[311] + 0x808, 1.0f), wrf(dvh_gva[311] + 0x80C, 2.0f);
  dvh_gva[322] = alloc(48);
  const float corners[12] = {-1, 1, 1, 1, 1, 1, -1, 1, -1, 1, 1, -1};
  for (int i = 0; i < 12; ++i) wrf(dvh_gva[322] + 4 * i, corners[i]);
  dvh_gva[349] = alloc(4);
  uint32_t sentinel = alloc(12), node = alloc(12), object = alloc(44), light = alloc(28), lframe = alloc(28);
  // Circular list of one entry: the sentinel points to the node, the node back to the sentinel,
  // and the node's word at 8 holds the object.
  vz_wr32(dvh_gva[349], sentinel), vz_wr32(sentinel, node), vz_wr32(node, sentinel),
      vz_wr32(node + 8, object);
  // The stored pointer is 8 below the light's block, so the word at light is at offset 8 from that
  // pointer and the one at light + 8 at offset 16.
  vz_wr32(object + 40, light - 8), vz_wr32(light, dvh_gva[220]), vz_wr32(light + 8, lframe);
  // The last two values are the cosine and sine of 22.5 degrees, so their squares sum to 1.
  wrf(light + 16, 0.8f), wrf(lframe + 12, 0.9238795f), wrf(lframe + 16, 0.3826834f);
  uint32_t lighting = alloc(24), record = alloc(52), info = alloc(12);
  wrf(lighting, 1.0f);
  vz_wr32(record, lighting), vz_wr32(record + 44, 100), wrf(record + 48, 0.1f), vz_wr32(info + 8, record);
  g_list = alloc(4 * 4096);
  // Vertices on a 65 x 65 grid, shared between neighbouring quads.
  std::vector<uint32_t> grid(65 * 65);
  for (int y = 0; y < 65; ++y)
    for (int x = 0; x < 65; ++x) {
      // 65 vertices a side bound 64 quads a side; subtracting 32 centres the grid, giving -32 to
      // 32.
      uint32_t v = grid[size_t(y) * 65 + x] = alloc(36);
      wrf(v, float(x) - 32.0f), wrf(v + 4, 40.0f + std::sin(x * 0.3f) * 2.0f), wrf(v + 8, float(y) - 32.0f);
      wrf(v + 24, 60.0f), wrf(v + 28, float(x)), wrf(v + 32, float(y));
    }
  for (uint32_t i = 0; i < 4096; ++i) {
    uint32_t x = i % 64, y = i / 64;
    uint32_t t = alloc(76), hw = alloc(96), m = alloc(60), p = alloc(120), array = alloc(16);
    vz_wr32(t + 8, 64), vz_wr32(t + 12, 64), vz_wr32(t + 72, hw);
    vz_wr32(hw + 8, 64), vz_wr32(hw + 12, 64), vz_wr32(hw + 92, 0x1000 + i);
    vz_wr32(m + 8, t), vz_wr32(m + 32, 1), vz_wr32(m + 44, info), vz_wr32(m + 56, 0x10000 + i);
    // Corners go round the quad, not row by row. For i = 65, x and y are both 1 and the grid
    // indices are 66, 67, 132, 131.
    const uint32_t corner[4] = {grid[y * 65 + x], grid[y * 65 + x + 1], grid[(y + 1) * 65 + x + 1],
                                grid[(y + 1) * 65 + x]};
    for (int j = 0; j < 4; ++j) vz_wr32(array + 4 * j, corner[j]);
    vz_wr32(p, 4), vz_wr32(p + 4, array), vz_wr32(p + 8, 0x20002), vz_wr32(p + 12, m), vz_wr32(p + 116, 6);
    vz_wr32(g_list + 4 * i, p);
  }
}

// Uses both arguments so that the callback's inputs count as needed and are not optimised away.
void tag(uint32_t handle, int32_t picture) {
  benchmark::DoNotOptimize(handle + uint32_t(picture));
}

void BM_TagUpload4096Polygons(benchmark::State &state) {
  if (!guest()) {
    state.SkipWithError("no guest memory");
    return;
  }
  static bool built = false;
  // The library may enter this function several times while it settles the iteration count; the
  // flag keeps one upload for all of them.
  if (!built) build_upload(), built = true;
  const texhw_tag_services_t services = {active, active, frame, generation, find, find, quiet};
  // The table is a local, so it is installed just for the loop and cleared before the function
  // returns.
  texhw_tag_set_services(&services);
  for (auto _ : state) texhw_tag_polygons(4096, g_list, tag);
  state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
  texhw_tag_set_services(nullptr);
}
BENCHMARK(BM_TagUpload4096Polygons)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Water rows ----

void no_observer(void *, float, float) {}

void BM_WaterRowsPerTexel(benchmark::State &state) {
  if (!guest()) {
    state.SkipWithError("no guest memory");
    return;
  }
  const int width = 1030;
  static uint32_t object = 0, stack = 0, dest = 0;
  // The object's address doubles as the built flag: alloc starts at kBase, so a built object is
  // never 0.
  if (!object) {
    object = alloc(4);
    uint32_t record = alloc(0x100), spans = alloc(16), heights = alloc(4 * width * 2),
             colours = alloc(2 * 65536);
    uint32_t table = alloc(4 * 4096), globals = alloc(16);
    dest = alloc(2 * width);
    // Points into the middle of the block, leaving room below for pushes and above for the
    // arguments written at 8 to 24.
    stack = alloc(0x1000) + 0x800;
    vz_wr32(object, record);
    vz_wr32(record + 0x98, spans), vz_wr32(record + 0x38, width), vz_wr32(record + 0x3C, width);
    vz_wr32(record + 0x44, heights), vz_wr32(record + 0x50, width);
    wrf(record + 0x2C, 0.01f), wrf(record + 0x18, 1.5f);
    vz_wr32(spans, 0), vz_wr32(spans + 4, width);
    // Two rows of heights, each width floats long.
    for (int i = 0; i < width * 2; ++i) wrf(heights + 4 * i, std::sin(i * 0.37f));
    for (int i = 0; i < 4096; ++i) vz_wr32(table + 4 * i, uint32_t(i) << 11);
    wrf(globals, 1.0f), wrf(globals + 4, 2000.0f), vz_wr32(globals + 8, colours);
    dvh_gva[146] = 0x00451230, dvh_gva[277] = table;
    dvh_gva[346] = globals, dvh_gva[347] = globals + 4, dvh_gva[348] = globals + 8;
  }
  // The benchmark argument picks the case: 0 runs without an observer, 1 with one that does
  // nothing, so the two rows differ by the cost of calling it.
  water_rows_set(nullptr, state.range(0) ? no_observer : nullptr);
  // 1030 - 3 = 1027 texels, the length of the arrays in the memcpy peer, so items per second
  // compare directly.
  const int texels = width - 3;  // columns 1 .. width - 3
  for (auto _ : state) {
    // Registers and arguments are set afresh each time, so every call starts from the same state
    // whatever the last one left in them.
    g_esp = stack;
    vz_wr32(stack + 8, dest), vz_wr32(stack + 12, 0);
    wrf(stack + 16, 3.0f), wrf(stack + 20, 0.5f), wrf(stack + 24, 1.0f);
    g_ecx = object;
    water_rows();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * texels);
  water_rows_set(nullptr, nullptr);
}
BENCHMARK(BM_WaterRowsPerTexel)->Arg(0)->Arg(1)->ArgName("observer")->UseRealTime();

// The peer: copying one row's 16-bit texels.
void BM_WaterRowPeerMemcpy(benchmark::State &state) {
  static uint16_t from[1027], to[1027];
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);  // else the copy between unread arrays is dropped
    std::memcpy(to, from, sizeof to);
    benchmark::DoNotOptimize(to);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1027);
}
BENCHMARK(BM_WaterRowPeerMemcpy)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
