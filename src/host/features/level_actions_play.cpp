// The level actions in play: installation, the per-frame step, the control filter, the script
// engine's calls, Restart Level, the world load with its undo and restore, the saved state, and
// the media of hints, map pictures, videos and texture swaps.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_file_open.h"
#include "dvh_picture.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "fixes_guest.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "level_actions.h"
#include "level_actions_internal.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace level_actions {
namespace {

using fixes::read_float;
using fixes::read_u32;
using fixes::write_u32;

constexpr uint32_t kSeed = 49734321u;
constexpr uint32_t kFullRestart = 16;
// A strings file of 1 to 1048575 bytes is read whole; an empty or larger one is passed over, and
// the hint is then shown as its own text.
constexpr uint32_t kHintFileMost = 1048575;
constexpr uint32_t kStateMost = 4096;

// Held by value, so the caller's table need not outlive level_actions_set_scripts. Each slot may
// be null and is tested before its call.
level_actions_scripts_t s_scripts = {};

bool host_file_exists(const char *path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The game's folder query into scratch (260 bytes); the folder text, empty when it failed.
std::string game_folder(uint32_t scratch) {
  // The 260 bytes are the room in scratch; folder has one byte more for the terminator. A zero
  // answer counts as failure, as does a text that cannot be read.
  const uint32_t args[3] = {0, scratch, 260};
  char folder[261] = "";
  uint32_t answer = 0;
  if (!scratch || !guest_call(dvh_gva[kFolder], 0, args, 3, 1, &answer) || !answer ||
      !guest_read_string(scratch, folder, sizeof folder))
    return "";
  return folder;
}

// ---- Texture swaps ----
struct SwapEntry {
  // mesh is kept beside the handle so that the undo can tell when the handle now leads to another
  // mesh. before stays the texture found at the first swap; set follows the latest one.
  uint32_t handle, mesh;
  int32_t material;
  uint32_t before, set;
};
std::vector<SwapEntry> s_swaps;

// Follows object + 0x28 to a record and the record's + 8 to the mesh. A break on the way gives 0,
// which callers take as "no mesh".
uint32_t mesh_of(uint32_t handle) {
  const uint32_t object = object_of(handle);
  uint32_t record = 0, mesh = 0;
  if (!object || !read_u32(object + 0x28, &record) || !record || !read_u32(record + 8, &mesh)) return 0;
  return mesh;
}
void add_reference(uint32_t texture) {
  uint32_t count = 0;
  if (read_u32(texture + 4, &count)) write_u32(texture + 4, count + 1);
}
void release(uint32_t texture) {
  uint32_t count = 0;
  if (!read_u32(texture + 4, &count) || count == 0) return;
  write_u32(texture + 4, count - 1);
  // count is the value before the decrement, so 1 means that the last reference has just gone and
  // the texture's own virtual function has to finish it.
  if (count == 1) guest_call_virtual(texture, 4, nullptr, 0, nullptr);
}

// ---- The map picture ----
level_actions_map_t s_map = {};
std::vector<uint32_t> s_cells;
// The name last tried, whether or not its picture loaded. A picture that failed is therefore not
// read again, nor its message repeated, at each call.
char s_prepared[LA_MAP_NAME_BYTES] = "";
// Not reset by media_reset, so a picture of a later level never repeats a number already given
// out.
uint32_t s_generation = 0;

// Until the UI probe shows the expected screen and a readable video object, this returns with the
// request still pending, and the next step tries again.
void play_pending_video() {
  Live &l = live();
  lx_guest_ui_t ui = {};
  uint32_t video = 0;
  if (!lx_guest_ui_probe(&ui) || ui.screen != 3 || ui.class_kind != 1 || ui.count != 1 ||
      !read_u32(ui.window + 4, &video) || !video)
    return;
  // Guest code runs during playback; a level_actions_step entered meanwhile returns at once on
  // this flag instead of starting the same video again.
  l.playing = true;
  const uint32_t esp = g_esp, eax = g_eax;
  uint32_t played = 0;
  if (video_present(l.pending_video)) {
    // The name and the work area lie below the interrupted code's stack pointer. g_esp is then
    // lowered to area, so that what the guest calls push lands beneath both and overwrites
    // neither.
    const uint32_t name = esp - LA_VIDEO_BYTES;
    fixes::write_bytes(name, l.pending_video, LA_VIDEO_BYTES);
    const uint32_t area = esp - 560;
    g_esp = area;
    const uint32_t one = 1;
    guest_call(dvh_gva[kVideoWindowOpen], ui.window, nullptr, 0, 0, nullptr);
    guest_call(dvh_gva[kVideoBegin], area, &video, 1, 0, nullptr);
    guest_call(dvh_gva[kVideoPlay], area, &name, 1, 0, &played);
    guest_call(dvh_gva[kVideoEnd], area, nullptr, 0, 0, nullptr);
    guest_call(dvh_gva[kVideoWindowClose], ui.window, &one, 1, 0, nullptr);
  }
  // played is still 0 both when the file is missing and when the game refused it, so one message
  // serves both. The request is cleared either way and not retried.
  if (!played) message("ActionType %d: the video %s could not be played", 105, l.pending_video);
  dvh_custom_level_play_video(nullptr);
  l.pending_video[0] = '\0';
  l.playing = false;
  // The stack pointer was moved by hand and the calls changed the result register; the guest code
  // that continues after this must find both as they were.
  g_esp = esp;
  g_eax = eax;
}

void push_fixed_speeds(float dt) {
  la_state_t &state = live().state;
  // The index moves on only when the entry stays. After la_fixed_end the same index is looked at
  // again, since another entry may stand there now.
  for (uint32_t i = 0; i < state.fixed_count;) {
    la_fixed_t &entry = state.fixed[i];
    const uint32_t object = object_of(entry.handle);
    if (!object) {
      la_fixed_end(&state, entry.handle);
      continue;
    }
    // An object without physics gets no push, but its time still runs down below.
    if (has_physics(object)) {
      uint32_t words[16] = {};
      std::memcpy(&words[2], entry.velocity, 12);
      words[6] = object;
      motion_request(words);
    }
    // Time is counted after the push, so an entry is pushed once more in the frame in which it
    // ends. With dt 0 the push is repeated and no time is used up.
    if (!la_fixed_step(&entry, dt)) {
      la_fixed_end(&state, entry.handle);
      continue;
    }
    ++i;
  }
}

// Takes over a saved state for the world just loaded.
void restore(const char *path) {
  // Runs after the game has read the world, because the saved handles must lead to loaded objects.
  // If the path, the payload or its format fails, it returns before anything is changed and the
  // reset state stands.
  Live &l = live();
  char host[1024];
  uint8_t payload[kStateMost];
  la_state_t saved;
  if (!guest_host_path(path, host, sizeof host)) return;
  const uint32_t length = dvh_save_read_state(host, payload, sizeof payload);
  if (!length || !la_state_read(&saved, payload, length)) return;
  la_state_t &state = l.state;
  state.speed = saved.speed;
  // At factor 1 the game's time scale is left alone, so it is not marked as written by the level
  // actions.
  if (la_speed_factor(&state.speed) != 1.0f) write_speed();
  state.key_mask = saved.key_mask;
  state.mouse_off = saved.mouse_off;
  std::memcpy(state.hint, saved.hint, sizeof state.hint);
  std::memcpy(state.map_name, saved.map_name, sizeof state.map_name);
  std::memcpy(state.map_rect, saved.map_rect, sizeof state.map_rect);
  // The save and the loaded world may differ in slots: with 5 saved and 3 live, the first 3 are
  // taken; with 3 saved and 5 live, the last 2 keep their values.
  const uint32_t slots = saved.slot_count < state.slot_count ? saved.slot_count : state.slot_count;
  std::memcpy(state.slots, saved.slots, slots * sizeof(int32_t));
  std::memcpy(state.fixed, saved.fixed, sizeof state.fixed);
  state.fixed_count = saved.fixed_count;
  // Saved swaps are made anew through swap_texture, which rebuilds the references and undo
  // entries. One that no longer fits its mesh is left out of the live state too.
  for (uint32_t i = 0; i < saved.swap_count; ++i) {
    const la_swap_t &s = saved.swaps[i];
    if (swap_texture(s.handle, s.material, s.frame)) la_swap_set(&state, s.handle, s.material, s.frame);
  }
  for (uint32_t i = 0; i < saved.fire_count; ++i)
    set_fire_count(saved.fires[i].trigger, saved.fires[i].count);
  if (saved.player_ai != -2) set_player_ai(saved.player_ai);
}

// Decides whether the old world is thrown out before a load. Apart from the session's own wish,
// the level must require it and the scene must exist, in the package or on disk, so that a missing
// scene does not cost the current world.
bool purge_wanted(const char *path) {
  if (dvh_session_restart_purges()) return true;
  if (!dvh_custom_level_requires(kFullRestart)) return false;
  // The package is searched by bare file name: "a\b" is looked up as "b", and a path without a
  // backslash is used whole.
  const char *name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  char host[1024];
  return dvh_custom_level_find(name, host, sizeof host) ||
         (guest_host_path(path, host, sizeof host) && host_file_exists(host));
}

// Called through dvh_custom_level_on_end. The replacements stay installed, so everything they
// could still reach from the ended level is emptied here, and the save code loses its state
// writer.
void session_ended() {
  Live &l = live();
  l.records.clear();
  l.records.shrink_to_fit();
  l.stale = false;
  l.state.slot_count = 0;
  reset_state();
  s_swaps.clear();
  undo_tables();
  std::memset(l.first, 0, sizeof l.first);
  std::memset(l.state.slots, 0, sizeof l.state.slots);
  media_reset();
  l.messages = 0;
  l.last_clock = 0.0f;
  dvh_save_set_state(nullptr);
}

// The replaced function is stored under kept, which is how a replacement reaches the game's own
// code.
bool install(uint32_t slot, lx_native_fn fn, Kept kept) {
  return fixes::replaceable(slot) && guest_override_install(dvh_gva[slot], fn, &live().kept[kept]) != 0;
}

}  // namespace

// Looks in the package first, then in the game's folder: "intro" becomes "intro.smk", joined to
// the folder's text as it stands. A full path above 260 characters counts as absent.
bool video_present(const char *name) {
  char file[LA_VIDEO_BYTES + 8];
  std::snprintf(file, sizeof file, "%s.smk", name);
  if (dvh_custom_level_play_video(file)) return true;
  const std::string folder = game_folder(guest_scratch(1, 2048));
  const std::string full = folder + file;
  char host[1024];
  return !folder.empty() && full.size() <= 260 && guest_host_path(full.c_str(), host, sizeof host) &&
         host_file_exists(host);
}

// Everything is checked before the first write, so a 0 leaves mesh and counts untouched. Only the
// low byte of the virtual call's answer is tested, and negative indexes are refused before the
// unsigned comparisons decide anything.
int swap_texture(uint32_t handle, int32_t material, int32_t frame) {
  const uint32_t mesh = mesh_of(handle);
  uint32_t animated = 0, materials = 0, material_array = 0, frames = 0, frame_array = 0;
  if (!mesh || !guest_call_virtual(mesh, 0x58, nullptr, 0, &animated) || !(animated & 0xFF) ||
      !read_u32(mesh + 0x38, &materials) || !read_u32(mesh + 0x3c, &material_array) ||
      !read_u32(mesh + 0xa8, &frames) || !read_u32(mesh + 0xac, &frame_array) || material < 0 || frame < 0 ||
      uint32_t(frame) >= frames || uint32_t(material) >= materials)
    return 0;
  const uint32_t slot = material_array + 4 * uint32_t(material);
  uint32_t next = 0, old = 0;
  if (!read_u32(frame_array + 4 * uint32_t(frame), &next) || !read_u32(slot, &old)) return 0;
  SwapEntry *entry = nullptr;
  // A second swap of the same material reuses its entry. After A to B to C, before is still A and
  // set is C, so one undo brings back A.
  for (SwapEntry &e : s_swaps)
    if (e.mesh == mesh && e.material == material) entry = &e;
  if (!entry) {
    // With the list full the swap is refused, because it could not be undone later.
    if (s_swaps.size() >= LA_SWAPS_MOST) return 0;
    s_swaps.push_back({handle, mesh, material, old, 0});
    entry = &s_swaps.back();
    add_reference(old);  // kept alive for the undo
  }
  entry->set = next;
  // Counted before old is released: if next and old are the same texture with count 1, it goes to
  // 2 and back to 1 instead of being destroyed in between.
  add_reference(next);  // the material's reference
  write_u32(slot, next);
  release(old);
  return 1;
}

// An entry is undone only if its handle still leads to the same mesh, the material exists and the
// texture last set is still shown; otherwise the slot belongs to something newer and is left
// alone. For a texture A with count 1, the swap adds one and releases one, so the undo puts it
// back without counting.
void undo_swaps() {
  for (const SwapEntry &e : s_swaps) {
    uint32_t materials = 0, array = 0, shown = 0;
    if (mesh_of(e.handle) != e.mesh || !read_u32(e.mesh + 0x38, &materials) ||
        uint32_t(e.material) >= materials || !read_u32(e.mesh + 0x3c, &array) ||
        !read_u32(array + 4 * uint32_t(e.material), &shown) || shown != e.set)
      continue;
    write_u32(array + 4 * uint32_t(e.material), e.before);
    release(e.set);  // the before texture takes over the reference kept for this undo
  }
  s_swaps.clear();
}

void media_reset() {
  s_map = {};
  s_cells.clear();
  s_prepared[0] = '\0';
}

}  // namespace level_actions

