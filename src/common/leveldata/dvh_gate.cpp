/*
 * Decides whether a level or save may be loaded, listed or written, and answers with a code and a
 * reason text. dvh_gate_load sends save names to save_load and other names to level_load; with a
 * package active, both finish in worlds_check, which tests the worlds that the save or level
 * names. Saves are written between dvh_gate_save_begin and dvh_gate_save_end, and a failure there
 * is kept in one flag until dvh_gate_save_failed reads it.
 */
#include "dvh_gate.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dvh_custom_level.h"
#include "dvh_custom_level_internal.h"
#include "dvh_file_open.h"
#include "dvh_level_world.h"
#include "dvh_save.h"
#include "dvh_scene.h"

namespace {

using dvh_custom_level_internal::base_name_of;

constexpr size_t kNameLimit = 19;
constexpr size_t kPathLimit = 259;

// Raised by a refused end or by dvh_gate_save_not_made and lowered when read; a later successful
// save does not lower it. It has no lock and relies on the header's main-thread rule.
int g_save_failed;

int refuse(int code, char *reason, size_t size, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
int refuse(int code, char *reason, size_t size, const char *format, ...) {
  // size is 0 when the caller gave no buffer, and reason may then be null, so nothing is
  // formatted.
  if (size) {
    va_list args;
    va_start(args, format);
    vsnprintf(reason, size, format, args);
    va_end(args);
  }
  return code;
}

const char *active_package() {
  return dvh_custom_level_active() ? dvh_custom_level_package() : "";
}

// The content hash over the worlds the package holds, chained from 0.
uint32_t package_state(const char worlds[5][64]) {
  // Each file's hash seeds the next, so the result follows the order of the worlds as well as
  // their bytes. A world the package does not hold is left out; with none held the result is 0.
  uint32_t hash = 0;
  char host[1024];
  for (int i = 0; i < 5; ++i)
    if (worlds[i][0] && dvh_custom_level_find(worlds[i], host, sizeof host))
      hash = dvh_level_world_file_hash(host, hash);
  return hash;
}

// The callback that dvh_gate_save_end hands to dvh_save_finish. It has to compute the same value
// that save_load passes to dvh_save_belongs, or writing and loading would disagree about one save.
uint32_t state_of_save(const dvh_save_info_t *info) {
  return package_state(info->worlds);
}

int admission(const char *path, char *reason, size_t size) {
  const char *name = base_name_of(path);
  switch (dvh_custom_level_admits(path)) {
    case 0:
      return DVH_GATE_ALLOWED;
    case 1:
      return refuse(DVH_GATE_PLAY_ANYWAY, reason, size,
                    "%s has limited compatibility and this launch's Play Anyway does not cover it", name);
    case 2:
      return refuse(DVH_GATE_UNSAFE, reason, size, "%s is INVALID / UNSAFE", name);
    case 3:
      return refuse(DVH_GATE_UNSAFE, reason, size, "no compatibility was recorded for %s", name);
    default:
      return DVH_GATE_UNSAFE;
  }
}

// A package file that is there, or a file of the installed game when the package does not
// answer for it.
bool present(const char *name) {
  char host[1024];
  if (dvh_custom_level_find(name, host, sizeof host)) {
    // Readable, and a regular file: a named pipe there would hold the load that asks.
    const int fd = dvh_open_regular(host, nullptr, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  return dvh_custom_level_game_file(name, host, sizeof host);
}

int worlds_check(const char worlds[5][64], const char *game_path, char *reason, size_t size) {
  const char *name = base_name_of(game_path);
  // Counts the folder part of game_path once, plus the five names as stored. For "data/levels/a"
  // the folder is 12 characters, so five names of 49 make 257 and pass, while five of 50 make 262
  // and are refused.
  size_t length = size_t(name - game_path);
  for (int i = 0; i < 5; ++i) length += strlen(worlds[i]);
  if (length > kPathLimit)
    return refuse(DVH_GATE_UNSAFE, reason, size,
                  "engine limit exceeded: the paths of its worlds are longer than %u characters together",
                  unsigned(kPathLimit));
  for (int i = 0; i < 5; ++i) {
    const char *world = worlds[i];
    if (!world[0]) continue;
    char host[1024];
    if (!dvh_custom_level_find(world, host, sizeof host)) {
      if (!dvh_custom_level_game_file(world, host, sizeof host))
        return refuse(DVH_GATE_MISSING_FILES, reason, size,
                      "its world %s is neither in the package nor in the installed game", world);
      // A world that comes from the installed game is accepted by its presence and not read.
      continue;
    }
    char terrain[260], message[128];
    if (!dvh_level_world_read(host, terrain, sizeof terrain, message, sizeof message))
      return refuse(DVH_GATE_UNSAFE, reason, size, "its world %s cannot be read: %s", world, message);
    // A successful read can still leave a message, which here reports an engine limit; the return
    // value tells this case from an unreadable file.
    if (message[0])
      return refuse(DVH_GATE_UNSAFE, reason, size, "engine limit exceeded in %s: %s", world, message);
    if (terrain[0] && !present(terrain))
      return refuse(DVH_GATE_MISSING_FILES, reason, size,
                    "the terrain data %s of %s is neither in the package nor in the installed game", terrain,
                    world);
  }
  return DVH_GATE_ALLOWED;
}

int save_load(const char *host_path, const char *game_path, char *reason, size_t size) {
  dvh_save_info_t info;
  if (!dvh_save_inspect_file(host_path, &info))
    return refuse(DVH_GATE_DAMAGED_SAVE, reason, size, "%s", info.reason);
  // Stands before the early return below, so the check also runs with no package active, with ""
  // as the package name.
  if (!dvh_save_belongs(&info, active_package(), package_state(info.worlds), reason, size))
    return DVH_GATE_OTHER_SAVE;
  if (!dvh_custom_level_active()) return DVH_GATE_ALLOWED;
  if (info.level[0]) {
    const int code = admission(info.level, reason, size);
    if (code) return code;
  }
  return worlds_check(info.worlds, game_path, reason, size);
}

int level_load(const char *game_path, char *reason, size_t size) {
  if (!dvh_custom_level_active()) return DVH_GATE_ALLOWED;
  // The look-ups go by file name alone; the folder in game_path counts just for the length test in
  // worlds_check.
  const char *name = base_name_of(game_path);
  if (strlen(name) > kNameLimit)
    return refuse(DVH_GATE_UNSAFE, reason, size, "the game keeps a level's name of %d characters at most",
                  int(kNameLimit));
  char host[1024];
  if (!dvh_custom_level_find(name, host, sizeof host)) {
    // Refused when dvh_custom_level_has_game answers yes and the game lacks the file too;
    // otherwise the load is allowed without the checks below.
    if (dvh_custom_level_has_game() && !dvh_custom_level_game_file(name, host, sizeof host))
      return refuse(DVH_GATE_NOT_IN_PACKAGE, reason, size,
                    "neither the package nor the installed game has %s: the game stays in the current level",
                    name);
    return DVH_GATE_ALLOWED;
  }
  int code = admission(name, reason, size);
  if (code) return code;
  size_t length = 0;
  uint8_t *bytes = dvh_level_world_load(host, &length);
  if (!bytes) return refuse(DVH_GATE_UNSAFE, reason, size, "it cannot be read");
  char worlds[5][64];
  dvh_scene_report_t report;
  if (!dvh_scene_readable(bytes, length, &report)) {
    code = refuse(DVH_GATE_UNSAFE, reason, size, "%s", report.reason);
  } else if (!dvh_save_worlds(bytes, length, worlds)) {
    code = refuse(DVH_GATE_UNSAFE, reason, size, "its header is damaged");
  }
  // The world names were copied into the local array and the reasons are already formatted, so the
  // bytes can go before worlds_check runs.
  free(bytes);
  return code ? code : worlds_check(worlds, game_path, reason, size);
}

}  // namespace

extern "C" {

int dvh_gate_load(const char *host_path, const char *game_path, char *reason, size_t size) {
  if (reason && size) reason[0] = 0;
  // From here on a size of 0 stands for a missing buffer, so refuse needs no null test of its own.
  if (!reason) size = 0;
  if (!game_path) game_path = "";
  if (!host_path) host_path = "";
  const char *name = base_name_of(game_path);
  if (dvh_save_is_name(name) || dvh_save_is_temporary(name))
    return save_load(host_path, game_path, reason, size);
  return level_load(game_path, reason, size);
}

const char *dvh_gate_message(int code) {
  // Indexed by the DVH_GATE codes, so the order must follow that enum; the null at 0 gives an
  // allowed load no message.
  static const char *const kMessages[] = {nullptr,
                                          "This save is damaged and was not loaded",
                                          "This save is not compatible with the current level",
                                          "This level is missing required files",
                                          "This level cannot be loaded safely",
                                          "The next level is not included in this package",
                                          "This level needs Play Anyway in the launcher"};
  return code >= 0 && code < int(sizeof kMessages / sizeof *kMessages) ? kMessages[code] : nullptr;
}

int dvh_gate_reads(const char *host_path, char *reason, size_t size) {
  dvh_save_info_t info;
  if (dvh_save_inspect_file(host_path, &info)) return 1;
  if (reason && size) snprintf(reason, size, "%s", info.reason);
  return 0;
}

int dvh_gate_lists(const char *host_path, char *reason, size_t size) {
  if (!host_path || !dvh_save_is_name(host_path)) {
    if (reason && size) snprintf(reason, size, "it is not a save's name");
    return 0;
  }
  return dvh_gate_reads(host_path, reason, size);
}

int dvh_gate_save_begin(const char *path, char *temp_path, size_t size) {
  if (!path || !(dvh_save_is_name(path) || dvh_save_is_temporary(path))) return 0;
  return dvh_save_begin(path, temp_path, size);
}

int dvh_gate_save_end(const char *final_path, const char *temp_path, char *reason, size_t size) {
  const int placed = dvh_save_finish(final_path, temp_path, active_package(), state_of_save, reason, size);
  if (!placed) g_save_failed = 1;
  return placed;
}

void dvh_gate_save_not_made(void) {
  g_save_failed = 1;
}

int dvh_gate_save_failed(void) {
  const int failed = g_save_failed;
  g_save_failed = 0;
  return failed;
}

}  // extern "C"
