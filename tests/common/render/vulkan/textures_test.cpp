// Textures on the pinned driver, headless, with the validation layer on: pool placement and
// the layer rule, own images, stale ids, updates, the staging ring and its overflow buffers,
// retirement by frame stamp, empty pools released at a frame's start, and preparations that
// cannot be submitted.
#include <gtest/gtest.h>

#include <vector>

#include "dvh_vk_loader.h"
#include "dvh_vk_renderer.h"
#include "renderer_fixture.h"
#include "vk_renderer_internal.h"

using namespace vk_test;

namespace {

// A chain gets the DVH_VK_TEX_ARGB8888_PICTURE format and a single level gets DVH_VK_TEX_ARGB8888.
// The other fields stay zero, so no colour key, no pitch and no own image is asked for. A test
// that wants one of these sets it on the returned copy.
dvh_vk_texture_desc_t argb_desc(uint32_t width, uint32_t height, uint32_t levels = 1) {
  dvh_vk_texture_desc_t d{};
  d.width = width;
  d.height = height;
  d.format = levels > 1 ? DVH_VK_TEX_ARGB8888_PICTURE : DVH_VK_TEX_ARGB8888;
  d.mip_levels = levels;
  return d;
}

// Texels of a whole chain of one colour (0xAARRGGBB, stored B, G, R, A).
std::vector<uint32_t> solid_chain(uint32_t width, uint32_t height, uint32_t levels, uint32_t argb) {
  // Each level halves both sides, and neither side drops below 1, so 8 x 8 with two levels needs
  // 64 + 16 = 80 texels. The levels follow each other without gaps, which is the layout the chain
  // conversion reads. The first factor is widened to size_t so that the product is not computed in
  // 32 bits.
  size_t count = 0;
  for (uint32_t i = 0; i < levels; ++i) count += size_t{std::max(width >> i, 1u)} * std::max(height >> i, 1u);
  return std::vector<uint32_t>(count, argb);
}

// The low 32 bits of an id are the slot in the table and the high 32 bits are its generation. The
// lookup drops the generation, so a destroyed id would give whatever holds the slot now; pass an
// id that is still alive.
const dvh_vk::Texture &entry(dvh_vk_renderer *r, uint64_t id) {
  return r->textures[uint32_t(id)];
}

// A frame drawing one texture over the whole scene, read back.
std::vector<uint8_t> draw_textured(dvh_vk_renderer *r, uint64_t id, uint32_t size = kSize) {
  dvh_vk_draw_state_t state = solid_state();
  state.textured = 1;
  state.texture = id;
  state.texture_blend = 1;  // decal: the texel as it is
  std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, float(size), float(size), 0.5f, 0xFFFFFFFFu);
  // The six vertices are two triangles. Vertices 1, 3 and 4 lie on the right edge and 2, 4 and 5
  // on the bottom edge; vertex 4 is the corner that gets both coordinates. The remaining
  // coordinates are expected to be 0 from rectangle().
  v[1].tu = v[3].tu = v[4].tu = 1.0f;
  v[2].tv = v[4].tv = v[5].tv = 1.0f;
  // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
  // which a function returning a vector cannot do.
  EXPECT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  EXPECT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> pixels(size_t{size} * size * 4);
  EXPECT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  return pixels;
}

