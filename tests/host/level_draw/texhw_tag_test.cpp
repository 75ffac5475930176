// Polygon tagging over game records built in guest memory, against a stand-in of the
// replacement texture table and a recording stand-in of the Direct3D layer's tag function.
#include "texhw_tag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dvh_edition.h"
#include "dvh_lit.h"
#include "gm_memory.h"
#include "guest_fixture.h"

namespace {

// These tests build game polygons, materials, textures and lights as raw records in guest memory
// and pass lists of them to the tagging code. Each upload yields two results: handle and picture
// pairs, recorded by the tag callback, and lighting records, which are fetched by selecting a
// polygon and asking for its draw. Pictures and normal maps come from a table keyed by material
// id, which each test fills before uploading. The fixture's builders write the field offsets that
// the code under test reads, so a changed offset must be changed in both places.
constexpr uint32_t kBase = 0x40000000, kSize = 0x400000;
// Both values share the bit 0x20000; the extra 2 marks a smooth polygon, which the range test does
// not cut off.
constexpr uint32_t kLitFlags = 0x20000, kSmooth = 0x20002;

// ---- The replacement texture table's stand-in ----
struct Table {
  // Frames counts how often the code under test announces a frame. Raising the generation makes it
  // forget which material owns an id.
  int active = 1, frames = 0;
  uint32_t generation = 1;
  std::map<uint32_t, int32_t> pictures, normals;
  std::vector<std::string> log;
} g_table;

// The entries are positional and must follow the field order of the services struct. The second
// one reports normal maps as present as soon as a single one is registered, and the id lookups
// answer 0 for an id without an entry.
const texhw_tag_services_t kStandIn = {
    [] { return g_table.active; },
    [] { return g_table.normals.empty() ? 0 : 1; },
    [] { ++g_table.frames; },
    [] { return g_table.generation; },
    [](uint32_t id) {
      auto it = g_table.pictures.find(id);
      return it == g_table.pictures.end() ? 0 : it->second;
    },
    [](uint32_t id) {
      auto it = g_table.normals.find(id);
      return it == g_table.normals.end() ? 0 : it->second;
    },
    [](const char *line) { g_table.log.push_back(line); },
};

// ---- The Direct3D layer's recording stand-in ----
std::vector<std::pair<uint32_t, int32_t>> g_tags;
void tag(uint32_t handle, int32_t picture) {
  g_tags.push_back({handle, picture});
}

void wrf(uint32_t a, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  vz_wr32(a, u);
}

class TexhwTag : public GuestFixture {
 protected:
  // The allocator starts over at kBase before anything is built, and the light list pointer must
  // have its cell before lights() writes through it.
  void SetUp() override {
    start(nullptr, 0);
    ASSERT_NE(gm_alloc_pages(kBase, kSize, "tag test"), 0u);
    next = kBase;
    g_table = Table{};
    g_tags.clear();
    texhw_tag_set_services(&kStandIn);
    dvh_lit_set_draw(nullptr);
    // These two values serve as type marks: a light record begins with one of them, which tells
    // ambient from directional.
    dvh_gva[219] = 0x00600000, dvh_gva[220] = 0x00600100;
    dvh_gva[241] = alloc(76);
    dvh_gva[311] = alloc(0x810);
    wrf(dvh_gva[311] + 0x808, 1.0f);  // exponent
    wrf(dvh_gva[311] + 0x80C, 2.0f);  // scale
    dvh_gva[322] = alloc(48);
    // Corners one unit to each side at one unit ahead make a view 90 degrees wide and high.
    const float corners[12] = {-1, 1, 1, 1, 1, 1, -1, 1, -1, 1, 1, -1};  // R x, C y, U z
    for (int i = 0; i < 12; ++i) wrf(dvh_gva[322] + 4 * i, corners[i]);
    dvh_gva[349] = alloc(4);
    lights(1, 0.25f);
  }
  void TearDown() override {
    // The selection is dropped while the services are still set, so no selected record is carried
    // into the next test.
    texhw_lit_end();
    texhw_tag_set_services(nullptr);
    GuestFixture::TearDown();
  }
  // Hands out rising addresses rounded up to 16 bytes, so a 36-byte vertex takes 48. Nothing is
  // given back or checked against kSize, so a test that builds more must keep its total below 4
  // MB.
  uint32_t alloc(uint32_t size) {
    uint32_t at = next;
    next += (size + 15) & ~15u;
    return at;
  }
  // A circular light list: one ambient light, then directional lights rotated by (q0, q1, 0, 0):
  // along -z for the identity.
  void lights(int directional, float ambient, float q0 = 1.0f, float q1 = 0.0f) {
    // The loop runs once more than the directional count, for the ambient light at index 0, so
    // lights(255) links 256 nodes. Every call builds a new ring and points the global cell at it,
    // leaving the earlier ring unused.
    uint32_t sentinel = alloc(12), previous = sentinel;
    vz_wr32(dvh_gva[349], sentinel);
    for (int i = 0; i <= directional; ++i) {
      uint32_t node = alloc(12), object = alloc(44), light = alloc(28), frame = alloc(28);
      vz_wr32(previous, node);
      vz_wr32(node + 8, object);
      // The stored pointer lies 8 bytes before the light record, so the reader has to add 8 to
      // reach its type mark.
      vz_wr32(object + 40, light - 8);
      vz_wr32(light, i == 0 ? dvh_gva[219] : dvh_gva[220]);
      vz_wr32(light + 8, frame);
      wrf(light + 16, i == 0 ? ambient : 0.8f);
      wrf(frame + 12, q0), wrf(frame + 16, q1);
      previous = node;
    }
    // The last node points back to the sentinel, which closes the ring and ends a walk over it.
    vz_wr32(previous, sentinel);
  }
  // The texture has its own size and points to a hardware record with a second size and the
  // handle. Giving the two different sizes makes a padded texture.
  uint32_t texture(uint32_t handle, uint32_t w = 64, uint32_t h = 64, uint32_t hw_w = 64,
                   uint32_t hw_h = 64) {
    uint32_t t = alloc(76), hw = alloc(96);
    vz_wr32(t + 8, w), vz_wr32(t + 12, h), vz_wr32(t + 72, hw);
    vz_wr32(hw + 8, hw_w), vz_wr32(hw + 12, hw_h), vz_wr32(hw + 92, handle);
    return t;
  }
  uint32_t material(uint32_t id, std::vector<uint32_t> textures, int32_t range = 100) {
    uint32_t m = alloc(60), info = alloc(12), record = alloc(52), lighting = alloc(24);
    // Six pointers fill offsets 8 to 28. A seventh would land on offset 32, where the texture
    // count is stored.
    for (size_t f = 0; f < textures.size() && f < 6; ++f) vz_wr32(m + 8 + 4 * uint32_t(f), textures[f]);
    vz_wr32(m + 32, uint32_t(textures.size()));
    vz_wr32(m + 44, info), vz_wr32(m + 56, id);
    vz_wr32(info + 8, record);
    // The lighting values hang off a chain: material + 44 gives the info record, info + 8 this
    // record, and its first word the block with the gain. The top byte of the first colour is
    // expected to be dropped, so 0xFF102030 reads back as 0x102030.
    vz_wr32(record, lighting), vz_wr32(record + 4, 0xFF102030), vz_wr32(record + 8, 0x00405060);
    vz_wr32(record + 44, uint32_t(range)), wrf(record + 48, 0.1f);
    wrf(lighting, 1.0f);
    return m;
  }
  // Every vertex lies 10 units ahead, so a polygon made from these alone is flat and faces the
  // camera.
  uint32_t vertex(float x, float z, float light, float u, float v) {
    uint32_t at = alloc(36);
    wrf(at, x), wrf(at + 4, 10.0f), wrf(at + 8, z), wrf(at + 24, light), wrf(at + 28, u), wrf(at + 32, v);
    return at;
  }
  // A polygon of the given vertices (a fan of a square when none are given).
  uint32_t polygon(uint32_t mat, uint32_t flags, std::vector<uint32_t> vertices = {}, uint32_t frame = 0,
                   float distance = 0.0f, uint32_t kind = 6) {
    if (vertices.empty())
      vertices = {vertex(-1, -1, 50, 0, 0), vertex(1, -1, 50, 1, 0), vertex(1, 1, 50, 1, 1),
                  vertex(-1, 1, 50, 0, 1)};
    uint32_t p = alloc(120), array = alloc(4 * uint32_t(vertices.size()));
    for (size_t j = 0; j < vertices.size(); ++j) vz_wr32(array + 4 * uint32_t(j), vertices[j]);
    vz_wr32(p, uint32_t(vertices.size())), vz_wr32(p + 4, array), vz_wr32(p + 8, flags), vz_wr32(p + 12, mat);
    wrf(p + 16, distance), vz_wr32(p + 48, frame), vz_wr32(p + 116, kind);
    return p;
  }
  // One of two triangles folded along the edge x = 0 (side -1 or 1), each with its own copy of
  // the shared corner, whose light value is given.
  uint32_t fold(uint32_t mat, float side, float light) {
    // The triangle's corners are (0, 10, -1), (side, 11, -1) and (0, 10, 1). Its normal towards
    // the camera is therefore (side, -1, 0) divided by the square root of 2, and the two sides
    // mirror each other.
    uint32_t a = alloc(36), b = vertex(side, -1, 50, side > 0 ? 1.0f : 0.0f, 0),
             c = vertex(0, 1, 50, 0.5f, 1);
    wrf(a, 0.0f), wrf(a + 4, 10.0f), wrf(a + 8, -1.0f), wrf(a + 24, light), wrf(a + 28, 0.5f),
        wrf(a + 32, 0.0f);
    wrf(b + 4, 11.0f);  // bent away from the camera on either side
    return polygon(mat, kSmooth, {a, b, c});
  }
  // Reads the first vertex only, which for a fold is the shared corner with the chosen light
  // value.
  float light_z(uint32_t p) {
    const dvh_lit_record_t *r = lit(p);
    EXPECT_NE(r, nullptr);
    return r ? dvh_lit_cfield(&r->vertices[0])[DVH_LIT_LIGHT_Z] : 0.0f;
  }
  void upload(const std::vector<uint32_t> &polygons) {
    uint32_t list = alloc(4 * uint32_t(polygons.size() + 1));
    for (size_t i = 0; i < polygons.size(); ++i) vz_wr32(list + 4 * uint32_t(i), polygons[i]);
    // Cleared before each call, so the tags checked afterwards belong to the latest upload alone.
    g_tags.clear();
    EXPECT_EQ(texhw_tag_polygons(uint32_t(polygons.size()), list, tag), 0);
  }
  const dvh_lit_record_t *lit(uint32_t p) {
    // A begin for a polygon without a record leaves the earlier selection in place. Without the
    // end call first, such a polygon would seem to have the record of the one looked up before it.
    texhw_lit_end();
    texhw_lit_begin(p);
    return dvh_lit_draw(vz_rd32(p));
  }
  uint32_t next = kBase;
};

TEST_F(TexhwTag, NothingRegisteredTagsNothing) {
  g_table.active = 0;
  uint32_t p = polygon(material(7, {texture(0x77)}), kLitFlags);
  upload({p});
  EXPECT_TRUE(g_tags.empty());
  EXPECT_EQ(g_table.frames, 0);
}

TEST_F(TexhwTag, SharedHashKeepsItsFirstOwnerUntilItsIdChanges) {
  g_table.pictures[7] = 3;
  uint32_t a = material(7, {texture(0xA)}), b = material(7, {texture(0xB)});
  uint32_t pa = polygon(a, 0), pb = polygon(b, 0), zero = 0;
  // Both materials have id 7, so the first one in the list owns the picture and the second goes
  // without.
  upload({pa, zero, pb, 0x7FFFFFF0});  // a zero and an unreadable entry are skipped
  ASSERT_EQ(g_tags.size(), 1u);
  EXPECT_EQ(g_tags[0], std::make_pair(0xAu, 3));
  // Id 8 has no picture, so the first material drops out and id 7 is free for the second.
  vz_wr32(a + 56, 8);
  upload({pa, pb});
  ASSERT_EQ(g_tags.size(), 1u);
  EXPECT_EQ(g_tags[0].first, 0xBu) << "the second material takes over";
}

TEST_F(TexhwTag, FramesKindsAndTextures) {
  // All cases use material id 7. The texture of frame f gets handle 0x100 + f, so the tagged
  // handle shows which frame was chosen.
  g_table.pictures[7] = 5;
  struct Case {
    const char *name;
    int frames;
    uint32_t frame, kind;
    bool plain, zero_handle;
    uint32_t want;  // the handle tagged, 0 none
  } cases[] = {
      {"one frame", 1, 9, 6, false, false, 0x100},
      {"frame 2 of 3", 3, 2, 8, false, false, 0x102},
      {"frame at the count", 3, 3, 7, false, false, 0},
      {"seven frames", 7, 0, 6, false, false, 0},
      {"kind 5", 1, 0, 5, false, false, 0},
      {"the never-replaced texture", 1, 0, 6, true, false, 0},
      {"handle 0", 1, 0, 6, false, true, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> textures;
    for (int f = 0; f < c.frames; ++f) textures.push_back(texture(c.zero_handle ? 0 : 0x100 + uint32_t(f)));
    if (c.plain) textures[0] = dvh_gva[241];
    uint32_t m = material(7, textures);
    if (c.frames > 6) vz_wr32(m + 32, uint32_t(c.frames));
    upload({polygon(m, 0, {}, c.frame, 0.0f, c.kind)});
    // Without this, the first case's material would still own id 7 and the later ones would get no
    // tag for that reason alone.
    g_table.generation++;  // a fresh owner table for the next case
    if (!c.want) {
      EXPECT_TRUE(g_tags.empty());
      continue;
    }
    ASSERT_EQ(g_tags.size(), 1u);
    EXPECT_EQ(g_tags[0].first, c.want);
  }
}

TEST_F(TexhwTag, PaddedTextureLoggedOnce) {
  g_table.pictures[7] = 5;
  // The picture is 60 by 60 inside a 64 by 64 hardware texture. Three polygons over two uploads
  // must still give one log line.
  uint32_t m = material(7, {texture(0x55, 60, 60, 64, 64)});
  upload({polygon(m, 0), polygon(m, 0)});
  upload({polygon(m, 0)});
  EXPECT_TRUE(g_tags.empty());
  ASSERT_EQ(g_table.log.size(), 1u);
  EXPECT_EQ(g_table.log[0],
            "texhw: a texture whose sides are not powers of two keeps the level's own picture");
}

TEST_F(TexhwTag, LightingRecordsAndLimits) {
  g_table.pictures[7] = 5;
  g_table.normals[7] = 9;
  uint32_t m = material(7, {texture(0x70)}, 100);
  // The range is 100 and the comparison is strict: a flat polygon at 100 gets no record, one at 99
  // does.
  uint32_t flat_at_range = polygon(m, kLitFlags, {}, 0, 100.0f);
  uint32_t flat_near = polygon(m, kLitFlags, {}, 0, 99.0f);
  uint32_t smooth_far = polygon(m, kSmooth, {}, 0, 500.0f);
  // The lit bit 0x20000 is set here too, but together with 0x800000 the polygon gets no record.
  uint32_t not_lit_flag = polygon(m, 0x820000);
  std::vector<uint32_t> ring;
  for (int j = 0; j < 65; ++j)
    ring.push_back(vertex(std::cos(j * 0.0966f), std::sin(j * 0.0966f), 50,
                          0.5f + 0.5f * std::cos(j * 0.0966f), 0.5f + 0.5f * std::sin(j * 0.0966f)));
  uint32_t big = polygon(m, kSmooth, ring);
  upload({flat_at_range, flat_near, smooth_far, not_lit_flag, big});
  EXPECT_EQ(g_tags.size(), 5u) << "every polygon keeps its replacement picture";
  EXPECT_EQ(lit(flat_at_range), nullptr);
  EXPECT_EQ(lit(not_lit_flag), nullptr);
  EXPECT_EQ(lit(big), nullptr) << "65 vertices are not lit";
  const dvh_lit_record_t *r = lit(flat_near);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->normal_map_id, 9u);
  EXPECT_EQ(r->vertex_count, 4u);
  EXPECT_EQ(r->colour, 0x102030u);
  EXPECT_EQ(r->specular, 0x405060u);
  // The light shines along -z onto a face whose normal is -y: the light lies in the face's
  // plane; the record carries the combined light (0.8 of 0.75 left after the ambient 0.25).
  const float *f = dvh_lit_cfield(&r->vertices[0]);
  EXPECT_FLOAT_EQ(f[DVH_LIT_STRENGTH], 0.6f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_AMBIENT], 0.25f);
  EXPECT_FLOAT_EQ(f[DVH_LIT_FLOOR], 0.1f);
  EXPECT_NEAR(f[DVH_LIT_LIGHT_Z], 0.0f, 1e-6f);
  EXPECT_NE(lit(smooth_far), nullptr) << "a smooth polygon is lit at any distance";
  ASSERT_EQ(g_table.log.size(), 1u);
  EXPECT_EQ(g_table.log[0],
            "texhw: normal maps in use; light of strength 0.60 towards 0.00, 0.00, -1.00, ambient 0.25, of 1 "
            "light(s)");
  // A begin for a polygon without a record keeps the selection.
  texhw_lit_begin(flat_near);
  texhw_lit_begin(flat_at_range);
  // The count passed here is that of the square, whose record was selected before the begin that
  // found none.
  EXPECT_EQ(dvh_lit_draw(4), lit(flat_near));
}

