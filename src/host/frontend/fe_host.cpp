// The host services the HD front end reaches the rest of the host through: sizes of the view,
// the game's cursor, pad focus and frozen picture, the clock, the processor count, file facts,
// the level-load notifications and the overlay's notice line.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "dvh_edition.h"
#include "dvh_time.h"
#include "dvh_vpath.h"
#include "frontend_hd.h"
#include "guest_access.h"
#include "hle_binding.h"
#include "lx_features.h"
#include "lx_frontend.h"
#include "lx_overlay.h"
#include "lx_window.h"
#include "pad_menu.h"

namespace {

// The game's frozen picture object. The level-data code reads the same address-table entry as
// the level object whose scene name lies at +10; the menus read it as the picture object the
// save previews are made from.
constexpr uint32_t kSlotFrozen = 249;

uint32_t frozen_picture_object() {
  return dvh_gva[kSlotFrozen];
}

}  // namespace

int32_t fe_host_frame_size(int32_t frame_w, int32_t frame_h, int32_t *out_w, int32_t *out_h) {
  const lx_frontend_state_t &st = lx_frontend_state;
  if (st.output_w <= 0 || st.output_h <= 0) return 0;
  const lx_view_rect_t v = lx_present_view(st.output_w, st.output_h, frame_w, frame_h, 0);
  if (v.width <= 0 || v.height <= 0) return 0;
  *out_w = v.width;
  *out_h = v.height;
  return 1;
}

int32_t fe_host_loading_size(int32_t frame_w, int32_t frame_h, int32_t *out_w, int32_t *out_h) {
  return fe_host_frame_size(frame_w, frame_h, out_w, out_h);
}

int32_t fe_host_pointer_position(int32_t *out_x, int32_t *out_y) {
  return host_game_cursor(out_x, out_y) ? 1 : 0;
}

int32_t fe_host_pad_focus(void) {
  return gamepad_menu_focus() ? 1 : 0;
}

int32_t fe_host_frozen_picture(const uint16_t **out_pixels, int32_t *out_w, int32_t *out_h,
                               int64_t *out_pitch) {
  fe_game_picture p;
  if (!read_picture_object(frozen_picture_object(), 16384, &p)) return 0;
  *out_pixels = p.pixels;
  *out_w = p.width;
  *out_h = p.height;
  *out_pitch = int64_t(p.pitch);
  return 1;
}

double fe_host_ms(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1000000.0;
}

int64_t fe_host_tick(void) {
  return int64_t(fe_host_ms());
}

int32_t fe_host_cpu_bound(long online) {
  return online < 1 ? 1 : online > 64 ? 64 : int32_t(online);
}

int32_t fe_host_cpu_count(void) {
  return fe_host_cpu_bound(sysconf(_SC_NPROCESSORS_ONLN));
}

int32_t fe_host_file_stamp(const char *guest_path, int64_t *out_mtime, int64_t *out_size) {
  if (guest_path == nullptr) return 0;
  char host[1024];
  if (!guest_host_path(guest_path, host, sizeof host)) snprintf(host, sizeof host, "%s", guest_path);
  struct stat st;
  if (stat(host, &st) != 0) return 0;
  *out_mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  *out_size = int64_t(st.st_size);
  return 1;
}

int32_t fe_host_file_exists(const char *host_path) {
  struct stat st;
  return host_path != nullptr && stat(host_path, &st) == 0 ? 1 : 0;
}

int32_t fe_host_level_file(const char *guest_path, char *out, size_t size) {
  dvh_vpath *layer = hle_vpath();
  if (layer == nullptr || guest_path == nullptr || out == nullptr || size == 0) return 0;
  return dvh_vpath_resolve_read(layer, guest_path, out, size, nullptr) == DVH_VPATH_OK ? 1 : 0;
}

const char *fe_host_user_folder(void) {
  return "D:\\";
}

int32_t fe_host_exe_dir(char *out, size_t size) {
  char link[1024];
  const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  if (n <= 0 || out == nullptr) return 0;
  link[n] = '\0';
  char *slash = strrchr(link, '/');
  if (slash == nullptr) return 0;
  const size_t length = size_t(slash - link) + 1;
  if (length + 1 > size) return 0;
  memcpy(out, link, length);
  out[length] = '\0';
  return 1;
}

void fe_host_level_load_begin(void) {}
void fe_host_level_loaded(void) {}
void fe_host_level_load_done(void) {}

int32_t fe_host_display_built(void) {
  return 1;
}

void fe_host_notice(const char *text) {
  lx_overlay_notice(text, dvh_time_ms());
}