// Converts one-pixel textures, so each row isolates the bit layout, the alpha rule and the key
// rule of its format. For argb4444, for instance, 0x8F00 has alpha nibble 8, which widens to 8 x
// 17 = 136 = 0x88, and a full red nibble, giving the word 0x880000FF.
TEST(TextureConversion, EachFormatGivesItsTexelAndKeyValue) {
  struct Row {
    const char *name;
    // The converter gets the address of this word, so a 16-bit or 8-bit format reads its low bytes
    // first. That works on a little-endian host.
    uint32_t format, source;  // the pixel's bytes, little-endian
    // The key range includes both ends: low and high of 0x00F remove the value 0x00F. What is
    // compared depends on the format, since xrgb1555 drops bit 15 before the test while argb1555
    // keeps it. Thus 0x8000 matches key 0 in the first and stays opaque black in the second.
    uint32_t color_key, key_low, key_high;
    // A keyed texel loses its alpha but keeps its colour, as the xrgb4444 row shows: blue 0xF with
    // alpha 0 is 0x00FF0000.
    uint32_t rgba;  // bytes R, G, B, A as one little-endian word
  };
  // Entry 1 is the one the pal8 row looks up. Its low byte 0x99 comes out as red and its high byte
  // 0 is replaced by full alpha, hence 0xFF336699.
  const uint32_t palette[256] = {0, 0x00336699u};
  const Row rows[] = {
      {"rgb565 red", DVH_VK_TEX_RGB565, 0xF800, 0, 0, 0, 0xFF0000FFu},
      {"argb1555 without bit 15 is transparent", DVH_VK_TEX_ARGB1555, 0x7C00, 0, 0, 0, 0x000000FFu},
      {"argb4444 alpha 8 is 136", DVH_VK_TEX_ARGB4444, 0x8F00, 0, 0, 0, 0x880000FFu},
      {"rgb565 key 0 removes black", DVH_VK_TEX_RGB565, 0x0000, 1, 0, 0, 0x00000000u},
      {"rgb565 key 0 keeps blue", DVH_VK_TEX_RGB565, 0x001F, 1, 0, 0, 0xFFFF0000u},
      {"xrgb1555 keys without bit 15", DVH_VK_TEX_XRGB1555, 0x8000, 1, 0, 0, 0x00000000u},
      {"argb1555 keys with bit 15", DVH_VK_TEX_ARGB1555, 0x8000, 1, 0, 0, 0xFF000000u},
      {"argb8888 keys the whole pixel", DVH_VK_TEX_ARGB8888, 0x80000000u, 1, 0, 0xFFFFFF, 0x80000000u},
      {"xrgb4444 keys without its top nibble", DVH_VK_TEX_XRGB4444, 0xF00F, 1, 0x00F, 0x00F, 0x00FF0000u},
      {"rgb888 in blue, green, red order", DVH_VK_TEX_RGB888, 0x102030, 0, 0, 0, 0xFF302010u},
      {"pal8 through the palette", DVH_VK_TEX_PAL8, 1, 0, 0, 0, 0xFF336699u},
      {"l8 grey", DVH_VK_TEX_L8, 0x40, 0, 0, 0, 0xFF404040u},
      {"the picture format ignores the key", DVH_VK_TEX_ARGB8888_PICTURE, 0x00000000u, 1, 0, 0, 0x00000000u},
      {"format 11 is opaque white", 11, 0x1234, 0, 0, 0, 0xFFFFFFFFu},
      {"format 11 keys as value 0", 11, 0x1234, 1, 0, 0, 0x00FFFFFFu},
  };
  for (const Row &row : rows) {
    dvh_vk_texture_desc_t d{};
    d.width = d.height = 1;
    d.format = row.format;
    d.color_key = row.color_key;
    d.key_low = row.key_low;
    d.key_high = row.key_high;
    // The palette is supplied to the pal8 row alone; the other formats convert with a null
    // palette.
    d.palette = row.format == DVH_VK_TEX_PAL8 ? palette : nullptr;
    uint32_t out = 0;
    dvh_vk_convert_texels(&d, &row.source, reinterpret_cast<uint8_t *>(&out));
    EXPECT_EQ(out, row.rgba) << row.name << ": got 0x" << std::hex << out;
  }
}

// Every source texel carries its own index in the blue byte, so a texel taken from the wrong place
// shows up as a wrong number. Texel 5 goes in as 0xFF000005 and must come out as 0xFF050000.
TEST(TextureConversion, AChainIsPackedLevelAfterLevelWhateverThePitch) {
  dvh_vk_texture_desc_t d{};
  d.width = 4;
  d.height = 2;
  // A tight row is 4 x 4 = 16 bytes. Were 64 used instead, the second row would start at texel 16,
  // beyond the 11 texels the source holds.
  d.pitch = 64;  // not read for a chain
  d.format = DVH_VK_TEX_ARGB8888_PICTURE;
  d.mip_levels = 3;  // 4 x 2, 2 x 1, 1 x 1
  std::vector<uint32_t> source(8 + 2 + 1);
  for (size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | uint32_t(i);
  std::vector<uint32_t> out(source.size());
  dvh_vk_convert_chain_to_rgba8(&d, source.data(), reinterpret_cast<uint8_t *>(out.data()));
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xFF000000u | uint32_t(i) << 16) << "texel " << i << " (blue becomes the third byte)";
  // A rectangle of level 0 reads its rows at the pitch.
  dvh_vk_texture_desc_t region = d;
  // One level is what makes the pitch count. The source is the same buffer, whose first 8 texels
  // are level 0 with rows of 16 bytes.
  region.mip_levels = 1;
  region.pitch = 16;
  uint32_t corner[2] = {};
  // The rectangle is x 2, y 1, 2 wide and 1 high, while the source pointer stays at the start of
  // the level. The first texel is therefore 1 x 4 + 2 = 6 and the next is 7, and they are written
  // without gaps.
  dvh_vk_convert_region_to_rgba8(&region, source.data(), 2, 1, 2, 1, reinterpret_cast<uint8_t *>(corner));
  EXPECT_EQ(corner[0], 0xFF000000u | 6u << 16);
  EXPECT_EQ(corner[1], 0xFF000000u | 7u << 16);
}