TEST_F(TexhwTag, SmoothPolygonsShareSummedNormals) {
  g_table.pictures[7] = 5;
  g_table.normals[7] = 9;
  uint32_t m = material(7, {texture(0x70)}, 0);  // range 0: the cosine is not derived
  // A quarter turn about x takes the light from -z to +y, so it runs straight into the fold and
  // the normals' y parts show up in the result.
  lights(1, 0.25f, 0.70710678f, 0.70710678f);    // the light along +y, across the fold
  uint32_t left = fold(m, -1, 50), right = fold(m, 1, 50), other = fold(m, 1, 60);
  upload({left, right, other});
  // With no derived cosine the light's z is the normal's part along the light.
  float zl = light_z(left), zr = light_z(right), zo = light_z(other);
  EXPECT_FLOAT_EQ(zl, zr) << "one summed normal for one position and light value";
  // The face normals (-0.707, -0.707, 0) and (0.707, -0.707, 0) add up to a vector along -y, whose
  // cosine with the light along +y is -1. A single face gives -0.707.
  EXPECT_NEAR(zr, -1.0f, 1e-6f) << "the two faces' normals summed: straight back at the camera";
  EXPECT_NEAR(zo, -0.70710678f, 1e-6f) << "another light value gets its own";

  // Once 16,384 positions are summed, further vertices keep their face normals.
  std::vector<uint32_t> filler;
  // 3277 polygons of five vertices make 16,385 positions. Their coordinates repeat, but the light
  // value 1000 + i keeps each polygon's positions apart.
  for (int i = 0; i < 3277; ++i) {  // 16,385 positions of their own
    std::vector<uint32_t> five;
    for (int j = 0; j < 5; ++j)
      five.push_back(vertex(std::cos(j * 1.2566f), std::sin(j * 1.2566f), float(1000 + i),
                            0.5f + 0.5f * std::cos(j * 1.2566f), 0.5f + 0.5f * std::sin(j * 1.2566f)));
    filler.push_back(polygon(m, kSmooth, five));
  }
  // The folded pair goes last, when the table is already full; placed first, it would still be
  // summed.
  filler.push_back(left), filler.push_back(right);
  upload(filler);
  EXPECT_NEAR(light_z(left), -0.70710678f, 1e-6f) << "a full table sums no more normals";
  EXPECT_NEAR(light_z(right), -0.70710678f, 1e-6f);
}