using namespace level_actions;

extern "C" {

void level_actions_set_scripts(const level_actions_scripts_t *scripts) {
  s_scripts = scripts ? *scripts : level_actions_scripts_t{};
}

int32_t level_actions_install(void) {
  Live &l = live();
  if (!dvh_custom_level_active()) {
    if (fixes::replaceable(kRestart)) install(kRestart, level_actions_restart, kKeptRestart);
    return 1;
  }
  // The end callback and the state writer are in place before the first replacement can run.
  dvh_custom_level_on_end(session_ended);
  dvh_save_set_state(level_actions_write_state);
  l.seed = kSeed;
  reset_state();
  // All six slots are tested before one is touched, so a slot known to be unusable leaves the
  // game's functions in place. The factory is installed last: actions are made only once their
  // start, load and save are replaced.
  const bool all = fixes::replaceable(kWorldLoad) && fixes::replaceable(kHintStart) &&
                   fixes::replaceable(kHintLoad) && fixes::replaceable(kHintSave) &&
                   fixes::replaceable(kRestart) && fixes::replaceable(kFactory);
  if (all && install(kWorldLoad, level_actions_load_world, kKeptWorldLoad) &&
      install(kHintStart, level_actions_hint_start, kKeptStart) &&
      install(kHintLoad, level_actions_hint_load, kKeptLoad) &&
      install(kHintSave, level_actions_hint_save, kKeptSave) &&
      install(kRestart, level_actions_restart, kKeptRestart) &&
      install(kFactory, level_actions_factory, kKeptFactory))
    return 1;
  lx_log("custom-level", "warning: the actions of KRV and Dravenholt CE could not be hooked");
  return 0;
}

void level_actions_step(void) {
  Live &l = live();
  if (!dvh_custom_level_active() || l.playing) return;
  if (l.pending_video[0]) play_pending_video();
  float clock = 0.0f;
  if (!read_float(dvh_gva[kClock], &clock)) return;
  float dt = clock - l.last_clock;
  l.last_clock = clock;
  // When the clock stands still or goes back, nothing is stepped, but last_clock already holds the
  // new value, so the next frame measures from there.
  if (!(dt > 0.0f)) return;
  // A jump, say from 10.0 to 12.0, is not played out: the scripts get a step of 0, slow motion
  // waits, and fixed speeds are pushed without losing time.
  if (dt > 0.5f) {
    if (s_scripts.step) s_scripts.step(0.0f);
    dt = 0.0f;
  } else {
    if (s_scripts.step) s_scripts.step(dt);
    if (l.state.speed.on) {
      la_speed_step(&l.state.speed, dt);
      write_speed();
    }
  }
  push_fixed_speeds(dt);
}

void level_actions_input(uint32_t record) {
  const la_state_t &state = live().state;
  if (!dvh_custom_level_active() || !la_controls_active(&state)) return;
  uint32_t words[2];
  uint8_t look[8], mouse[8];
  // All four fields are read before one is written, so a record that is partly unreadable stays as
  // the game filled it.
  if (!read_u32(record + 0x14, &words[0]) || !read_u32(record + 0x18, &words[1]) ||
      !fixes::read_bytes(record + 0xc, look, 8) || !fixes::read_bytes(record + 0x4, mouse, 8))
    return;
  la_controls_apply(&state, words, look, mouse);
  write_u32(record + 0x14, words[0]);
  write_u32(record + 0x18, words[1]);
  fixes::write_bytes(record + 0xc, look, 8);
  fixes::write_bytes(record + 0x4, mouse, 8);
}

int level_actions_hint(uint32_t id, char *buffer, size_t size) {
  const la_state_t &state = live().state;
  uint32_t base = 0;
  if (!buffer || size == 0 || !dvh_custom_level_active() || !state.hint[0] ||
      !read_u32(dvh_gva[kHintId], &base) || id != base + 18000)
    return 0;
  char path[1024];
  // Opened without waiting: a named pipe or a device in the strings file's place is no file.
  FILE *in = dvh_custom_level_hint_strings(path, sizeof path) ? dvh_fopen_regular(path, nullptr, 0) : nullptr;
  if (in) {
    struct stat st;
    // A failed fstat counts as length 0, which leaves data empty and leads to the fallback, as do
    // a short read and a hint not found in the file.
    const off_t length = fstat(fileno(in), &st) == 0 ? st.st_size : 0;
    std::string data(length >= 1 && length <= kHintFileMost ? size_t(length) : 0, '\0');
    const bool read = !data.empty() && std::fread(data.data(), 1, data.size(), in) == data.size();
    std::fclose(in);
    if (read && la_hint_lookup(data.data(), data.size(), state.hint, buffer, size)) return 1;
  }
  std::snprintf(buffer, size, "%s", state.hint);
  return 1;
}

// The picture is loaded once per name, the rectangle copied at every call. The result points to
// static data whose cells are replaced when the name changes.
const level_actions_map_t *level_actions_map(void) {
  const la_state_t &state = live().state;
  if (!dvh_custom_level_active() || !state.map_name[0]) return nullptr;
  if (std::strcmp(state.map_name, s_prepared) != 0) {
    s_map = {};
    s_cells.clear();
    // Noted before loading, so that a failure is remembered as well.
    std::memcpy(s_prepared, state.map_name, sizeof s_prepared);
    char path[1024];
    dvh_picture picture = {};
    if (dvh_custom_level_map(state.map_name, path, sizeof path) && dvh_picture_load(path, &picture)) {
      // The buffer is sized for the most cells that can result; la_map_cells sets the columns and
      // rows that count.
      const uint32_t columns = picture.width < uint32_t(LA_MAP_MOST) ? picture.width : uint32_t(LA_MAP_MOST);
      const uint32_t rows = picture.height < uint32_t(LA_MAP_MOST) ? picture.height : uint32_t(LA_MAP_MOST);
      s_cells.resize(size_t(columns) * rows);
      la_map_cells(picture.pixels, picture.width, picture.height, LA_MAP_MOST, &s_map.columns, &s_map.rows,
                   s_cells.data());
      s_map.cells = s_cells.data();
      s_map.generation = ++s_generation;
      dvh_picture_free(&picture);
    } else {
      message("ActionType %d: the map picture %s cannot be read", 102, state.map_name);
    }
  }
  std::memcpy(s_map.rect, state.map_rect, sizeof s_map.rect);
  const float *r = s_map.rect;
  // A rectangle without width or height gives null even when the picture is loaded: x0 = x1 = 10
  // is enough.
  return !(r[2] == r[0]) && !(r[3] == r[1]) && s_map.cells ? &s_map : nullptr;
}

int32_t level_actions_teleport(uint32_t handle, const float position[3], const float orientation[4]) {
  if (!position || !orientation || !object_of(handle)) return 0;
  Destination d;
  std::memcpy(d.position, position, sizeof d.position);
  std::memcpy(d.orientation, orientation, sizeof d.orientation);
  d.valid = 1;
  d.flags[0] = d.flags[1] = 1;
  // The answer is not passed on; the 1 below tells only that the object exists.
  teleport(handle, d, 0);
  return 1;
}

int32_t level_actions_fixed_velocity(uint32_t handle, const float velocity[3], int32_t milliseconds,
                                     int32_t keep) {
  if (!velocity || !dvh_custom_level_active()) return 0;
  const uint32_t object = object_of(handle);
  if (!object || !has_physics(object)) return 0;
  // keep is turned round: 0 lets the new speed replace one the object has. Objects without physics
  // were refused above, as push_fixed_speeds would never move them.
  return la_fixed_set(&live().state, handle, velocity, keep == 0, la_fixed_seconds(milliseconds));
}

uint32_t level_actions_write_state(uint8_t *buffer, uint32_t capacity) {
  return la_state_write(&live().state, buffer, capacity);
}

void level_actions_load_world(void) {
  Live &l = live();
  if (g_alias_entry || !dvh_custom_level_active()) return l.kept[kKeptWorldLoad]();
  // Guest calls below overwrite the registers, so the world object is saved here and put back
  // before the game's own load runs.
  const uint32_t self = g_ecx;
  uint32_t address = 0;
  char path[1024] = "";
  // The return address is at g_esp and the path argument 4 above it. An unreadable path becomes
  // empty and the load still goes on.
  if (!guest_read32(g_esp + 4, &address) || !guest_read_string(address, path, sizeof path)) path[0] = '\0';
  // The undo comes before the load, while the old world's objects can still be reached.
  undo_tables();
  reset_state();
  l.stale = true;
  if (purge_wanted(path) && guest_call(dvh_gva[kWorldPurge], self, nullptr, 0, 0, nullptr))
    dvh_session_world_purged();
  // A saved game (or the temporary save) is no package scene: its actions hold no scene bytes.
  const bool save = dvh_save_is_name(path) || dvh_save_is_temporary(path);
  l.reading_save = save;
  g_ecx = self;
  l.kept[kKeptWorldLoad]();
  const int32_t result = int32_t(g_eax);
  l.reading_save = false;
  if (l.stale) {
    // No action was made for this world: the previous world's records go now.
    l.records.clear();
    l.state.slot_count = 0;
    l.stale = false;
  }
  if (result >= 0) {
    // The pending AI type goes first, so that one held in the save replaces it in restore. A
    // negative result skips both.
    if (l.pending_ai != -2) set_player_ai(l.pending_ai);
    if (save) restore(path);
  }
  g_eax = uint32_t(result);
}

void level_actions_restart(void) {
  Live &l = live();
  if (g_alias_entry) return l.kept[kKeptRestart]();
  const uint32_t self = g_ecx, esp = g_esp;
  char scene[64] = "";
  if (!dvh_gva[kSceneHolder] || !guest_read_string(dvh_gva[kSceneHolder] + 10, scene, sizeof scene) ||
      !scene[0]) {
    lx_log("restart", "requested without a current scene: the game's own Restart Level");
    return l.kept[kKeptRestart]();
  }
  if (dvh_custom_level_active()) {
    char host[1024];
    dvh_custom_level_restart(scene, host, sizeof host);
  }
  const int32_t source = s_scripts.source ? s_scripts.source(scene) : 0;
  // Only an answer of 1 takes the direct way, with purge and load called here. Otherwise, or if
  // the folder is unknown, the game's own restart runs further down, framed by the session and
  // script calls.
  if (dvh_session_restart_begin(scene, source) == 1) {
    const uint32_t scratch = guest_scratch(1, 2048);
    const std::string folder = game_folder(scratch);
    const std::string full = folder + scene;
    if (!folder.empty() && full.size() < 1024) {
      // The scratch block is split in two: the full path below 1024, which the size test keeps
      // there with its terminator, and the bare scene name above.
      fixes::write_bytes(scratch, full.c_str(), uint32_t(full.size() + 1));
      fixes::write_bytes(scratch + 1024, scene, uint32_t(std::strlen(scene) + 1));
      const uint32_t holder = dvh_gva[kSceneHolder], args[2] = {scratch, scratch + 1024};
      uint32_t answer = 0;
      int32_t result = -1;
      if (guest_call(dvh_gva[kRestartPurge], holder, nullptr, 0, 0, nullptr) &&
          guest_call(dvh_gva[kRestartLoad], holder, args, 2, 0, &answer))
        result = int32_t(answer);
      dvh_session_restart_end(result >= 0);
      g_eax = uint32_t(result);
      // The game's function is not run on this way, so its return is done here: the return address
      // is taken off the stack.
      g_esp = esp + 4;
      return;
    }
    lx_log("restart",
           "the level's folder is unknown: the world is purged and read again without a loading screen");
  }
  dvh_session_level_begin(DVH_SESSION_RESTART, scene, source);
  if (s_scripts.begin) s_scripts.begin(DVH_SESSION_RESTART, scene, nullptr);
  g_ecx = self;
  l.kept[kKeptRestart]();
  const int32_t result = int32_t(g_eax);
  // The kept function has already returned on the guest stack. Its g_esp and result are held over
  // the session and script calls, which may run guest code, and set again at the end.
  const uint32_t after = g_esp;
  dvh_session_level_end(result >= 0, result);
  if (s_scripts.ready) s_scripts.ready(result >= 0);
  dvh_session_restart_end(result >= 0);
  g_eax = uint32_t(result);
  g_esp = after;
}

}  // extern "C"