// Creates one texture per row and looks into the renderer's tables to see where it landed. A 64 x
// 64 texture takes 16 KiB, so 16 MiB gives 1024 layers; 512 x 512 takes 1 MiB and gives 16; 1 x 1
// is held at the cap of 2048. The rows run in order on one renderer, so the second one must find
// the first one's pool.
TEST_F(Renderer, TexturesShareLayeredPoolsBySizeAndLevels) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  struct Row {
    const char *name;
    uint32_t width, height, levels, own_image;
    bool pooled;
    // Left at 0 for a texture with its own image, where neither is compared.
    uint32_t capacity, layer;  // of the pool it lands in
  };
  // About 16 MiB of level-0 texels per pool, in steps of 64 layers up to 2048; a size of which
  // 16 MiB holds fewer than 64 gets that many layers rather than a 256 MiB array.
  const Row rows[] = {
      {"64 x 64", 64, 64, 1, 0, true, 1024, 0},
      {"a second 64 x 64 shares its pool", 64, 64, 1, 0, true, 1024, 1},
      {"64 x 64 with two levels", 64, 64, 2, 0, true, 1024, 0},
      {"256 x 256", 256, 256, 1, 0, true, 64, 0},
      {"512 x 512", 512, 512, 1, 0, true, 16, 0},
      {"1024 x 1024", 1024, 1024, 1, 0, true, 4, 0},
      {"1 x 1", 1, 1, 1, 0, true, 2048, 0},
      {"2048 x 2048 (16 MiB)", 2048, 2048, 1, 0, false, 0, 0},
      {"asked for its own image", 64, 64, 1, 1, false, 0, 0},
  };
  std::vector<uint64_t> ids;
  uint32_t first_64_pool = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    dvh_vk_texture_desc_t d = argb_desc(row.width, row.height, row.levels);
    d.own_image = row.own_image;
    const std::vector<uint32_t> texels = solid_chain(row.width, row.height, row.levels, 0xFF102030u);
    const uint64_t id = dvh_vk_renderer_create_texture(r, &d, texels.data());
    ASSERT_NE(id, 0u) << dvh_vk_texture_error_name(dvh_vk_renderer_texture_error(r));
    ids.push_back(id);
    const dvh_vk::Texture &t = entry(r, id);
    EXPECT_EQ(t.own_image, row.pooled ? 0u : 1u);
    // A texture with its own image has no pool or layer worth checking, so the rest of the loop is
    // for pooled ones.
    if (!row.pooled) continue;
    const dvh_vk::TexturePool &pool = r->pools[t.pool];
    EXPECT_GE(t.pool, 1u) << "pool 0 is the white texture's";
    EXPECT_EQ(pool.capacity, row.capacity);
    EXPECT_EQ(pool.levels, row.levels);
    EXPECT_EQ(t.layer, row.layer);
    // 0 can mean "not seen yet" because pool 0 belongs to the white texture and no row may land
    // there. The one-level rows come before the two-level row, so the value is set when that row
    // compares against it.
    if (row.width == 64 && row.levels == 1 && !first_64_pool) first_64_pool = t.pool;
    if (row.width == 64 && row.levels == 2) {
      EXPECT_NE(t.pool, first_64_pool) << "levels part the pools";
    }
  }
  // Each row pushes exactly one id or ends the test, so the indexes of ids match those of rows.
  EXPECT_EQ(entry(r, ids[1]).pool, entry(r, ids[0]).pool);
  // The two are the 2048 x 2048 texture, too big for a pool, and the 64 x 64 one that asked for
  // it.
  EXPECT_EQ(stats_of(r).textures_own_image, 2u);

  // Each texture is drawn from its own layer.
  const uint32_t colours[2] = {0xFFFF0000u, 0xFF0000FFu};
  // Two neighbouring layers get different colours, so sampling the wrong layer returns the other
  // colour and the comparison fails. Both are created before either is drawn, so the second upload
  // is also shown not to disturb the first layer.
  std::vector<uint64_t> layered;
  for (uint32_t colour : colours) {
    const std::vector<uint32_t> texels = solid_chain(64, 64, 1, colour);
    const dvh_vk_texture_desc_t d = argb_desc(64, 64);
    layered.push_back(dvh_vk_renderer_create_texture(r, &d, texels.data()));
    ASSERT_NE(layered.back(), 0u);
  }
  EXPECT_EQ(entry(r, layered[1]).layer, entry(r, layered[0]).layer + 1);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(argb_at(draw_textured(r, layered[i]), kSize, 16, 16), colours[i]) << "layer " << i;
  for (uint64_t id : ids) dvh_vk_renderer_destroy_texture(r, id);
  for (uint64_t id : layered) dvh_vk_renderer_destroy_texture(r, id);
  destroy(r);
}

