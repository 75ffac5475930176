// The scripts' nvram across levels and in saves: captured at level ends, level starts and saves,
// put back when a level is ready.
#include <cstdlib>
#include <cstring>

#include "dvh_script_registry.h"
#include "dvh_script_session_internal.h"

namespace dvh::script {

// A script whose nvram cannot be read gets no key at all, while an empty nvram table gives a key
// with no slots, so callers can tell the two apart.
Captured Capture(dvh_script_session *session, Kind kind) {
  Captured captured;
  for (const Script &script : session->scripts) {
    if (script.kind != kind) continue;
    std::vector<Slot> slots;
    std::vector<std::string> notes;
    if (!dvh_script_vm_get_nvram(session->vm, script.object, &slots, &notes)) continue;
    const std::string key = KeyOf(script);
    // warned holds the script key joined with the note, so a slot that is refused at every capture
    // is logged once and not again at each save.
    for (const std::string &note : notes)
      if (session->warned.insert(key + "|" + note).second)
        Say(session, "[script] level=%s script=%s nvram slot not saved: %s", session->level.c_str(),
            key.c_str(), note.c_str());
    captured[key] = std::move(slots);
  }
  return captured;
}

namespace {

void NotRestored(const dvh_script_session *session, const Script &script) {
  Say(session, "[script] level=%s script=%s nvram not restored: the script has no nvram table",
      session->level.c_str(), script.name.c_str());
}

// Game entries get null at once, because game state is looked up in carried instead. An instance
// must match in class and object: two "Door" scripts on "gate1" and "gate2" differ only in the
// object name. The pointer refers into session->scripts and holds only while that list is
// unchanged.
const Script *Owner(const dvh_script_session *session, const Entry &entry) {
  if (entry.kind != kLevel && entry.kind != kInstance) return nullptr;
  for (const Script &script : session->scripts)
    if (script.kind == entry.kind && script.name == entry.name &&
        (entry.kind != kInstance || script.object_name == entry.object))
      return &script;
  return nullptr;
}

}  // namespace

void RestoreAll(dvh_script_session *session) {
  dvh_script_vm *vm = session->vm;
  for (const Script &script : session->scripts) {
    if (script.kind != kGame) continue;
    const auto saved = session->carried.find(script.name);
    if (saved != session->carried.end() && !dvh_script_vm_set_nvram(vm, script.object, saved->second))
      NotRestored(session, script);
  }
  // Only an entry from a save reports carried state that finds no game script; on other entries it
  // is passed over without a log line.
  if (session->entry == DVH_SCRIPT_ENTRY_SAVE) {
    for (const auto &[name, slots] : session->carried) {
      bool present = false;
      for (const Script &script : session->scripts)
        present = present || (script.kind == kGame && script.name == name);
      if (!present)
        Say(session,
            "[script] level=%s save state of script=%s skipped: the level has no such game script now",
            session->level.c_str(), name.c_str());
    }
  }
  for (const Entry &entry : session->pending) {
    const Script *script = Owner(session, entry);
    if (!script) {
      const std::string key = entry.object.empty() ? entry.name : entry.name + ":" + entry.object;
      Say(session, "[script] level=%s save state of script=%s skipped: the level has no such %s script now",
          session->level.c_str(), key.c_str(), KindName(entry.kind));
      continue;
    }
    // A failed nvram restore does not end the work on this entry: the stepping flag belongs to the
    // world object and is applied either way.
    if (!dvh_script_vm_set_nvram(vm, script->object, entry.slots)) NotRestored(session, *script);
    if (script->kind == kInstance) dvh_script_vm_set_stepping(vm, script->handle, entry.stepping ? 1 : 0);
  }
  // Skipped entries go too, so a later call cannot put these old values over newer ones.
  session->pending.clear();
}

}  // namespace dvh::script

using namespace dvh::script;

// Each null return leaves *length at 0: nothing to save, too many bytes or no memory. Otherwise
// the buffer comes from malloc and the session keeps no pointer to it.
uint8_t *dvh_script_session_save(dvh_script_session *session, size_t *length) {
  if (length) *length = 0;
  if (!session || !length) return nullptr;
  Captured levels, instances;
  // Before the level is ready the handlers do not run and no script is read; the save then takes
  // the game state from carried as it stands.
  if (Alive(session) && !session->awaiting_ready) {
    // All three kinds run their handler before the first capture, so what one script's handler
    // changes in another script's nvram is still saved.
    for (Kind kind : {kInstance, kGame, kLevel}) Each(session, kind, "OnPrepareSave");
    session->carried = Capture(session, kGame);
    levels = Capture(session, kLevel);
    instances = Capture(session, kInstance);
  }
  std::vector<Entry> entries;
  auto add = [&entries](Role role, Kind kind, const std::string &name, const std::string &object,
                        const std::vector<Slot> &slots, bool stepping) {
    entries.push_back({role, kind, name, object, slots, stepping});
  };
  for (const auto &[key, slots] : session->carried) add(kRoleSaved, kGame, key, "", slots, false);
  for (const auto &[key, slots] : levels) add(kRoleSaved, kLevel, key, "", slots, false);
  // Walks the scripts rather than the captured map, since its key joins class and object into one
  // string and the entry needs them apart.
  for (const Script &script : session->scripts) {
    if (script.kind != kInstance) continue;
    const auto captured = instances.find(KeyOf(script));
    if (captured == instances.end()) continue;
    add(kRoleSaved, kInstance, script.name, script.object_name, captured->second,
        dvh_script_vm_stepping(session->vm, script.handle) != 0);
  }
  // The level-start state is written only while it belongs to the current level; letter case does
  // not count.
  if (Lower(session->level) == Lower(session->level_start_level))
    for (const auto &[key, slots] : session->level_start) add(kRoleLevelStart, kGame, key, "", slots, false);
  if (entries.empty()) return nullptr;

  const std::vector<uint8_t> bytes = EncodeState(entries);
  // EncodeState sets no size limit, and DecodeState would refuse a larger block when the save is
  // loaded.
  if (bytes.size() > kMaxStateBytes) {
    Say(session, "[script] level=%s save state not kept: %zu bytes, past %zu", session->level.c_str(),
        bytes.size(), kMaxStateBytes);
    return nullptr;
  }
  auto *copy = static_cast<uint8_t *>(std::malloc(bytes.size()));
  if (!copy) return nullptr;
  std::memcpy(copy, bytes.data(), bytes.size());
  *length = bytes.size();
  Say(session, "[script] save level=%s scripts=%zu bytes=%zu", session->level.c_str(), entries.size(),
      bytes.size());
  return copy;
}
