/*
 * Owns the single script session of a custom-level run and passes the game's level, input,
 * movement and bite events on to it. dvh_level_scripts_start builds the session from the active
 * level's script files, references and uses, then registers the save provider;
 * dvh_level_scripts_end withdraws the provider and destroys the session. Between the two, each
 * level is begun, reported ready, stepped and painted through g_session. The engine table has to
 * be set before the start, because the session is handed it on creation.
 */
#include "dvh_level_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvh_custom_level.h"
#include "dvh_file_open.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "lx_log.h"

namespace {

constexpr size_t kMaxScriptFile = 1048576;

void (*g_log)(const char *text) = nullptr;
dvh_script_session *g_session = nullptr;
const dvh_script_engine_t *g_engine = nullptr;

void Log(void *, const char *line) {
  if (g_log) g_log(line);
}

uint8_t *Read(void *, const char *name, size_t *length) {
  return dvh_level_scripts_read(dvh_custom_level_dir(), name, length);
}

uint8_t *Save(uint32_t *length) {
  if (!g_session) return nullptr;
  size_t size = 0;
  uint8_t *bytes = dvh_script_session_save(g_session, &size);
  // The state format never grows past 16 MiB, so the length fits.
  if (length) *length = static_cast<uint32_t>(size);
  return bytes;
}

// The line travels as an argument of "%s", so a percent sign inside it is printed and not taken as
// a format.
void session_line(const char *channel, const char *line) {
  host_log(channel, "%s", line);
}

// Drops one leading "[script] " because the channel already says it: "[script] level=a" is logged
// as "level=a".
void script_line(const char *text) {
  static const char kPrefix[] = "[script] ";
  if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0) text += sizeof kPrefix - 1;
  host_log("script", "%s", text);
}

}  // namespace