// Checks that an id is good for one lifetime of its slot, and that an update must match the
// texture it names. Error 1 stands for unusable arguments and error 6 for an id or a description
// that does not fit a live texture; a refused update returns 0.
TEST_F(Renderer, StaleIdsAndMismatchedUpdatesAreRefused) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const dvh_vk_texture_desc_t d64 = argb_desc(64, 64);
  const std::vector<uint32_t> texels = solid_chain(64, 64, 1, 0xFFFFFFFFu);
  const uint64_t id = dvh_vk_renderer_create_texture(r, &d64, texels.data());
  ASSERT_NE(id, 0u);
  // Destroyed at once to free its slot. The next creation takes that slot, so the old id and the
  // new one differ in the high half alone, which is the case the generation check exists for.
  const uint64_t gone = dvh_vk_renderer_create_texture(r, &d64, texels.data());
  dvh_vk_renderer_destroy_texture(r, gone);
  EXPECT_EQ(dvh_vk_renderer_texture_alive(r, gone), 0u);
  const uint64_t reused = dvh_vk_renderer_create_texture(r, &d64, texels.data());
  EXPECT_EQ(uint32_t(reused), uint32_t(gone)) << "the slot is reused";
  EXPECT_NE(reused >> 32, gone >> 32) << "under another generation";

  const dvh_vk_texture_desc_t d32 = argb_desc(32, 32);
  const dvh_vk_texture_desc_t chain = argb_desc(64, 64, 2);
  const std::vector<uint32_t> chain_texels = solid_chain(64, 64, 2, 0xFFFFFFFFu);
  struct Row {
    const char *name;
    uint64_t id;
    const dvh_vk_texture_desc_t *desc;
    const void *pixels;
    uint32_t error;
  };
  // The first three rows are refused as bad arguments, slot 0 included even though it comes with a
  // generation. The others are well-formed calls whose target is gone, has another size or level
  // count, or lies outside the table.
  const Row rows[] = {
      {"no description", id, nullptr, texels.data(), 1},
      {"no pixels", id, &d64, nullptr, 1},
      {"slot 0", uint64_t{1} << 32, &d64, texels.data(), 1},
      {"a destroyed id", gone, &d64, texels.data(), 6},
      {"32 x 32 for a 64 x 64 texture", id, &d32, texels.data(), 6},
      {"two levels for a one-level texture", id, &chain, chain_texels.data(), 6},
      {"a slot past the table", uint64_t{1} << 32 | 999999u, &d64, texels.data(), 6},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(dvh_vk_renderer_update_texture(r, row.id, row.desc, row.pixels, nullptr), 0u) << row.name;
    EXPECT_EQ(dvh_vk_renderer_texture_error(r), row.error)
        << row.name << ": " << dvh_vk_texture_error_name(dvh_vk_renderer_texture_error(r));
  }
  EXPECT_STREQ(dvh_vk_texture_error_name(6), "stale texture id");
  EXPECT_STREQ(dvh_vk_texture_error_name(7), "unknown");
  // Asking a null renderer for its error gives 1 as well, the same value as for bad arguments.
  EXPECT_EQ(dvh_vk_renderer_texture_error(nullptr), 1u);
  EXPECT_EQ(dvh_vk_renderer_create_texture(r, &d32, nullptr), 0u);
  EXPECT_EQ(dvh_vk_renderer_texture_error(r), 1u);
  // The four rows with error 6 are counted here, size and level mismatches included; the rows with
  // error 1 are not.
  EXPECT_EQ(stats_of(r).texture_fail_stale, 4u);
  EXPECT_EQ(dvh_vk_renderer_update_texture(r, id, &d64, texels.data(), nullptr), 1u);
  // A call that succeeds sets the error back to 0, so the value describes the latest call and not
  // the latest failure.
  EXPECT_EQ(dvh_vk_renderer_texture_error(r), 0u);
  destroy(r);
}

