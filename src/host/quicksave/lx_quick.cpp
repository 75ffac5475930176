/*
 * Turns a queued key request into calls on the game's own save and load code. A request sits in
 * g_request until the pump takes it, probes the front window, asks the game for its saves folder
 * and gathers facts for the decision rules; then it either reports a refusal or runs do_save or
 * do_load. Guest memory and guest calls are reached through an operations table, host services
 * through g_host. Path, name and header text pass through one shared scratch region, so the
 * operations must come from lx_quick_guest_ops, which makes that region before the pump runs.
 */
#include "lx_quick.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "dvh_edition.h"
#include "dvh_time.h"
#include "feature_rules.h"
#include "gm_memory.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "lx_overlay.h"
#include "lx_thread.h"

#define QS_LOG "quick-save"

namespace {

// The guest UI probe of the host overlay, with the front window's class name for the log.
int32_t guest_probe(lx_quick_probe_t *out) {
  lx_guest_ui_t ui = {};
  // On failure out is left untouched; the pump passes a zeroed probe and tests the result before
  // using it.
  if (!lx_guest_ui_probe(&ui)) return 0;
  *out = {ui.count, ui.screen, ui.class_kind, ui.window,
          guest_ui_model_class_name(dvh_gva_table(), ui.vtable)};
  return 1;
}
void overlay_notice(const char *text, uint32_t now_ms) {
  lx_overlay_notice(text, now_ms);
}
const char *english(const char *text) {
  return text;
}
int32_t no_gate_failure() {
  return 0;
}
dvh_vpath *no_drives() {
  return nullptr;
}

// Starts with the defaults filled in, so the pump can call each slot without a null test even if
// lx_quick_set_host never ran.
lx_quick_host_t g_host = {guest_probe, overlay_notice, english, english, no_gate_failure, no_drives};
// 0 for no request, 1 for a save, 2 for a load.
int32_t g_request;

// ---- The guest operations --------------------------------------------------------------

int32_t op_read32(uint32_t address, uint32_t *out) {
  const void *p = gm_ptr_checked(address, 4, 0);
  if (!p) return 0;
  // Copied rather than dereferenced, so the guest address need not be aligned.
  memcpy(out, p, 4);
  return 1;
}

uint32_t op_call(uint32_t function, int32_t convention, uint32_t count, const uint32_t *args,
                 uint32_t this_value) {
  return lx_call_guest(function, convention, count, args, this_value, nullptr);
}

int32_t op_put_text(uint32_t address, const char *text) {
  // The terminator is part of the checked range, so the text is written whole or not at all.
  const size_t n = strlen(text) + 1;
  void *p = gm_ptr_checked(address, (uint32_t)n, 1);
  if (!p) return 0;
  memcpy(p, text, n);
  return 1;
}

int32_t op_get_text(uint32_t address, char *buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  const char *s = gp_string(address, size);
  if (!s) return 0;
  snprintf(buffer, size, "%s", s);
  return 1;
}

int32_t op_zero(uint32_t address, uint32_t count) {
  if (count > LX_QS_HEADER_SIZE) return 0;
  void *p = gm_ptr_checked(address, count, 1);
  // A count of zero succeeds even where the address gives no pointer.
  if (!p && count) return 0;
  if (count) memset(p, 0, count);
  return 1;
}

int32_t op_file_exists(const char *path) {
  dvh_vpath *drives = g_host.vpath();
  char host[1024];
  if (!drives || dvh_vpath_resolve(drives, path, 0, host, sizeof host) != DVH_VPATH_OK) return 0;
  struct stat st;
  // A folder of the same name does not count as a save.
  return stat(host, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

void op_notice(const char *text) {
  g_host.notice(text, dvh_time_ms());
}

// The zero is the scratch address, filled in by lx_quick_guest_ops.
lx_quick_guest_ops_t g_ops = {op_read32, op_call,        op_put_text, op_get_text,
                              op_zero,   op_file_exists, 0,           op_notice};

// ---- The pump ---------------------------------------------------------------------------

uint32_t slot(uint32_t n) {
  return dvh_gva_or_canonical(n);
}

// A zero address and an unreadable one both give 0, which lets callers follow a chain of guest
// pointers and stop at the first zero.
uint32_t read_or_zero(const lx_quick_guest_ops_t *ops, uint32_t address) {
  uint32_t v = 0;
  if (!address || !ops->read32(address, &v)) return 0;
  return v;
}

// The refusal's reason and whether the player is told (decision codes of the rules).
const char *refusal(int32_t decision, bool save, bool *tell) {
  *tell = true;
  // A load in the wrong place falls out of the switch and is only logged, while a save there is
  // told to the player.
  switch (decision) {
    case QS_NOT_HERE:
      if (save) return "Quick Save works in a level";
      break;
    case QS_GAME_REFUSES:
      return "Quick Save is not available now";
    case QS_NOT_NOW:
      return save ? "Quick Save is not available now" : "Quick Load is not available now";
    case QS_NO_FILE:
      return "No Quick Save yet";
    default:
      break;
  }
  *tell = false;
  return "not here";
}

// Follows the variable to its object, the object's first word to its method table, and the entry
// at 0x1FC to the method. A break in that chain counts as not allowed. The method answers whether
// saving is refused, in the low byte of eax: 0x12345600 has low byte 0, so saving is allowed.
int32_t game_allows_save(const lx_quick_guest_ops_t *ops) {
  const uint32_t object = read_or_zero(ops, slot(LX_QS_SLOT_REFUSER));
  if (!object) return 0;
  const uint32_t table = read_or_zero(ops, object);
  if (!table) return 0;
  const uint32_t method = read_or_zero(ops, table + 0x1FC);
  if (!method) return 0;
  return (ops->call(method, LX_THISCALL, 0, nullptr, object) & 0xFF) == 0 ? 1 : 0;
}

int32_t game_busy(const lx_quick_guest_ops_t *ops) {
  const uint32_t object = read_or_zero(ops, slot(LX_QS_SLOT_BUSY));
  if (!object) return 0;
  // The read takes four bytes but the flag is the lowest one: a word of 0x00000100 means not busy.
  // Unlike the save check, a missing object also means not busy.
  return (read_or_zero(ops, object + 0x38) & 0xFF) != 0 ? 1 : 0;
}

void do_save(const lx_quick_guest_ops_t *ops, const char *path, uint32_t front) {
  char name[32];
  qs_display_name(g_host.translate_cp("Quick Save"), name, sizeof name);
  const uint32_t scratch = ops->scratch;
  ops->put_text(scratch, path);
  ops->put_text(scratch + LX_QS_PATH_MAX, name);
  ops->call(slot(LX_QS_SLOT_FRONT_BEFORE), LX_THISCALL, 0, nullptr, front);
  g_host.save_failed();  // clears the gate's flag before the game writes
  // The arguments are guest addresses inside the scratch region, since the game cannot use host
  // pointers.
  const uint32_t args[2] = {scratch, scratch + LX_QS_PATH_MAX};
  const uint32_t result = ops->call(slot(LX_QS_SLOT_SAVE), LX_THISCALL, 2, args, slot(LX_QS_SLOT_GAME));
  const uint32_t one = 1;
  // Called before the result is examined, so the front window gets its closing call after a failed
  // save too.
  ops->call(slot(LX_QS_SLOT_FRONT_AFTER), LX_THISCALL, 1, &one, front);
  // The game's answer alone is not enough: the host's save trailer may have failed.
  if (result == 0 || g_host.save_failed()) {
    lx_log(QS_LOG, "the game could not write %s", path);
    ops->notice(g_host.translate("Quick Save failed"));
  } else {
    lx_log(QS_LOG, "saved %s", path);
    ops->notice(g_host.translate("Quick saved"));
  }
}

void do_load(const lx_quick_guest_ops_t *ops, const char *path, uint32_t front, bool from_level) {
  // The path takes bytes 0 to 259 of the region and the header 260 to 343. A save puts its name at
  // the same offset 260, so the header is zeroed before the game fills it.
  const uint32_t scratch = ops->scratch, header = scratch + LX_QS_PATH_MAX;
  ops->put_text(scratch, path);
  ops->zero(header, LX_QS_HEADER_SIZE);
  const uint32_t read_args[2] = {scratch, header};
  // Checked before any call on the window or the game object, so an unreadable file ends the load
  // with neither of them called.
  if ((ops->call(slot(LX_QS_SLOT_READ_HEADER), LX_CDECL, 2, read_args, 0) & 0xFF) == 0) {
    lx_log(QS_LOG, "%s is not a save the game can read: nothing was loaded", path);
    ops->notice(g_host.translate("Quick Load failed"));
    return;
  }
  if (from_level) ops->call(slot(LX_QS_SLOT_FRONT_BEFORE), LX_THISCALL, 0, nullptr, front);
  const uint32_t game = slot(LX_QS_SLOT_GAME);
  ops->call(slot(LX_QS_SLOT_BEFORE_LOAD), LX_THISCALL, 0, nullptr, game);
  // The load method gets the address 55 bytes into the header, which is scratch + 315.
  const uint32_t load_args[2] = {scratch, header + LX_QS_HEADER_LOAD_PART};
  const int32_t result = (int32_t)ops->call(slot(LX_QS_SLOT_LOAD), LX_THISCALL, 2, load_args, game);
  if (result < 0) {
    lx_log(QS_LOG, "the game could not load %s (%d)", path, (int)result);
    // The same 32 bits go back to the game as its failure code: -1 is passed as 0xFFFFFFFF.
    const uint32_t code = (uint32_t)result;
    ops->call(slot(LX_QS_SLOT_LOAD_FAILED), LX_CDECL, 1, &code, 0);
  } else {
    lx_log(QS_LOG, "loaded %s", path);
  }
  const uint32_t one = 1;
  // Pairs with the call before the load and also runs when the load failed; a load from the main
  // menu makes neither call.
  if (from_level) ops->call(slot(LX_QS_SLOT_FRONT_AFTER), LX_THISCALL, 1, &one, front);
}

}  // namespace

extern "C" {

void lx_quick_set_host(const lx_quick_host_t *host) {
  // A null host leaves this copy zeroed, which puts each slot back to its default.
  lx_quick_host_t h = {};
  if (host) h = *host;
  g_host.probe = h.probe ? h.probe : guest_probe;
  g_host.notice = h.notice ? h.notice : overlay_notice;
  g_host.translate = h.translate ? h.translate : english;
  g_host.translate_cp = h.translate_cp ? h.translate_cp : english;
  g_host.save_failed = h.save_failed ? h.save_failed : no_gate_failure;
  g_host.vpath = h.vpath ? h.vpath : no_drives;
}

void lx_quick_reset(void) {
  g_request = 0;
}

void lx_quick_request(int32_t save) {
  g_request = save ? 1 : 2;
}

int32_t lx_quick_pending(void) {
  return g_request != 0 ? 1 : 0;
}

const lx_quick_guest_ops_t *lx_quick_guest_ops(void) {
  // The region goes with guest memory; make it again when it is no longer there.
  if (g_ops.scratch && !gm_ptr_checked(g_ops.scratch, LX_QS_SCRATCH_SIZE, 1)) g_ops.scratch = 0;
  if (!g_ops.scratch) g_ops.scratch = gm_alloc_pages(0, LX_QS_SCRATCH_SIZE, "quick save");
  return g_ops.scratch ? &g_ops : nullptr;
}

void lx_quick_pump(const lx_quick_guest_ops_t *ops) {
  // With null ops this returns before the request is cleared, which is what keeps it waiting.
  if (!g_request || !ops) return;
  const bool save = g_request == 1;
  // Cleared before the checks, so a refused request is dropped rather than retried, and one queued
  // during the guest calls below is kept for the next pump.
  g_request = 0;
  const char *word = save ? "Save" : "Load";

  lx_quick_probe_t probe = {};
  const int32_t probed = g_host.probe(&probe);
  qs_facts_t facts = {};
  // Exactly one window must be stacked: with a count of 2, where stays 0 even over a level, and
  // the request is dropped with a log line.
  if (probed && probe.count == 1 && probe.class_kind == 1 && probe.screen == 3)
    facts.where = 1;
  else if (probed && probe.count == 1 && probe.class_kind == 4)
    facts.where = 2;
  if (!facts.where) {
    lx_log(QS_LOG, "Quick %s ignored: no level or main menu in front (%s)", word,
           probed && probe.class_name ? probe.class_name : "a window of the game");
    return;
  }

  const uint32_t scratch = ops->scratch;
  char folder[LX_QS_PATH_MAX + 1] = "";
  char path[LX_QS_PATH_MAX];
  // The region may still hold the path of an earlier request; overwriting it keeps that path from
  // passing for the folder if the call writes nothing.
  ops->put_text(scratch, "");
  const uint32_t folder_args[3] = {1, scratch, LX_QS_PATH_MAX};
  ops->call(slot(LX_QS_SLOT_SAVES_FOLDER), LX_CDECL, 3, folder_args, 0);
  if (!ops->get_text(scratch, folder, LX_QS_PATH_MAX) || !folder[0] || !qs_path(folder, path, sizeof path)) {
    lx_log(QS_LOG, "the game's saves folder could not be read");
    return;
  }

  // Asked only in a level; from the main menu the field stays 0.
  if (facts.where == 1) facts.game_allows_save = game_allows_save(ops);
  facts.busy = game_busy(ops);
  facts.other_busy = 0;
  facts.file_exists = ops->file_exists(path);
  const int32_t decision = save ? qs_decide_save(&facts) : qs_decide_load(&facts);
  // A save has one code that goes ahead, a load has two, and the load's code later tells do_load
  // whether to make the front window calls.
  const bool go = save ? decision == QS_SAVE : decision == QS_LOAD_LEVEL || decision == QS_LOAD_MENU;
  if (!go) {
    bool tell = false;
    const char *reason = refusal(decision, save, &tell);
    lx_log(QS_LOG, "Quick %s refused: %s", word, reason);
    // The log keeps the English reason; only the notice is translated.
    if (tell) ops->notice(g_host.translate(reason));
    return;
  }
  if (save)
    do_save(ops, path, probe.window);
  else
    do_load(ops, path, probe.window, decision == QS_LOAD_LEVEL);
}

}  // extern "C"