TEST_F(TexhwTag, APositionSharedUnderTwoMaterialsGetsEachOnesCosine) {
  g_table.pictures[7] = 5, g_table.pictures[8] = 5;
  g_table.normals[7] = 9, g_table.normals[8] = 9;
  uint32_t bright = material(7, {texture(0x70)}), dim = material(8, {texture(0x71)});
  // Follows the same pointer chain that material() lays down, from the material to the block whose
  // first float is the gain.
  wrf(vz_rd32(vz_rd32(vz_rd32(dim + 44) + 8)), 2.0f);  // the second material's gain
  uint32_t left = fold(bright, -1, 50), right = fold(dim, 1, 50);
  upload({right});
  const float alone = light_z(right);
  // The left triangle comes first, so a cosine stored per position alone would be handed on to the
  // right one. The light runs along -z, at right angles to both face normals and to their sum, so
  // summing the normals cannot explain a difference.
  upload({left, right});
  EXPECT_EQ(light_z(right), alone);
  EXPECT_NE(light_z(left), alone) << "the gain enters the cosine";
}

TEST_F(TexhwTag, EachUploadReadsTheMaterialsAndPagesAfresh) {
  g_table.pictures[7] = 5, g_table.pictures[8] = 5;
  g_table.normals[7] = 9, g_table.normals[8] = 9;
  uint32_t m7 = material(7, {texture(0x70)}), m8 = material(8, {texture(0x71)});
  uint32_t record8 = vz_rd32(vz_rd32(m8 + 44) + 8);
  vz_wr32(record8 + 4, 0x00AABBCC), wrf(record8 + 48, 0.3f);
  uint32_t p7 = polygon(m7, kSmooth), p8 = polygon(m8, kSmooth);
  // The list returns to the first material after the second, so a lookup that remembers the
  // previous material has to switch back.
  upload({p7, p8, polygon(m7, kSmooth)});
  ASSERT_NE(lit(p7), nullptr);
  ASSERT_NE(lit(p8), nullptr);
  EXPECT_EQ(lit(p7)->colour, 0x102030u) << "each material info record gives its own record";
  EXPECT_EQ(lit(p8)->colour, 0xAABBCCu);
  EXPECT_FLOAT_EQ(dvh_lit_cfield(&lit(p8)->vertices[0])[DVH_LIT_FLOOR], 0.3f);
  vz_wr32(record8 + 4, 0x00010203), wrf(record8 + 48, 0.2f);
  upload({p8});
  ASSERT_NE(lit(p8), nullptr);
  EXPECT_EQ(lit(p8)->colour, 0x010203u) << "a changed lighting record counts from the next upload";
  EXPECT_FLOAT_EQ(dvh_lit_cfield(&lit(p8)->vertices[0])[DVH_LIT_FLOOR], 0.2f);

  // Vertices on the last committed page: a polygon whose last vertex runs past it gets no
  // record, though the page itself was found readable for the polygon before it.
  const uint32_t keep = next;
  // Moves the allocator to the last 256 bytes, where four vertices of 48 bytes fit, and then back
  // so that later records land in the ordinary area.
  next = kBase + kSize - 256;
  std::vector<uint32_t> inside = {vertex(-1, -1, 50, 0, 0), vertex(1, -1, 50, 1, 0), vertex(1, 1, 50, 1, 1),
                                  vertex(-1, 1, 50, 0, 1)};
  next = keep;
  const uint32_t past = kBase + kSize - 20;  // 36 bytes from here cross into no page
  ASSERT_EQ(gm_ptr_checked(past, 36, 0), nullptr);
  // Just 20 bytes are left on the page, enough for the three coordinates but not for the light
  // value at offset 24.
  wrf(past, 1.0f), wrf(past + 4, 10.0f), wrf(past + 8, 2.0f);
  uint32_t whole = polygon(m7, kSmooth, inside);
  uint32_t cut = polygon(m7, kSmooth, {inside[0], inside[1], inside[2], past});
  // The whole polygon comes first, so its vertices have already touched the last page when the cut
  // one is examined.
  upload({whole, cut});
  EXPECT_EQ(g_tags.size(), 2u);
  EXPECT_NE(lit(whole), nullptr);
  EXPECT_EQ(lit(cut), nullptr);
}