// Each texture starts blue and is updated from a full picture that is red on the left and green on
// the right. Only the left half tells the two outcomes apart: blue there means that the rectangle
// alone was written, red that the whole picture was.
TEST_F(Renderer, UpdatesChangeTheirRectangleOrTheWholeTexture) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const uint32_t blue = 0xFF0000FFu, red = 0xFFFF0000u, green = 0xFF00FF00u;
  struct Row {
    const char *name;
    bool own_image, in_frame;
    // x, y, width and height in texels. A rectangle that leaves the texture is not clipped but
    // turns into an update of everything: 16 + 17 = 33 passes the right edge at 32, and 1 + 32 =
    // 33 passes the bottom edge.
    int32_t rect[4];
    bool whole;  // the whole texture changes, not only the right half
  };
  const Row rows[] = {
      {"pool layer, the right half", false, false, {16, 0, 16, 32}, false},
      {"own image, the right half", true, false, {16, 0, 16, 32}, false},
      {"pool layer, staged inside a frame", false, true, {16, 0, 16, 32}, false},
      {"a rectangle past the right edge", false, false, {16, 0, 17, 32}, true},
      {"a rectangle past the bottom edge", false, false, {16, 1, 16, 32}, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    dvh_vk_texture_desc_t d = argb_desc(kSize, kSize);
    // Own images and pool layers take the same update, so the first two rows must look the same.
    d.own_image = row.own_image;
    const std::vector<uint32_t> before = solid_chain(kSize, kSize, 1, blue);
    const uint64_t id = dvh_vk_renderer_create_texture(r, &d, before.data());
    ASSERT_NE(id, 0u);
    // The new picture: red on the left, green on the right.
    std::vector<uint32_t> after(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) after[y * kSize + x] = x < 16 ? red : green;
    const uint64_t staged = stats_of(r).staged_uploads;
    if (row.in_frame) {
      ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
    }
    // The pointer is to the whole new picture, not to the rectangle's first texel; the rectangle
    // selects the part that is read.
    EXPECT_EQ(dvh_vk_renderer_update_texture(r, id, &d, after.data(), row.rect), 1u);
    if (row.in_frame) {
      // Inside a frame, a single-level update adds one staged upload.
      EXPECT_EQ(stats_of(r).staged_uploads, staged + 1);
      ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
    }
    // This frame comes after the one that staged the update has ended, as draw_textured begins a
    // frame itself.
    const std::vector<uint8_t> pixels = draw_textured(r, id);
    write_png(std::string("texture update ") + row.name, pixels, kSize, kSize);
    EXPECT_EQ(argb_at(pixels, kSize, 4, 16), row.whole ? red : blue);
    EXPECT_EQ(argb_at(pixels, kSize, 28, 16), green);
    dvh_vk_renderer_destroy_texture(r, id);
  }
  // One update per row. Creating the textures does not add to this counter.
  EXPECT_EQ(stats_of(r).texture_updates, 5u);
  destroy(r);
}

