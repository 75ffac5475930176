// The layered sky's run-time state: the parsed file, a picture and a texture slot per layer.
#include "sky_layers.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_picture.h"
#include "guest_access.h"
#include "lx_log.h"
#include "lx_paths.h"

namespace {

constexpr uint32_t kSlotFrustum = 322;
constexpr uint32_t kSlotCamera = 323;
constexpr uint32_t kSlotClock = 343;
constexpr uint32_t kCapabilitySky = 17;
// Also the size of the text buffer in load, so the size check in read_file is what keeps the read
// inside it.
constexpr uint64_t kFileMax = 262144;
constexpr uint32_t kHiddenHeight = 0xCE6E6B28;  // -1.0e9: the game's own sky polygon stays out of view
constexpr int kOutput = 8192;

void log_line(const char *line) {
  lx_log("custom-level", "%s", line);
}

const sky_layers_services_t kDefaults = {dvh_custom_level_active,
                                         dvh_custom_level_requires,
                                         dvh_custom_level_serial,
                                         dvh_custom_level_sky,
                                         dvh_custom_level_sky_texture,
                                         dvh_custom_level_on_end,
                                         log_line};

// pictures, textures and drawn run parallel to sky.layers: index i means the same layer in all
// four.
struct State {
  sky_layers_services_t services = kDefaults;
  sky_free_texture_fn free_texture = nullptr;
  int serial = 0;
  // Set once load has run, whether or not it found a sky, and cleared only by sky_layers_drop.
  int loaded = 0;
  dvh_sky_t sky{};
  dvh_picture pictures[DVH_SKY_LAYERS]{};
  void *textures[DVH_SKY_LAYERS]{};
  int drawn[DVH_SKY_LAYERS]{};
  int drawn_count = 0;
  dvh_sky_view_t view{};
  dvh_sky_frustum_t frustum{};
  // The height's raw bits, so that the restore writes back exactly what was read.
  uint32_t kept_height = 0;
  uint32_t hidden_sky = 0;  // the sky object whose height is replaced, 0 none
  dvh_sky_mesh_t mesh{};
  dvh_vk_vertex_t out[kOutput];
};
State g;

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void say(const char *format, ...) {
  // A longer message is cut to 1399 characters and still terminated.
  char line[1400];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g.services.log(line);
}

bool read_float(uint32_t address, float *value) {
  uint32_t bits;
  if (!guest_read32(address, &bits)) return false;
  memcpy(value, &bits, 4);
  return true;
}

// Leaves g.sky as it is: with drawn zeroed, sky_layers_emit skips its layers.
void clear_slots() {
  for (int i = 0; i < DVH_SKY_LAYERS; ++i) {
    if (g.textures[i] && g.free_texture) g.free_texture(g.textures[i]);
    g.textures[i] = nullptr;
    dvh_picture_free(&g.pictures[i]);
    g.drawn[i] = 0;
  }
  g.drawn_count = 0;
}

// Reads the whole sky file into text; false for a missing, empty, oversized or unreadable one.
bool read_file(const char *path, char *text, uint64_t *size) {
  dvh_fs_file_t file = dvh_fs_open_read(path, size);
  if (!file) return false;
  // The size is tested before the read because text holds kFileMax bytes: 262144 is accepted,
  // 262145 refused. No terminator is added, so the parser is given the length.
  bool ok = *size > 0 && *size <= kFileMax && dvh_fs_read_at(file, 0, text, static_cast<size_t>(*size));
  dvh_fs_close(file);
  return ok;
}

void load() {
  clear_slots();
  // Marked before anything can fail: a level without a usable file then counts as loaded with no
  // drawn layer, and sky_layers_ready does not read the file again at each call.
  g.loaded = 1;
  g.serial = g.services.serial();
  // The early returns below leave this zeroed record, whose count of 0 gives sky_layers_emit
  // nothing to walk.
  memset(&g.sky, 0, sizeof g.sky);
  char path[1024];
  if (!g.services.sky(path, sizeof path)) return;
  static char text[kFileMax];
  uint64_t size = 0;
  if (!read_file(path, text, &size)) return;
  if (dvh_sky_parse(text, static_cast<size_t>(size), &g.sky)) {
    for (int i = 0; i < g.sky.count; ++i) {
      const dvh_sky_layer_t &l = g.sky.layers[i];
      const char *type = dvh_sky_type_name(l.type);
      if (!dvh_sky_drawn(&l)) {
        say("sky: layer %d (%s%s%s) is left out: the port does not draw it", l.number, type,
            l.texture[0] ? ", " : "", l.texture);
        continue;
      }
      // A layer that names no texture skips this block and still counts as drawn; its command
      // carries a null picture.
      if (l.texture[0]) {
        char picture_path[1024];
        if (!g.services.sky_texture(l.texture, picture_path, sizeof picture_path) ||
            !dvh_picture_load(picture_path, &g.pictures[i])) {
          say("sky: layer %d (%s) is left out: its texture %s cannot be read", l.number, type, l.texture);
          // Only this layer is lost: its drawn flag stays 0 and the loop goes on.
          continue;
        }
        dvh_picture_limit(&g.pictures[i], 1024);
        dvh_picture_complete(&g.pictures[i], 0);
      }
      g.drawn[i] = 1;
      ++g.drawn_count;
    }
  }
  say("sky: %s, %d of %d layer(s) drawn", path, g.drawn_count, g.sky.count);
}

}  // namespace

