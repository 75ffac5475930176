// The session record and the operations its parts share.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "dvh_script_planner.h"
#include "dvh_script_session.h"
#include "dvh_script_state.h"
#include "dvh_script_value.h"

namespace dvh::script {

// One live script object of the current VM.
struct Script {
  std::string name;  // the class
  Kind kind = kNone;
  int32_t object = 0;  // the instance's handle in the VM
  bool steps = false;
  std::string object_name;  // instance scripts
  uint32_t handle = 0;      // instance scripts: the world object
  bool has_paint = false, has_input = false, has_console = false;
  bool has_speed_factor = false, has_jump_factor = false, has_jump = false;
};

struct Reference {
  std::string level;  // lower-case base name
  std::string object, class_name;
  bool from_action = false;
};

struct LevelUse {
  std::string level;  // lower-case base name
  std::string file;
};

using Captured = std::map<std::string, std::vector<Slot>>;

}  // namespace dvh::script

struct dvh_script_session {
  dvh_script_session_config config{};
  std::vector<std::string> files;
  std::vector<dvh::script::Reference> references;
  std::vector<dvh::script::LevelUse> level_uses;
  bool uses_only = false;
  std::map<std::string, dvh::script::FileInfo> scans;
  dvh_script_vm *vm = nullptr;
  std::vector<dvh::script::Script> scripts;
  std::string level;
  int32_t entry = 0;
  bool awaiting_ready = false;
  uint32_t generation = 0;
  dvh::script::Captured carried;
  dvh::script::Captured level_start;
  std::string level_start_level;
  std::vector<dvh::script::Entry> pending;
  dvh::script::LevelPlan plan;
  dvh_script_frame_t frame{};
  std::vector<dvh_draw_texture_t> textures;
  std::set<std::string> warned;
};

namespace dvh::script {

std::string BaseName(const char *path);
std::string Lower(std::string text);
// Formats one log line (at most 1,023 bytes) and hands it to the config's log.
void Say(const dvh_script_session *session, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A VM is open and not abandoned.
bool Alive(const dvh_script_session *session);
// How an instance script is named in the VM: class ":" object.
std::string OwnerOf(const Script &script);
// The script's key in captured state: its name, or OwnerOf for an instance script.
std::string KeyOf(const Script &script);
// Calls the handler on every script of the kind, in list order; results ignored.
void Each(dvh_script_session *session, Kind kind, const char *handler, const dvh_script_arg *args = nullptr,
          int count = 0);
// Purges and destroys the scripts, then the VM; nothing without a VM.
void EndVm(dvh_script_session *session);
// The nvram of every script of one kind.
Captured Capture(dvh_script_session *session, Kind kind);
// Puts saved state back into the scripts of a ready level and empties the pending entries.
void RestoreAll(dvh_script_session *session);

}  // namespace dvh::script