// The first texture of its size is created while a frame records, so the new pool, the upload and
// the draw all belong to that frame. The counters show that nothing was submitted separately or
// waited for.
TEST_F(Renderer, ATextureMadeInsideAFrameIsStagedAndDrawnInThatFrame) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // Taken after the renderer exists, so the differences below hold what the frame added and
  // nothing from the start-up.
  const dvh_vk_renderer_stats before = stats_of(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  const dvh_vk_texture_desc_t d = argb_desc(8, 8, 2);
  const std::vector<uint32_t> texels = solid_chain(8, 8, 2, 0xFF20A040u);
  const uint64_t id = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(id, 0u);
  dvh_vk_draw_state_t state = solid_state();
  state.textured = 1;
  state.texture = id;
  state.texture_blend = 1;
  // The texture coordinates need no values here, since every texel has the same colour.
  const std::vector<dvh_vk_vertex_t> v = rectangle(0, 0, kSize, kSize, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(dvh_vk_renderer_draw(r, &state, 4, v.data(), 6, nullptr, nullptr, 0), 0u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  std::vector<uint8_t> pixels(kSize * kSize * 4);
  ASSERT_EQ(dvh_vk_renderer_readback(r, pixels.data(), pixels.size()), 1);
  EXPECT_EQ(argb_at(pixels, kSize, 16, 16), 0xFF20A040u);
  const dvh_vk_renderer_stats after = stats_of(r);
  EXPECT_EQ(after.staged_uploads - before.staged_uploads, 2u) << "one per level";
  EXPECT_EQ(after.blocking_submits, before.blocking_submits) << "the new pool was prepared inside the frame";
  EXPECT_EQ(after.uploads_outside_frame, before.uploads_outside_frame);
  destroy(r);
}

// Follows one frame slot through its overflow buffers. An upload of 4096 x 2560 x 4 bytes is 40
// MiB, which gets a buffer of 64 MiB and leaves 24 MiB, too little for a second upload of the same
// size.
TEST_F(Renderer, ABigUploadInsideAFrameGetsAKeptOverflowBuffer) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // 40 MiB: more than the 32 MiB main staging buffer holds.
  const dvh_vk_texture_desc_t d = argb_desc(4096, 2560);
  const std::vector<uint32_t> texels = solid_chain(4096, 2560, 1, 0xFF804020u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // Remembered because the overflow buffers belong to the slot. The two slots alternate, so this
  // one comes round again at the second begin after this frame.
  const uint32_t slot = r->slot;
  const uint64_t first = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(first, 0u);
  EXPECT_EQ(entry(r, first).own_image, 1u) << "over 8 MiB";
  EXPECT_EQ(stats_of(r).ring_overflow_buffers, 1u);
  EXPECT_EQ(stats_of(r).uploads_ring_full, 0u);
  // The buffer is larger than the 40 MiB it was made for; fail_overflow_buffers below recognises
  // overflow buffers by this same size.
  EXPECT_EQ(r->slots[slot].overflow_capacity[0], VkDeviceSize{64} << 20);
  // A second one does not fit the 24 MiB left: a second overflow buffer, dropped later.
  const uint64_t second = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(second, 0u);
  EXPECT_EQ(r->slots[slot].overflow_count, 2u);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  // This frame uses the other slot and leaves the first slot's buffers as they are. They are
  // reduced when their own slot begins again.
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_NE(r->slot, slot);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  ASSERT_EQ(r->slot, slot);
  EXPECT_EQ(r->slots[slot].overflow_count, 1u) << "the first is kept";
  EXPECT_EQ(r->slots[slot].overflow[0].position, 0u) << "with its fill mark at 0";
  EXPECT_EQ(dvh_vk_renderer_update_texture(r, first, &d, texels.data(), nullptr), 1u);
  // This counts buffers ever made, not those that exist. It stays at 2 because the update fits in
  // the kept buffer, whose fill mark went back to 0; a third would have been needed had the mark
  // stayed at 40 MiB.
  EXPECT_EQ(stats_of(r).ring_overflow_buffers, 2u) << "the kept buffer took the update";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  // The two creations and the update, one level each.
  EXPECT_EQ(stats_of(r).staged_uploads, 3u);
  dvh_vk_renderer_destroy_texture(r, first);
  dvh_vk_renderer_destroy_texture(r, second);
  destroy(r);
}

// Holds the real entry point while the replacement is installed. It is a global because a Vulkan
// entry point has no argument through which a test could pass its own state.
PFN_vkCreateBuffer g_driver_create_buffer;
VKAPI_ATTR VkResult VKAPI_CALL fail_overflow_buffers(VkDevice device, const VkBufferCreateInfo *info,
                                                     const VkAllocationCallbacks *callbacks,
                                                     VkBuffer *buffer) {
  // The size has to equal the overflow buffer's 64 MiB exactly. Should that size change in the
  // renderer, this test would no longer provoke the failure.
  if (info->size == VkDeviceSize{64} << 20) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  return g_driver_create_buffer(device, info, callbacks, buffer);
}

// With the overflow buffer refused, the 40 MiB upload cannot be staged in the frame. The creation
// must still succeed, by an upload that is submitted and waited for while the frame is open, and
// the frame must be able to end normally afterwards.
TEST_F(Renderer, WhenTheRingHasNoRoomTheUploadWaitsForItsOwnSubmission) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  g_driver_create_buffer = c->vk.vkCreateBuffer;
  const dvh_vk_texture_desc_t d = argb_desc(4096, 2560);  // 40 MiB
  const std::vector<uint32_t> texels = solid_chain(4096, 2560, 1, 0xFF8040C0u);
  const dvh_vk_renderer_stats before = stats_of(r);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  c->vk.vkCreateBuffer = fail_overflow_buffers;
  const uint64_t id = dvh_vk_renderer_create_texture(r, &d, texels.data());
  // Put back before the assertion that follows, since a failed ASSERT leaves the test at once.
  c->vk.vkCreateBuffer = g_driver_create_buffer;
  ASSERT_NE(id, 0u) << dvh_vk_texture_error_name(dvh_vk_renderer_texture_error(r));
  const dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.ring_overflow_buffers, 0u);
  EXPECT_EQ(s.uploads_ring_full, 1u);
  EXPECT_EQ(s.blocking_upload_waits - before.blocking_upload_waits, 1u);
  EXPECT_EQ(s.staged_uploads, 0u);
  EXPECT_GT(s.blocking_upload_ms, before.blocking_upload_ms);
  // The time spent on uploads is a part of the total time spent waiting, so the total can be equal
  // or larger but not smaller.
  EXPECT_GE(s.blocking_wait_ms, s.blocking_upload_ms);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  const std::vector<uint8_t> pixels = draw_textured(r, id);
  EXPECT_EQ(argb_at(pixels, kSize, 16, 16), 0xFF8040C0u);
  dvh_vk_renderer_destroy_texture(r, id);
  destroy(r);
}