extern "C" void sky_layers_set_services(const sky_layers_services_t *services) {
  // Dropping first clears loaded, so the next sky_layers_ready loads through the new services.
  sky_layers_drop();
  g.services = services ? *services : kDefaults;
}

extern "C" void sky_layers_install(sky_free_texture_fn free_texture) {
  g.free_texture = free_texture;
  if (g.services.active()) g.services.on_end(sky_layers_drop);
}

extern "C" int sky_layers_ready(void) {
  // Asked before the load, so a level without this capability never has its sky file read.
  if (!g.services.requires_(kCapabilitySky)) return 0;
  if (!g.loaded || g.services.serial() != g.serial) load();
  return g.drawn_count > 0;
}

// Pair each call with sky_layers_end before the next one on the same object, or kept_height would
// take the hidden height as the game's own.
extern "C" void sky_layers_begin(uint32_t sky) {
  dvh_sky_view_t &v = g.view;
  const uint32_t camera = dvh_gva[kSlotCamera], corners = dvh_gva[kSlotFrustum];
  bool ok = true;
  for (int i = 0; i < 3; ++i) ok = ok && read_float(camera + 4 * i, &v.camera[i]);
  // Twelve consecutive floats become four corners of three: i = 7 reads corners + 28 into c[2][1].
  for (int i = 0; i < 12; ++i) ok = ok && read_float(corners + 4 * i, &g.frustum.c[i / 3][i % 3]);
  uint32_t su = 0, sv = 0;
  // Offset 0x44 is read twice, as a float for the view and as bits for the restore; both must come
  // before the write below.
  ok = ok && read_float(sky + 0x44, &v.height) && read_float(sky + 0x30, &v.fog_near) &&
       read_float(sky + 0x2C, &v.fog_far) && read_float(sky + 0x24, &v.texture_scale) &&
       guest_read32(sky + 0x50, &su) && guest_read32(sky + 0x54, &sv) &&
       read_float(dvh_gva[kSlotClock], &v.time) && guest_read32(sky + 0x44, &g.kept_height);
  if (!ok) return;  // the Direct3D layer checked these; a record that changed keeps the last view
  // The scroll words are signed 16.16 fixed point: 0x00018000 gives 1.5, and 0xFFFF8000 gives -0.5
  // because of the cast to int32_t.
  v.scroll_u = static_cast<float>(static_cast<int32_t>(su)) * (1.0f / 65536.0f);
  v.scroll_v = static_cast<float>(static_cast<int32_t>(sv)) * (1.0f / 65536.0f);
  if (guest_write32(sky + 0x44, kHiddenHeight)) g.hidden_sky = sky;
}

extern "C" void sky_layers_end(uint32_t sky) {
  // Only a height this record replaced goes back: a begin that read nothing wrote nothing.
  if (g.hidden_sky != sky) return;
  guest_write32(sky + 0x44, g.kept_height);
  // Cleared so that a second end for the same object writes nothing.
  g.hidden_sky = 0;
}

// Corners may come in any order: (200,90), (10,20), (200,20), (10,90) give 10, 20, 200, 90. A
// count other than 4 leaves rect untouched, while an empty box is written and answered with 0.
extern "C" int sky_layers_rect(const dvh_vk_vertex_t *vertices, int count, float rect[4]) {
  if (count != 4) return 0;
  float x0 = vertices[0].x, y0 = vertices[0].y, x1 = x0, y1 = y0;
  for (int i = 1; i < 4; ++i) {
    x0 = vertices[i].x < x0 ? vertices[i].x : x0;
    y0 = vertices[i].y < y0 ? vertices[i].y : y0;
    x1 = vertices[i].x > x1 ? vertices[i].x : x1;
    y1 = vertices[i].y > y1 ? vertices[i].y : y1;
  }
  rect[0] = x0, rect[1] = y0, rect[2] = x1, rect[3] = y1;
  return x1 > x0 && y1 > y0;
}

// Uses the view and frustum corners left by sky_layers_begin. The mesh, the output vertices and
// the pass are reused or go out of scope from layer to layer, so draw must finish with the
// command's data before it returns.
extern "C" void sky_layers_emit(const float rect[4], sky_draw_fn draw, void *context) {
  g.frustum.x0 = rect[0], g.frustum.y0 = rect[1], g.frustum.x1 = rect[2], g.frustum.y1 = rect[3];
  for (int i = 0; i < g.sky.count; ++i) {
    if (!g.drawn[i]) continue;
    const dvh_sky_layer_t &l = g.sky.layers[i];
    const dvh_picture *picture = g.pictures[i].pixels ? &g.pictures[i] : nullptr;
    // Height over width: a 512 by 256 picture gives 0.5.
    float aspect = picture ? static_cast<float>(picture->height) / static_cast<float>(picture->width) : 1.0f;
    if (!dvh_sky_shape(&g.sky, &l, &g.view, &g.mesh, aspect)) continue;
    int count = dvh_sky_project(&g.mesh, &g.frustum, g.out, kOutput);
    if (!count) continue;
    dvh_sky_pass_t pass;
    dvh_sky_pass(&l, &pass);
    // The slot goes by address, so a texture that draw creates there is kept for later frames and
    // released by clear_slots.
    dvh_sky_draw_t command{&pass, picture, &g.textures[i], g.out, count};
    draw(context, &command);
  }
}

extern "C" void sky_layers_drop(void) {
  clear_slots();
  // Forces the reload even when the serial has not changed.
  g.loaded = 0;
}
