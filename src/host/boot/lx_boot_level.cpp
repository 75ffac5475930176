/*
 * Connects a custom level to the guest boot by wrapping the level, save, scene and world modules
 * in the callback tables that the kernel32, msvcrt, lz32, heap and session layers take.
 * lx_level_start activates a requested level, has it admitted, and then lays its finders over the
 * guest's paths; lx_level_end undoes the session and is also the failure path of the start. In
 * between, control arrives through the tables: file reads pass through lx_level_adapt, texture
 * lookups through lx_level_texture_try, and saves through the begin and end pair, which also
 * switches the cheats. The state kept here is the pair of grey pictures and the notice receiver.
 */
#include "lx_boot_level.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cheats.h"
#include "dvh_gate.h"
#include "dvh_level_scripts.h"
#include "dvh_level_world.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "dvh_texhw.h"
#include "lx_log.h"
#include "patch117.h"

namespace {

// The grey pictures handed out for missing textures, built on first use; the heaps copy them.
uint8_t *s_grey[2];
size_t s_grey_size[2];

// Clears pointer and size along with the memory, so a later missing_texture call builds the
// picture again and a second run of this callback does nothing.
void free_grey() {
  for (int i = 0; i < 2; ++i) {
    std::free(s_grey[i]);
    s_grey[i] = nullptr;
    s_grey_size[i] = 0;
  }
}

// Any nonzero bump selects slot 1, zero selects slot 0. The block stays owned by this file, so
// callers must not free it. If building fails, the result is null with size 0, and the next call
// tries again.
const void *missing_texture(int bump, uint32_t *size) {
  const int large = bump ? 1 : 0;
  if (!s_grey[large]) {
    s_grey[large] = dvh_custom_level_missing_texture(large, &s_grey_size[large]);
    if (s_grey[large]) dvh_custom_level_on_end(free_grey);
  }
  if (size) *size = s_grey[large] ? uint32_t(s_grey_size[large]) : 0;
  return s_grey[large];
}

int requires_capability(int bit) {
  // The sign is tested before the conversion: -1 would otherwise be asked for as bit 4294967295.
  return bit >= 0 && dvh_custom_level_requires(uint32_t(bit));
}

void save_set_buffer(uint32_t bytes) {
  dvh_save_set_buffer(int32_t(bytes));
}

// Compares the last four characters without regard to case, so type must be four long with its
// dot: for "A.GRF", n is 5 and the comparison starts at index 1. A null name counts as length 0
// and never matches.
bool has_type(const char *guest_name, const char *type) {
  const size_t n = guest_name ? std::strlen(guest_name) : 0;
  return n >= 4 && strcasecmp(guest_name + n - 4, type) == 0;
}

void (*s_notice)(const char *english);

void notice(const char *english) {
  if (s_notice && english) s_notice(english);
}

int world_needs(const char *guest_path) {
  return dvh_level_world_needs(guest_path);
}

// A save keeps the normal values: Super Health's maximum and the other player-object cheats are
// off while the game writes it.
int save_begin(const char *target, char *temporary, size_t capacity) {
  const int saving = dvh_gate_save_begin(target, temporary, capacity);
  // The cheats are switched only once the gate has taken the save; a refusal leaves them as they
  // were.
  if (saving) cheats_save_begin();
  return saving;
}

// Only Quick Save reads the gate's flag: a save of the game's own dialog is told here.
int save_end(const char *target, const char *temporary, char *reason, size_t capacity) {
  const int placed = dvh_gate_save_end(target, temporary, reason, capacity);
  // Runs whether or not the file was placed, so a failed save does not leave the cheats off.
  cheats_save_end();
  if (!placed) notice("Save failed");
  return placed;
}

// A save the game could not even begin (no temporary could be made for it) is a failed save too.
void save_not_made(const char *) {
  dvh_gate_save_not_made();
  cheats_save_end();
  notice("Save failed");
}

// The caller's bytes pointer is written only on success, so after a 0 it still holds its earlier
// value.
int take_set(const char *guest_name, void **bytes, size_t *size) {
  uint8_t *block = dvh_level_world_take_set(guest_name, size);
  if (!block) return 0;
  *bytes = block;
  return 1;
}

void texhw_line(const char *text) {
  lx_log("custom-level", "%s", text);
}

// A package world: prepared, its report logged; 0 when the game cannot play it.
bool prepare_world(const char *guest_name, uint8_t *bytes, size_t size) {
  // Set before the preparation so that lines written during it already reach the log.
  dvh_texhw_set_log(texhw_line);
  dvh_level_world_t record;
  const int playable = dvh_level_world_prepare(guest_name, bytes, size, &record);
  char line[512];
  // Lines are fetched by index until the call returns 0. The report is logged before the verdict
  // is returned, so a refused world leaves its report too.
  for (int n = 0; dvh_level_world_line(&record, n, line, sizeof line); ++n)
    lx_log("custom-level", "%s", line);
  return playable != 0;
}

}  // namespace