// Uses the count of live images to see at which begin a retired image goes. One retired between
// frames at counter 5 waits for the begin at 6. One retired while frame 5 records waits a begin
// longer, because that frame itself may read it.
TEST_F(Renderer, RetiredImagesWaitForTheFramesThatMayReadThem) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_texture_desc_t d = argb_desc(4, 4);
  // With its own image, each texture is exactly one more or one fewer in the image count. In a
  // pool, creation and destruction would not move the count one for one.
  d.own_image = 1;
  const std::vector<uint32_t> texels = solid_chain(4, 4, 1, 0xFFFFFFFFu);
  empty_frames(r, 5);
  ASSERT_EQ(r->frame_counter, 5u);
  const uint32_t images = dvh_vk_renderer_lifetime(r)->images;
  // Retired between frames at counter 5: kept by the begin at 5, gone at the begin at 6.
  const uint64_t between = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(between, 0u);
  dvh_vk_renderer_destroy_texture(r, between);
  EXPECT_EQ(dvh_vk_renderer_texture_alive(r, between), 0u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);  // at 5
  // The destroyed id is dead already, yet its image is still counted: the id ends at once and the
  // image later.
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images + 1);
  // Retired while that frame records: kept until the begin at 7.
  const uint64_t during = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(during, 0u);
  dvh_vk_renderer_destroy_texture(r, during);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);  // at 6
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images + 1) << "the first went, the second waits";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);  // at 7
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images);
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  destroy(r);
}

// A pool whose last texture is destroyed stays usable until the next frame begins. Destroying and
// recreating a texture between frames therefore costs no new image.
TEST_F(Renderer, EmptyPoolsGoAtTheNextFrameBegin) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  const dvh_vk_texture_desc_t d = argb_desc(16, 16);
  const std::vector<uint32_t> texels = solid_chain(16, 16, 1, 0xFFFFFFFFu);
  const uint32_t images = dvh_vk_renderer_lifetime(r)->images;
  const uint64_t a = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(a, 0u);
  // Copied now, because the entry is given up by the destruction below and the index is needed
  // after it.
  const uint32_t pool = entry(r, a).pool;
  dvh_vk_renderer_destroy_texture(r, a);
  // Until the next frame begins the empty pool takes a texture of its size again.
  const uint64_t b = dvh_vk_renderer_create_texture(r, &d, texels.data());
  EXPECT_EQ(entry(r, b).pool, pool);
  EXPECT_EQ(entry(r, b).layer, 0u);
  // One image more than at the start: the second texture was placed in the pool's existing image
  // and did not add another.
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images + 1);
  dvh_vk_renderer_destroy_texture(r, b);
  ASSERT_EQ(dvh_vk_renderer_begin_frame(r), 1u);
  // The pool's slot is free at this begin, but its image goes through retirement like any other,
  // so the image count falls back only after more frames.
  EXPECT_EQ(r->pools[pool].in_use, 0u);
  EXPECT_EQ(stats_of(r).pools_released, 1u);
  EXPECT_EQ(r->pools[0].in_use, 1u) << "the white texture's pool stays";
  ASSERT_EQ(dvh_vk_renderer_end_and_present(r), 1u);
  empty_frames(r, 2);
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images) << "its image was retired and then destroyed";
  destroy(r);
}

