// The vocal table beyond the game's bounds and the scripts' state in newer scenes.
#include "ce_level_reads.h"

#include <cstring>

#include "dvh_custom_level.h"
#include "fixes_guest.h"
#include "fixes_slots.h"
#include "lx_log.h"
#include "lx_thread.h"

namespace {

constexpr uint32_t kEntryBytes = 120;
constexpr uint32_t kGameDinosaurs = 7, kVocals = 14, kLastDinosaur = 29;
constexpr uint32_t kExtraEntries = (kLastDinosaur + 1 - kGameDinosaurs) * kVocals;
constexpr uint32_t kExtraBytes = kExtraEntries * kEntryBytes;
constexpr int kVocalLinesMost = 8;
// Scenes from this version on may hold the scripts' state; its capability bit of a custom level.
constexpr uint32_t kScriptsVersion = 26, kScriptsCapability = 1;
constexpr uint32_t kScriptsBlockMost = 0x100000;

struct LevelReads {
  lx_native_fn vocal = nullptr, objects = nullptr;
  uint32_t extra = 0, spare = 0;  // guest addresses, 0 until allocated
  int vocal_lines = 0;
  bool scene_logged = false;
};
LevelReads s;

// A block of guest memory from the game's own allocation (cdecl, the byte count), 0 when none.
uint32_t game_allocate(uint32_t bytes) {
  uint32_t at = 0;
  if (!guest_call(dvh_gva[FIXES_SLOT_NEW], 0, &bytes, 1, 1, &at)) return 0;
  return at;
}

bool zero(uint32_t at, uint32_t bytes) {
  if (!guest_writable(at, bytes)) return false;
  std::memset(g_mem_base + at, 0, bytes);
  return true;
}

// Returns from the lookup as the game's function does: the entry in eax, the return marker and
// both arguments popped.
void answer(uint32_t entry) {
  g_eax = entry;
  g_esp += 12;
}

bool replace(uint32_t slot, lx_native_fn fn, lx_native_fn *kept) {
  return fixes::replaceable(slot) && guest_override_install(dvh_gva[slot], fn, kept);
}

}  // namespace

extern "C" {

int32_t ai_vocal_slot_valid(uint32_t dinosaur, uint32_t vocal) {
  return dinosaur < kGameDinosaurs && vocal < kVocals;
}

int32_t ai_vocal_more_slot(uint32_t dinosaur, uint32_t vocal) {
  if (dinosaur < kGameDinosaurs || dinosaur > kLastDinosaur || vocal >= kVocals) return -1;
  return int32_t((dinosaur - kGameDinosaurs) * kVocals + vocal);
}

void ai_vocals_install(void) {
  // The tables of an earlier boot lay in its guest memory.
  s.extra = s.spare = 0;
  s.vocal_lines = 0;
  if (!replace(FIXES_SLOT_VOCAL_ENTRY, vocal_slot, &s.vocal))
    lx_log("host", "warning: the AI vocal table bounds could not be hooked");
}

void scene_scripts_install(void) {
  s.scene_logged = false;
  if (!replace(FIXES_SLOT_OBJECT_LOAD, object_load, &s.objects))
    lx_log("host", "warning: scenes of version %u and later cannot be read", kScriptsVersion);
}

void vocal_slot(void) {
  uint32_t dinosaur = 0, vocal = 0;
  if (g_alias_entry || !fixes::read_u32(g_esp + 4, &dinosaur) || !fixes::read_u32(g_esp + 8, &vocal) ||
      ai_vocal_slot_valid(dinosaur, vocal))
    return s.vocal();
  const int32_t index = ai_vocal_more_slot(dinosaur, vocal);
  if (dvh_custom_level_active() && index >= 0) {
    if (!s.extra && (s.extra = game_allocate(kExtraBytes)) != 0) zero(s.extra, kExtraBytes);
    if (s.extra) return answer(s.extra + uint32_t(index) * kEntryBytes);
  }
  if (!s.spare) s.spare = game_allocate(kEntryBytes);
  if (!s.spare) return s.vocal();
  // The game may have written into the spare entry through an earlier answer.
  zero(s.spare, kEntryBytes);
  if (s.vocal_lines < kVocalLinesMost) {
    ++s.vocal_lines;
    lx_log("level",
           "AI Command Dinosaur %d, Vocal %d is outside the game's %u x %u vocal table: its sounds are left "
           "out%s",
           int32_t(dinosaur), int32_t(vocal), kGameDinosaurs, kVocals,
           s.vocal_lines == kVocalLinesMost ? " (later ones are not logged)" : "");
  }
  answer(s.spare);
}

void object_load(void) {
  // The translated body clears the alias entry it continues at.
  const bool alias = g_alias_entry != 0;
  s.objects();
  if (alias) return;
  uint32_t version = 0;
  if (!dvh_custom_level_requires(kScriptsCapability) ||
      !fixes::read_u32(dvh_gva[FIXES_SLOT_SCENE_VERSION], &version) || version < kScriptsVersion)
    return;
  uint32_t flags = 0, length = 0;
  if (!fixes::read_u32(g_eax, &flags)) return;
  g_eax += 4;
  if (!(flags & 1) || !fixes::read_u32(g_eax, &length) || length > kScriptsBlockMost) return;
  g_eax += 4 + length;
  if (!s.scene_logged) {
    s.scene_logged = true;
    lx_log("custom-level", "the scene holds the state of object scripts (Dravenholt CE): it is left out");
  }
}

}  // extern "C"