extern "C" {

int lx_level_requested(const dvh_custom_level_request_t *request) {
  return request && request->scene[0];
}

// Returns 1 with the level running, or 0 with the reason copied to message. The overlays are
// installed only after both activation and admission succeed, so a refused level leaves the
// guest's paths untouched.
int lx_level_start(const dvh_custom_level_request_t *request, const char *user_data_root, dvh_vpath *paths,
                   dvh_custom_level_game_finder_t game_file, char *message, size_t size) {
  char text[512] = "";
  int admitted = dvh_custom_level_activate(user_data_root, request, text, sizeof text);
  if (admitted) {
    lx_log("custom-level", "compatibility=%s", dvh_custom_level_compat_name());
    admitted = dvh_custom_level_admit_start(text, sizeof text);
  }
  if (!admitted) {
    lx_log("custom-level", "%s", text);
    std::snprintf(message, size, "%s", text);
    // Reached even when activation itself failed, so everything lx_level_end calls has to cope
    // with a level that never started.
    lx_level_end();
    return 0;
  }
  // Text can be filled on success too; it is then logged but not handed to the caller.
  if (text[0]) lx_log("custom-level", "%s", text);
  dvh_vpath_set_overlay(paths, 'C', "data", dvh_custom_level_find);
  dvh_custom_level_set_game(game_file);
  dvh_vpath_set_drive_overlay(paths, dvh_custom_level_find_in_game, dvh_custom_level_find_relative);
  // One byte larger than the request's field and zeroed, so the copy is terminated even when the
  // scene name fills the whole field.
  char scene[sizeof request->scene + 1] = "";
  std::memcpy(scene, request->scene, sizeof request->scene);
  lx_log("custom-level", "%s, scene %s loaded as %s", dvh_custom_level_package(), scene,
         dvh_custom_level_scene());
  for (uint32_t bit = 0; bit <= 17; ++bit)
    if (dvh_custom_level_requires(bit))
      lx_log("custom-level", "the package needs %s: on for this session only",
             dvh_custom_level_cap_name(bit));
  return 1;
}

int lx_level_saves_dir(const char *saves, char *out, size_t size) {
  if (dvh_custom_level_active())
    return dvh_custom_level_saves_dir(saves, dvh_custom_level_package(), out, size);
  const int n = std::snprintf(out, size, "%s", saves);
  // Success means the path fitted with its terminator: a 7-character path fits a size of 8, while
  // an 8-character one is cut short and gives 0.
  return n >= 0 && size_t(n) < size;
}

void lx_level_end(void) {
  // The scripts end first: their session withdraws its save provider before the level goes.
  dvh_level_scripts_end();
  dvh_session_end();
  dvh_custom_level_deactivate();
}

// Sets these three hooks and leaves the other fields of the caller's structure alone.
void lx_level_kernel32_hooks(hle_kernel32_hooks_t *hooks) {
  hooks->custom_level_active = dvh_custom_level_active;
  hooks->world_take_set = take_set;
  hooks->save_listed = dvh_gate_lists;
}

const msvcrt_services_t *lx_level_msvcrt_services(void) {
  // Static, because callers receive a pointer to the table rather than a copy.
  static const msvcrt_services_t services = {.level_active = dvh_custom_level_active,
                                             .level_world_needs = world_needs,
                                             .level_scene = dvh_custom_level_current_scene,
                                             .level_package = dvh_custom_level_package,
                                             .level_allocation_failed = level_allocation_failed,
                                             .save_begin = save_begin,
                                             .save_end = save_end,
                                             .save_spare = dvh_save_spare_temporary,
                                             .save_not_made = save_not_made};
  return &services;
}

const engine_heaps_level_t *lx_level_heaps(void) {
  // Filled by position, so the order must follow the declaration of engine_heaps_level_t; two
  // swapped entries of the same type would still compile.
  static const engine_heaps_level_t level = {dvh_custom_level_active,
                                             dvh_custom_level_limit,
                                             requires_capability,
                                             dvh_custom_level_on_end,
                                             dvh_custom_level_current_scene,
                                             dvh_custom_level_package,
                                             dvh_custom_level_dir,
                                             dvh_gate_message,
                                             save_set_buffer,
                                             dvh_custom_level_is_texture_request,
                                             missing_texture,
                                             lx_level_texture_try,
                                             dvh_custom_level_texture_other};
  return &level;
}

const hle_lz32_hooks_t *lx_level_lz32_hooks(void) {
  static const hle_lz32_hooks_t hooks = {dvh_gate_reads, patch117_file_wanted, patch117_level_bytes,
                                         lx_level_adapt};
  return &hooks;
}

void lx_level_session_hooks(lx_session_hooks_t *hooks) {
  hooks->level_setting = dvh_custom_level_setting;
  hooks->level_on_end = dvh_custom_level_on_end;
}

// Returns 0 without touching result when there is no attempt n or no place to put it.
int lx_level_texture_try(const char *path, int n, engine_texture_try_t *result) {
  dvh_custom_level_texture_try_t attempt;
  if (!result || !dvh_custom_level_texture_try(path, n, &attempt)) return 0;
  // The level's try record counts the package first (0); the heaps' report counts the game first.
  *result = engine_texture_try_t{};
  // Source 0 therefore becomes package 1, and every other source becomes 0.
  result->package = attempt.source == 0 ? 1 : 0;
  std::snprintf(result->path, sizeof result->path, "%.259s", attempt.candidate);
  result->state = attempt.state;
  std::snprintf(result->detail, sizeof result->detail, "%.159s", attempt.host);
  return 1;
}

// A return of 1 means carry on with whatever *bytes now holds, replaced or not; 0 means the file
// cannot be used. The block must come from malloc, since it may be released here with free. Worlds
// (.grf) are checked and scenes (.scn) may be rewritten; other types pass through unchanged.
int lx_level_adapt(const char *guest_name, const char *host_path, int served, uint8_t **bytes, size_t *size) {
  if (!bytes || !*bytes || !size) return 1;
  if (has_type(guest_name, ".grf")) {
    if (!dvh_custom_level_active()) return 1;
    // A world the package did not serve is not prepared; the world module is just told its host
    // path.
    if (!served) {
      dvh_level_world_original(host_path);
      return 1;
    }
    if (prepare_world(guest_name, *bytes, *size)) return 1;
    // Released and nulled before the exit request, so no caller can pick up a freed block should
    // that call return.
    std::free(*bytes);
    *bytes = nullptr;
    hle_exit_process(6);
    return 0;
  }
  if (!served || !has_type(guest_name, ".scn")) return 1;
  dvh_scene_report_t report;
  size_t adapted_size = 0;
  uint8_t *adapted = dvh_custom_level_adapt_scene(host_path, *bytes, *size, &adapted_size, &report);
  // A reason means the scene was unreadable, and the original block stays with the caller. A null
  // result without a reason means there is nothing to replace, and the bytes are used as they are.
  if (report.reason[0]) {
    lx_log("custom-level", "%s cannot be read: %s", guest_name, report.reason);
    return 0;
  }
  if (!adapted) return 1;
  // Logged before the swap, while *size still holds the old length.
  lx_log("custom-level", "%s: scene version %d read as the game's own layout (%zu -> %zu bytes, in memory)",
         guest_name, report.version, *size, adapted_size);
  // At most 12 notes are printed: a count of 15 logs notes 0 to 11.
  for (int i = 0; i < report.note_count && i < 12; ++i) lx_log("custom-level", "  %s", report.notes[i]);
  std::free(*bytes);
  *bytes = adapted;
  *size = adapted_size;
  return 1;
}

// Holds one receiver: a later call replaces the earlier one, and null silences the notices.
void lx_level_set_notice(void (*fn)(const char *english)) {
  s_notice = fn;
}

}  // extern "C"