// Makes single queue submissions fail outside a frame, where preparing and uploading each need a
// submission of their own. Which step fails is decided by which submission comes first in each
// case.
TEST_F(Renderer, APreparationThatCannotBeSubmittedIsNeverTakenAsDone) {
  dvh_vk_renderer_options_t o = options(kSize, kSize);
  dvh_vk_renderer *r = dvh_vk_renderer_create(&o, nullptr, 0);
  ASSERT_NE(r, nullptr);
  dvh_vk_context_t *c = dvh_vk_renderer_context(r);
  g_driver_submit = c->vk.vkQueueSubmit;
  c->vk.vkQueueSubmit = fail_next_submits;
  // The white texture's image is part of this base, so each count below is relative to a renderer
  // without test textures.
  const uint32_t images = dvh_vk_renderer_lifetime(r)->images;

  // A new pool whose layers could not be given a layout is not used: the texture gets its own
  // image, uploaded from an undefined layout, and draws right.
  const dvh_vk_texture_desc_t d = argb_desc(8, 8);
  const std::vector<uint32_t> texels = solid_chain(8, 8, 1, 0xFF3060C0u);
  // One failure hits the new pool's preparation, and the submissions after it go through, so the
  // fallback to an own image can upload.
  g_failing_submits = 1;
  const uint64_t own = dvh_vk_renderer_create_texture(r, &d, texels.data());
  ASSERT_NE(own, 0u) << dvh_vk_texture_error_name(dvh_vk_renderer_texture_error(r));
  EXPECT_EQ(entry(r, own).own_image, 1u);
  // Starts at 1 because pool 0 is in use by the white texture. No other pool may remain marked as
  // in use, or a later texture could be placed in its unprepared layers.
  for (uint32_t i = 1; i < dvh_vk::k_texture_pools; ++i) EXPECT_EQ(r->pools[i].in_use, 0u) << "pool " << i;
  EXPECT_EQ(argb_at(draw_textured(r, own), kSize, 16, 16), 0xFF3060C0u);

  // A mip-mapped image of its own that cannot be prepared is not made at all.
  dvh_vk_texture_desc_t chain = argb_desc(8, 8, 2);
  chain.own_image = 1;
  const std::vector<uint32_t> chain_texels = solid_chain(8, 8, 2, 0xFFFFFFFFu);
  g_failing_submits = 1;
  // Here the first submission is the preparation of the image's levels. Its failure gives error 3,
  // counted as an image failure, and the image is destroyed at once without retirement.
  EXPECT_EQ(dvh_vk_renderer_create_texture(r, &chain, chain_texels.data()), 0u);
  EXPECT_EQ(dvh_vk_renderer_texture_error(r), 3u);
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images + 1) << "nothing of it is left";

  // An upload that cannot be submitted fails the creation; its image waits for retirement.
  dvh_vk_texture_desc_t single = argb_desc(8, 8);
  single.own_image = 1;
  // A single-level image has no preparation before its upload, so the failing submission is the
  // upload itself, which gives error 5.
  g_failing_submits = 1;
  EXPECT_EQ(dvh_vk_renderer_create_texture(r, &single, texels.data()), 0u);
  EXPECT_EQ(dvh_vk_renderer_texture_error(r), 5u);
  c->vk.vkQueueSubmit = g_driver_submit;
  // Two frames are enough for the failed upload's image to pass retirement. What remains is the
  // one image of the texture created first.
  empty_frames(r, 2);
  EXPECT_EQ(dvh_vk_renderer_lifetime(r)->images, images + 1);
  const dvh_vk_renderer_stats s = stats_of(r);
  EXPECT_EQ(s.texture_fail_image, 1u);
  EXPECT_EQ(s.texture_fail_upload, 1u);
  // The same description that failed with error 3 works once the driver's function is back, so the
  // failure left no lasting state.
  EXPECT_NE(dvh_vk_renderer_create_texture(r, &chain, chain_texels.data()), 0u) << "the next one is made";
  destroy(r);
}

}  // namespace