// *length is 0 after a failure, but an empty file also gives 0 along with a real block, so only
// the pointer tells success.
uint8_t *dvh_level_scripts_read(const char *dir, const char *name, size_t *length) {
  if (length) *length = 0;
  if (!dir || !*dir || !name || !length) return nullptr;
  // Counts the joining slash and keeps the path with its terminator within 1024 bytes: a dir of
  // 1000 and a name of 22 make 1023 and pass, a name of 23 is refused.
  if (std::strlen(dir) + 1 + std::strlen(name) >= 1024) return nullptr;
  const int folder = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return nullptr;
  // No link on the way, and a named pipe in a script's place is refused instead of waited on.
  const int fd = dvh_open_regular_beneath(folder, name, nullptr, 0);
  close(folder);
  if (fd < 0) return nullptr;
  struct stat st;
  uint8_t *bytes = nullptr;
  if (fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= kMaxScriptFile) {
    const size_t size = static_cast<size_t>(st.st_size);
    // The spare byte keeps the request above zero: malloc(0) may return null, and an empty file
    // would then look like a failure.
    bytes = static_cast<uint8_t *>(std::malloc(size + 1));
    size_t got = 0;
    // read may deliver less than asked, so it repeats until size bytes are in. An interrupted call
    // is retried; an error or an early end leaves got short, and the block is freed below.
    while (bytes && got < size) {
      const ssize_t n = read(fd, bytes + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // A file that changed size while it was read is refused rather than taken in part.
    uint8_t extra;
    if (bytes && (got != size || read(fd, &extra, 1) != 0)) {
      std::free(bytes);
      bytes = nullptr;
    }
    if (bytes) *length = size;
  }
  close(fd);
  return bytes;
}

extern "C" {

void level_session_start(const char *game_build, const char *renderer, const char *language) {
  dvh_session_set_log(session_line);
  dvh_session_info_t info = {};
  info.type = dvh_custom_level_active() ? 2 : 1;
  info.game_build = game_build && *game_build ? game_build : "en-116";
  info.renderer = renderer;
  info.language = language;
  char capabilities[512] = "";
  if (info.type == 2) {
    size_t used = 0;
    // snprintf returns the length it wanted to write, so used can pass the buffer's end: at 505, a
    // comma and a 10-letter name give 516. The test of used then ends the loop before the unsigned
    // subtraction could wrap, and the list stays cut at 511 characters.
    for (uint32_t bit = 0; bit <= 17 && used < sizeof capabilities; ++bit) {
      if (!dvh_custom_level_requires(bit)) continue;
      const int n = std::snprintf(capabilities + used, sizeof capabilities - used, "%s%s", used ? "," : "",
                                  dvh_custom_level_cap_name(bit));
      if (n < 0) break;
      used += static_cast<size_t>(n);
    }
    info.package = dvh_custom_level_package();
    info.layout = dvh_custom_level_layout();
    info.start_level = dvh_custom_level_scene();
    info.capabilities = capabilities;
    info.compatibility = dvh_custom_level_compat_name();
    info.experimental = dvh_custom_level_experimental();
  }
  dvh_session_begin(&info);
  dvh_level_scripts_start(info.type, script_line);
}

int level_session_source(const char *scene) {
  if (!dvh_custom_level_active()) return 0;
  const char *name = dvh_session_scene_name(scene);
  char found[1024];
  return name && *name && dvh_custom_level_find(name, found, sizeof found) ? 1 : 0;
}

void dvh_level_scripts_start(int kind, void (*log)(const char *text)) {
  // Comes before the test of kind, so a run without a custom level also closes a session left
  // open.
  dvh_level_scripts_end();
  if (kind != 2 || !dvh_custom_level_active()) return;
  g_log = log;
  dvh_script_session_config config{};
  config.log = Log;
  config.read = Read;
  config.uses_only = 1;
  config.engine = g_engine;
  g_session = dvh_script_session_create(&config);
  for (int i = 0; const char *file = dvh_custom_level_script_file(i); ++i)
    dvh_script_session_add_file(g_session, file);
  const char *level = nullptr, *object = nullptr, *class_name = nullptr;
  int from_action = 0;
  for (int j = 0; dvh_custom_level_script_reference(j, &level, &object, &class_name, &from_action); ++j)
    dvh_script_session_add_reference(g_session, level, object, class_name, from_action);
  const char *file = nullptr;
  for (int k = 0; dvh_custom_level_script_use(k, &level, &file); ++k)
    dvh_script_session_add_level_file(g_session, level, file);
  dvh_save_set_scripts(Save);
  dvh_custom_level_on_end(dvh_level_scripts_end);
}

void dvh_level_scripts_end(void) {
  if (!g_session) return;
  dvh_script_session *session = g_session;
  // Cleared before the teardown calls, so a call back into these functions meanwhile finds no
  // session, and a second end returns at once.
  g_session = nullptr;
  dvh_save_set_scripts(nullptr);
  dvh_script_session_destroy(session);
}

void dvh_level_scripts_begin(int reason, const char *scene, const char *save_path) {
  if (!g_session) return;
  // Reasons 2, 3 and 4 become entries 1, 2 and 3, others 0, so a restart (3) enters as 2. A save
  // path overrides this below, even when its script state is ignored.
  int entry = reason >= 2 && reason <= 4 ? reason - 1 : 0;
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  const std::string level = scene ? dvh_session_scene_name(scene) : "";
  if (save_path && *save_path) {
    char reason_text[128] = "";
    bytes = dvh_save_read_scripts(save_path, &length, reason_text, sizeof reason_text);
    if (*reason_text && g_log) {
      char line[1024];
      std::snprintf(line, sizeof line, "[script] level=%s save state ignored: %s", level.c_str(),
                    reason_text);
      g_log(line);
    }
    entry = DVH_SCRIPT_ENTRY_SAVE;
  }
  dvh_script_level_begin(g_session, level.c_str(), entry, bytes, bytes ? length : 0);
  std::free(bytes);
}

void dvh_level_scripts_ready(int ok) {
  dvh_script_level_ready(g_session, ok);
}

void dvh_level_scripts_step(float dt) {
  dvh_script_level_step(g_session, dt);
}

void dvh_level_scripts_paint(void) {
  dvh_script_level_paint(g_session);
}

const dvh_script_frame_t *dvh_level_scripts_frame(void) {
  const dvh_script_frame_t *frame = dvh_script_level_paint_frame(g_session);
  return frame && frame->draw_count > 0 ? frame : nullptr;
}

int dvh_level_scripts_console(const char *command, const char *argument) {
  return dvh_script_level_console(g_session, command, argument);
}

dvh_script_session *dvh_level_scripts_session(void) {
  return g_session;
}

void dvh_level_scripts_set_engine(const dvh_script_engine_t *engine) {
  g_engine = engine;
}

void dvh_level_scripts_input(const dvh_script_input_t *input, int32_t out[2]) {
  // Written before the session test, so a run without scripts reads as not modal and
  // script_engine_input leaves the game's record alone.
  if (out) out[0] = out[1] = 0;
  if (!g_session) return;
  dvh_script_input_result_t result{};
  dvh_script_level_input(g_session, input, &result);
  if (out) {
    out[0] = result.modal;
    out[1] = result.answer;
  }
}

int dvh_level_scripts_key(int vk, int down, int shift, int control, int alt) {
  return dvh_script_level_key(g_session, vk, down, shift, control, alt);
}

int dvh_level_scripts_modal(void) {
  return dvh_script_level_modal(g_session);
}

uint32_t dvh_level_scripts_user_commands(void) {
  return dvh_script_session_user_commands(g_session);
}

int dvh_level_scripts_drives_player(void) {
  return dvh_script_level_drives_player(g_session) ? 1 : 0;
}

// Returns the resulting speed, not a ratio, so the neutral answer is the speed passed in; the jump
// counterpart's neutral answer is 1.0.
float dvh_level_scripts_speed_factor(uint32_t player, float speed) {
  return g_session ? dvh_script_level_speed_factor(g_session, player, speed) : speed;
}

float dvh_level_scripts_jump_factor(uint32_t player) {
  return g_session ? dvh_script_level_jump_factor(g_session, player) : 1.0f;
}

void dvh_level_scripts_jump(uint32_t player) {
  dvh_script_level_jump(g_session, player);
}

void dvh_level_scripts_act_bite(uint32_t animal, uint32_t target, const float position[3], int feint,
                                float value) {
  dvh_script_level_act_bite(g_session, animal, target, position, feint, value);
}

}  // extern "C"