TEST_F(TexhwTag, AnInactiveUploadLeavesNoRecordsBehind) {
  g_table.pictures[7] = 5;
  g_table.normals[7] = 9;
  uint32_t p = polygon(material(7, {texture(0x70)}), kSmooth);
  upload({p});
  EXPECT_NE(lit(p), nullptr);
  g_table.active = 0;
  // An upload with the table inactive must still discard the earlier records, or the polygon would
  // go on being drawn with old lighting.
  upload({p});
  EXPECT_EQ(lit(p), nullptr);
  g_table.active = 1;
  upload({p});
  EXPECT_NE(lit(p), nullptr) << "the record of the first upload must not hold the polygon's place";
}

TEST_F(TexhwTag, LongLightListTurnsNormalMapsOff) {
  g_table.pictures[7] = 5;
  g_table.normals[7] = 9;
  uint32_t m = material(7, {texture(0x70)});
  uint32_t p = polygon(m, kSmooth);
  // The ambient light counts as a node, so 255 directional lights reach the limit of 256 exactly.
  lights(255, 0.25f);  // 256 nodes
  upload({p});
  EXPECT_NE(lit(p), nullptr);
  lights(256, 0.25f);  // 257 nodes
  upload({p});
  // The overlong list costs the polygon its lighting record, while its replacement picture is
  // still tagged.
  EXPECT_EQ(g_tags.size(), 1u);
  EXPECT_EQ(lit(p), nullptr);
}

}  // namespace
