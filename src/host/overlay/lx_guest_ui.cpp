// The guest UI probe over the game's window manager.
#include "lx_guest_ui.h"

#include <cstring>

#include "dvh_edition.h"
#include "gm_memory.h"

namespace {

// Ties a method table, found through its index in the address table, to a printable name and the
// class_kind value that the probe reports.
struct ClassRow {
  const char *name;
  uint32_t slot, kind;
};

const ClassRow k_classes[] = {
    {"CGameWnd", 173, 1},       {"CInGameOptionsWnd", 188, 2}, {"CHintWnd", 190, 7},
    {"CControlsWnd", 176, 7},   {"CQuitWnd", 186, 3},          {"CYesNoMsgDlg", 175, 7},
    {"CYesNo", 174, 7},         {"CYesNoTextDlg", 178, 7},     {"COKDlg", 180, 7},
    {"CMsgOkDlg", 181, 7},      {"CMainScreenWnd", 183, 4},    {"CLoaderWnd", 184, 6},
    {"CVideoWnd", 191, 5},      {"COptionsWnd", 187, 7},       {"CSaveGameWnd", 179, 7},
    {"CLoadGameWnd", 177, 7},   {"CAudioWnd", 189, 7},         {"CRenderWnd", 171, 7},
    {"CDirectLoadWnd", 185, 7},
};

const ClassRow *row_of(const uint32_t *slots, uint32_t vtable) {
  if (!slots || vtable == 0) return nullptr;
  // The slot's content is compared, not its index. A zero vtable was refused above, so a slot that
  // holds 0 cannot match.
  for (const ClassRow &r : k_classes)
    if (slots[r.slot] == vtable) return &r;
  return nullptr;
}

lx_guest_ui_probe_fn s_probe = nullptr;

}  // namespace

extern "C" {

int32_t guest_ui_read32(void *, uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p) return 0;
  std::memcpy(out, p, 4);
  return 1;
}

const char *guest_ui_model_class_name(const uint32_t *slots, uint32_t vtable) {
  const ClassRow *r = row_of(slots, vtable);
  return r ? r->name : "a window of the game";
}

uint32_t guest_ui_model_kind(const uint32_t *slots, uint32_t vtable) {
  const ClassRow *r = row_of(slots, vtable);
  return r ? r->kind : 7;
}

int32_t guest_ui_model_probe(const uint32_t *slots, lx_guest_reader_t reader, void *user,
                             lx_guest_ui_t *record) {
  if (!record) return 0;
  // Cleared first, so a probe that fails part way leaves screen at 0, even though manager, window
  // or other fields may already be filled.
  std::memset(record, 0, sizeof *record);
  if (!slots || !reader) return 0;
  uint32_t root = 0, manager = 0, begin = 0, end = 0, front = 0, vtable = 0;
  // The slot holds the address of a global pointer, so one read gives the root object; the manager
  // pointer is 8 bytes into it.
  if (!slots[247] || !reader(user, slots[247], &root) || root == 0) return 0;
  if (!reader(user, root + 8, &manager) || manager == 0) return 0;
  record->manager = manager;
  if (!reader(user, manager + 56, &begin) || !reader(user, manager + 60, &end)) return 0;
  // Guards against a stack that is empty or not laid out as expected. With begin 0x1000 and end
  // 0x100C, count is 3 and the front window's pointer is at 0x1008, the last entry.
  if (!(begin < end) || (end - begin) % 4 != 0 || end - begin > 128) return 0;
  record->count = (end - begin) / 4;
  if (!reader(user, end - 4, &front) || front == 0) return 0;
  if (!reader(user, front, &vtable)) return 0;
  record->window = front;
  record->vtable = vtable;
  record->class_kind = guest_ui_model_kind(slots, vtable);
  if (slots[173] && vtable == slots[173]) {
    uint32_t flag = 0;
    if (!reader(user, front + 48, &flag)) return 0;
    record->busy = flag != 0;
    record->screen = record->busy ? 2 : 3;
    return 1;
  }
  record->screen = 1;
  // The last entry is left out, as it is the front window and already known not to be the play
  // window. An entry that is null or unreadable is skipped and does not fail the probe.
  for (uint32_t i = 0; i + 1 < record->count; ++i) {
    uint32_t w = 0, vt = 0;
    if (!reader(user, begin + 4 * i, &w) || w == 0 || !reader(user, w, &vt)) continue;
    if (slots[173] && vt == slots[173]) record->screen = 2;
  }
  return 1;
}

void lx_guest_ui_set_probe(lx_guest_ui_probe_fn fn) {
  s_probe = fn;
}

int32_t lx_guest_ui_probe(lx_guest_ui_t *record) {
  // An installed probe gets the record as the caller passed it; only the model probe clears it.
  if (s_probe) return s_probe(record);
  return guest_ui_model_probe(dvh_gva_table(), guest_ui_read32, nullptr, record);
}

}  // extern "C"
