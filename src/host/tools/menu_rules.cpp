/*
 * Turns keys, characters, gamepad buttons and pointer events into changes of the menu state, and
 * that state into rows to paint. The input paths share the same helpers for moving, adjusting,
 * activating and backing out, and dm_item_enabled decides both what is drawn as usable and what
 * can be used. Nothing here acts on the game: an action is stored as the single pending request
 * until dm_take collects it. Level Select runs on level_cursor, the other pages on cursor. Times
 * are passed in as milliseconds.
 */
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cheat_values.h"
#include "dvh_tr.h"
#include "menu_state.h"

namespace {

// The array order is the order on screen and the order Up and Down follow, independent of the item
// ids.
constexpr int32_t kMain[] = {DM_SPEED, DM_JUMP,   DM_INVULNERABLE, DM_AMMO,         DM_FREEZE,
                             DM_HEAL,  DM_SUPER_HEALTH, DM_NOCLIP,  DM_STEALTH, DM_TELEPORT,
                             DM_LEVEL_SELECT, DM_CAMERA, DM_CLOSE};
constexpr int32_t kTeleport[] = {DM_X, DM_Y, DM_Z, DM_TELEPORT_GO, DM_BACK};
constexpr int32_t kObjectives[] = {DM_CLOSE};
constexpr uint32_t kShowMs = 2500;
constexpr uint32_t kPadA = 0x0001, kPadB = 0x0002, kPadMenu = 0x0040, kPadLeftShoulder = 0x0200,
                   kPadRightShoulder = 0x0400, kPadUp = 0x0800, kPadDown = 0x1000, kPadLeft = 0x2000,
                   kPadRight = 0x4000, kPadDirections = kPadUp | kPadDown | kPadLeft | kPadRight;

// The cheat of each item (its label in the Cheats menu), -1 for the menu's own items.
constexpr int32_t kCheatOf[DM_ITEMS] = {10, -1, -1, -1, -1, 4, 0, 1, 2, 3, 5, 6, 9, 11, 7, 8, -1, -1};
// Indexed by item id, so the order must match the enum. Used in the Objectives panel and for items
// without a cheat.
const char *const kItemLabels[DM_ITEMS] = {
    "Level Select", "X",           "Y",         "Z",        "Teleport",          "Freeze AI",
    "Movement Speed", "Jump Height", "Invulnerability", "Infinite Ammo", "Heal", "Super Health",
    "Teleport",     "Fly / Free Camera", "Noclip", "Stealth Mode", "Back", "Close"};

struct List {
  const int32_t *items;
  int32_t count;
};

// The menu is tested before the page. Level Select has no list here and would get the main one, so
// move, activate and dm_rows deal with page 1 before asking.
List list_of(const dm_state_t *s) {
  if (s->menu == 1) return {kObjectives, 1};
  if (s->page == 2) return {kTeleport, 5};
  return {kMain, int32_t(sizeof kMain / sizeof kMain[0])};
}

int32_t index_in(List l, int32_t item) {
  for (int32_t i = 0; i < l.count; ++i)
    if (l.items[i] == item) return i;
  return -1;
}

// Facts that could not be read hold -1 and are neither on nor off.
bool known(int32_t v) {
  return v == 0 || v == 1;
}

bool field_item(int32_t item) {
  return item == DM_X || item == DM_Y || item == DM_Z;
}

bool in_level_with_player(const dm_world_t *w) {
  return w->scene == 2 && w->player_known;
}

// Copies text, cut to the room there is.
void set_text(char *out, size_t size, const char *text) {
  // Null text gives an empty string. size must be at least 1, since size - 1 is unsigned; a size
  // of 20 keeps 19 characters.
  const size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

// The whole text as a finite number of at most 100000 in magnitude.
bool parse_field(const char *text, float *out) {
  if (!text[0]) return false;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // Anything left after the number rejects the text, so "1.2.3" fails at its second point, and a
  // lone "-" fails because no number was read.
  if (end == text || *end || !std::isfinite(v) || std::fabs(v) > 100000.0) return false;
  *out = float(v);
  return true;
}

// The cursor tells which field the text belongs to, so this must run before the cursor moves: on
// DM_Y the index is 2 - 1 = 1. Text that does not parse is dropped and the field keeps its former
// value.
void commit_edit(dm_state_t *s) {
  if (!s->editing) return;
  s->editing = 0;
  float v;
  if (field_item(s->cursor) && parse_field(s->edit, &v)) s->teleport[s->cursor - DM_X] = v;
}

void stop_edit(dm_state_t *s) {
  s->editing = 0;
}

// Replaces any request still pending, so the latest one wins. It clears the whole record, which is
// why callers fill in scene or target afterwards.
void queue(dm_state_t *s, int32_t type, int32_t flag, int32_t value) {
  s->request = dm_request_t{};
  s->request.type = type, s->request.flag = flag, s->request.value = value;
}

void move(dm_state_t *s, const dm_world_t *w, int32_t dir) {
  if (s->menu == 0 && s->page == 1) {
    // One row more than the levels, for Back. With 3 levels, Up from row 0 gives (-1 % 4 + 4) % 4
    // = 3, the back row; adding rows is needed because % keeps the negative sign.
    const int32_t rows = s->levels.count + 1;
    s->level_cursor = ((s->level_cursor + dir) % rows + rows) % rows;
    return;
  }
  commit_edit(s);
  const List l = list_of(s);
  int32_t at = index_in(l, s->cursor);
  if (at < 0) at = dir < 0 ? 0 : l.count - 1;  // the first step lands on the last or first entry
  // At most one full turn, so the loop ends with the cursor unchanged when nothing is enabled.
  for (int32_t step = 0; step < l.count; ++step) {
    at = ((at + dir) % l.count + l.count) % l.count;
    if (dm_item_enabled(s, w, l.items[at])) {
      s->cursor = l.items[at];
      return;
    }
  }
}

void adjust(dm_state_t *s, const dm_world_t *w, float step) {
  if (s->menu != 0 || s->page == 1 || !in_level_with_player(w)) return;
  // Speed and jump use just the sign, so a step of 10 or 0.1 still moves them by one choice.
  const int32_t dir = step < 0 ? -1 : 1;
  if (s->cursor == DM_SPEED || s->cursor == DM_JUMP) {
    const bool speed = s->cursor == DM_SPEED;
    const int32_t now = speed ? w->speed : w->jump;
    const int32_t next = speed ? ch_speed_clamp(now + dir) : ch_multiplier_clamp(now + dir);
    // At a limit the clamp returns the current value and no request is queued.
    if (next != now) queue(s, speed ? 4 : 5, 0, next);
    return;
  }
  if (s->page == 2 && field_item(s->cursor)) {
    // Typed text is taken over first, so typing 12 and pressing Right gives 13. The result is held
    // to the same range parse_field accepts.
    commit_edit(s);
    float &f = s->teleport[s->cursor - DM_X];
    f = std::fmin(100000.0f, std::fmax(-100000.0f, f + step));
  }
}

// The cursor returns to the item that opened the page, as in leave_teleport.
void leave_level_select(dm_state_t *s) {
  s->page = 0;
  s->cursor = DM_LEVEL_SELECT;
}

void leave_teleport(dm_state_t *s) {
  s->page = 0;
  s->cursor = DM_TELEPORT;
}

// Esc and B: the edit, then the page, then the menu.
void back_out(dm_state_t *s) {
  if (s->editing)
    stop_edit(s);
  else if (s->menu == 0 && s->page == 2)
    leave_teleport(s);
  else if (s->menu == 0 && s->page == 1)
    leave_level_select(s);
  else
    dm_close(s);
}

void activate(dm_state_t *s, const dm_world_t *w) {
  if (s->menu == 0 && s->page == 1) {
    // The row after the last level is Back.
    if (s->level_cursor >= s->levels.count) {
      if (s->editing)
        stop_edit(s);
      else
        leave_level_select(s);
    } else if (w->scene != 0) {
      // The name is written after queue, which clears the record. dm_close leaves the request
      // alone, so it outlives the menu.
      queue(s, 1, 0, 0);
      set_text(s->request.scene, sizeof s->request.scene, s->levels.names[s->level_cursor]);
      dm_close(s);
    }
    return;
  }
  const int32_t item = s->cursor;
  if (field_item(item)) {
    // Enter on a coordinate just accepts the typed text; the move itself needs the separate
    // Teleport item.
    commit_edit(s);
    return;
  }
  stop_edit(s);
  if (item == DM_CLOSE) return dm_close(s);
  if (item == DM_BACK) {
    if (s->page == 2) return leave_teleport(s);
    return dm_close(s);
  }
  if (!dm_item_enabled(s, w, item)) return;
  if (item == DM_LEVEL_SELECT) {
    s->page = 1;
    // Starts on the scene in play when it is listed, otherwise on the top row.
    s->level_cursor = 0;
    for (int32_t i = 0; i < s->levels.count; ++i)
      if (strcasecmp(s->levels.names[i], w->scene_file) == 0) s->level_cursor = i;
    return;
  }
  if (w->scene != 2) return;
  switch (item) {
    case DM_TELEPORT_GO:
      queue(s, 2, 0, 0);
      std::memcpy(s->request.target, s->teleport, sizeof s->request.target);
      break;
    // The toggles queue the state wanted, not a "flip", so the request keeps its meaning if the
    // game's state changes before it is carried out.
    case DM_FREEZE: queue(s, 3, w->ai_frozen == 1 ? 0 : 1, 0); break;
    case DM_INVULNERABLE: queue(s, 6, w->invulnerable == 1 ? 0 : 1, 0); break;
    case DM_AMMO: queue(s, 7, w->infinite_ammo == 1 ? 0 : 1, 0); break;
    case DM_SUPER_HEALTH: queue(s, 9, w->super_health ? 0 : 1, 0); break;
    case DM_NOCLIP: queue(s, 11, w->noclip ? 0 : 1, 0); break;
    case DM_STEALTH: queue(s, 12, w->stealth ? 0 : 1, 0); break;
    case DM_HEAL: queue(s, 8, 0, 0); break;
    case DM_CAMERA: queue(s, 10, 0, w->camera_mode == 0 ? 1 : 0); break;
    // Activating cycles through the choices and wraps: speed 7 goes to 0, jump 5 goes to 0. Left
    // and Right in adjust stop at the clamp instead.
    case DM_SPEED: queue(s, 4, 0, (w->speed + 1) % 8); break;
    case DM_JUMP: queue(s, 5, 0, (w->jump + 1) % 6); break;
    case DM_TELEPORT:
      s->page = 2;
      s->cursor = DM_X;
      break;
    default: break;
  }
}

bool held(const dm_state_t *s, uint32_t vk) {
  // Eight words of 32 bits: key 37 is bit 5 of word 1. Codes from 256 up count as not held.
  return vk < 256 && (s->keys_held[vk >> 5] >> (vk & 31) & 1u);
}
void hold(dm_state_t *s, uint32_t vk, bool on) {
  if (vk >= 256) return;
  if (on)
    s->keys_held[vk >> 5] |= 1u << (vk & 31);
  else
    s->keys_held[vk >> 5] &= ~(1u << (vk & 31));
}

bool ahead(uint32_t until, uint32_t now) {
  // The signed difference survives the wrap of the millisecond counter: until 5 and now 0xFFFFFFFB
  // differ by 10, still ahead.
  return int32_t(until - now) > 0;
}

// A negative value is a failed read and shows as "-".
const char *on_off(int32_t v) {
  return v < 0 ? "-" : dvh_tr(v ? "On" : "Off");
}

void value_text(const dm_state_t *s, const dm_world_t *w, int32_t item, bool enabled, char *out, size_t size) {
  // Items without a value, such as Back and Close, keep this empty text.
  out[0] = '\0';
  switch (item) {
    case DM_LEVEL_SELECT:
    case DM_TELEPORT: set_text(out, size, ">"); break;
    case DM_X:
    case DM_Y:
    case DM_Z:
      // The field being edited shows the raw text with "_" as a caret, even if it would not parse
      // yet.
      if (s->editing && s->cursor == item)
        std::snprintf(out, size, "%s_", s->edit);
      else if (enabled)
        std::snprintf(out, size, "%.3f", double(s->teleport[item - DM_X]));
      else
        set_text(out, size, "-");
      break;
    case DM_FREEZE: set_text(out, size, on_off(w->ai_frozen)); break;
    case DM_INVULNERABLE: set_text(out, size, on_off(w->invulnerable)); break;
    case DM_AMMO: set_text(out, size, on_off(w->infinite_ammo)); break;
    case DM_SUPER_HEALTH: set_text(out, size, on_off(w->super_health)); break;
    case DM_NOCLIP: set_text(out, size, on_off(w->noclip)); break;
    case DM_STEALTH: set_text(out, size, on_off(w->stealth)); break;
    case DM_SPEED: set_text(out, size, ch_speed_text(w->speed)); break;
    case DM_JUMP: set_text(out, size, ch_multiplier_text(w->jump)); break;
    case DM_HEAL:
      if (enabled) std::snprintf(out, size, "%.0f / %.0f", double(w->health), double(w->max_health));
      break;
    case DM_CAMERA: set_text(out, size, on_off(w->camera_mode == 1 ? 1 : 0)); break;
    default: break;
  }
}

int32_t active_of(const dm_world_t *w, int32_t item) {
  switch (item) {
    case DM_FREEZE: return w->ai_frozen == 1;
    // Choice 1 counts as the normal one for speed and jump; anything else marks the row active.
    case DM_SPEED: return ch_speed_clamp(w->speed) != 1;
    case DM_JUMP: return ch_multiplier_clamp(w->jump) != 1;
    case DM_INVULNERABLE: return w->invulnerable == 1;
    case DM_AMMO: return w->infinite_ammo == 1;
    case DM_SUPER_HEALTH: return w->super_health != 0;
    case DM_NOCLIP: return w->noclip != 0;
    case DM_STEALTH: return w->stealth != 0;
    case DM_CAMERA: return w->camera_mode == 1;
    default: return 0;
  }
}

struct Rows {
  dmp_row_t *rows;
  int32_t max, n = 0;
  dmp_row_t *add(uint32_t kind, const char *label, const char *value = "", int32_t item = -1, int32_t enabled = 1) {
    // Once the array is full, further rows are dropped and null is returned, so callers test the
    // pointer before setting flags on it.
    if (n >= max) return nullptr;
    dmp_row_t &r = rows[n++];
    // Clears what an earlier frame left in the reused row, including selected and active.
    r = dmp_row_t{};
    r.kind = kind, r.item = item, r.enabled = enabled;
    set_text(r.label, sizeof r.label, label);
    set_text(r.value, sizeof r.value, value);
    return &r;
  }
};

void item_row(Rows &rows, const dm_state_t *s, const dm_world_t *w, int32_t item) {
  const bool enabled = dm_item_enabled(s, w, item) != 0;
  char value[64];
  value_text(s, w, item, enabled, value, sizeof value);
  if (dmp_row_t *r = rows.add(DMP_ROW_ITEM, dm_item_label(s->menu == 1, item), value, item, enabled)) {
    r->selected = s->page != 1 && item == s->cursor;
    r->active = enabled && active_of(w, item);
  }
}

void objective_rows(Rows &rows, const dm_state_t *s, const dm_world_t *w) {
  rows.add(DMP_ROW_EMPTY, dvh_tr("Objectives"));
  char title[64];
  // Falls back from the title to the level id, then to "?".
  if (!dm_level_title(w->scene_file, title, sizeof title)) set_text(title, sizeof title, w->level[0] ? w->level : "?");
  rows.add(DMP_ROW_SECTION, title);
  if (!w->objectives_known) {
    rows.add(DMP_ROW_NOTE, dvh_tr("Objectives unavailable for this level"));
  } else {
    bool later = false;
    for (int32_t i = 0; i < w->objective_count && i < DM_OBJECTIVES; ++i) {
      const dm_objective_t &o = w->objectives[i];
      if (o.state == 2) {
        later = true;
        continue;
      }
      // For objective rows the item field carries the objective's state rather than an item id.
      rows.add(DMP_ROW_OBJECTIVE, o.text, "", o.state);
      if (o.state == 1 && o.hint[0]) rows.add(DMP_ROW_NOTE, o.hint);
    }
    if (later) rows.add(DMP_ROW_OBJECTIVE, "???", "", 2, 0);
  }
  item_row(rows, s, w, DM_CLOSE);
}

}  // namespace

extern "C" {

int32_t dm_item_enabled(const dm_state_t *s, const dm_world_t *w, int32_t item) {
  if (!s || !w || item < 0 || item >= DM_ITEMS) return 0;
  // Back and Close work whatever the world facts say, so there is a way out of a page even when
  // nothing could be read.
  if (item == DM_BACK || item == DM_CLOSE) return 1;
  // Outside a level the main menu's Level Select is the one other item that can be used.
  if (w->scene != 2) return item == DM_LEVEL_SELECT && w->scene == 1 ? 1 : 0;
  const bool p = w->player_known != 0;
  const bool alive = w->health > 0 && w->max_health > 0;
  switch (item) {
    case DM_LEVEL_SELECT:
    case DM_STEALTH: return 1;
    // Tests the stored coordinates, not text still being typed; leaving the field stores that text
    // first.
    case DM_TELEPORT_GO: return p && dm_teleport_valid(s->teleport);
    case DM_FREEZE: return known(w->ai_frozen);
    case DM_INVULNERABLE: return p && known(w->invulnerable);
    case DM_AMMO: return known(w->infinite_ammo);
    case DM_HEAL: return p && alive;
    // Stays usable while it is on, so it can be switched off even when the health values are not
    // positive.
    case DM_SUPER_HEALTH: return p && (w->super_health || alive);
    case DM_CAMERA: return p && w->camera_attached;
    default: return p;  // X, Y, Z, Movement Speed, Jump Height, Teleport, Noclip
  }
}

const char *dm_item_label(int32_t objectives, int32_t item) {
  if (item < 0 || item >= DM_ITEMS) return "?";
  if (item == DM_BACK) {
    // The buffer is shared by all calls for Back, so copy the text before the next one, as
    // Rows::add does.
    static char back[40];
    std::snprintf(back, sizeof back, "< %s", dvh_tr("Back"));
    return back;
  }
  if (!objectives && kCheatOf[item] >= 0) return dvh_tr(dvh_cheats[kCheatOf[item]].label);
  return dvh_tr(kItemLabels[item]);
}

const char *dm_menu_title(int32_t menu) {
  return dvh_tr(menu == 1 ? "Objectives" : "Cheats");
}

const char *dm_help_text(const dm_state_t *s, const dm_world_t *w) {
  // Written as !(x > 0) so that a NaN health also hides the help line.
  if (!s || !w || !s->open || s->menu != 0 || s->page != 0 || s->cursor != DM_HEAL || !in_level_with_player(w) ||
      !(w->health > 0) || !(w->max_health > 0))
    return nullptr;
  return dvh_tr("Fill health to maximum");
}

int32_t dm_level_display(const dm_world_t *w, char *out, size_t size) {
  if (!out || !size) return 0;
  const char *name = w ? dm_level_name(w->scene_file) : nullptr;
  char scene[24];
  if (!name && w && w->level[0]) {
    // When scene_file has no display name, the level id is tried as a file name: "abc" is looked
    // up as "abc.scn".
    std::snprintf(scene, sizeof scene, "%s.scn", w->level);
    name = dm_level_name(scene);
  }
  if (!name) name = w && w->level[0] ? w->level : "?";
  const int n = std::snprintf(out, size, "%s", name);
  // 1 means the whole name fitted; a cut name is still written, with 0 returned.
  return n >= 0 && size_t(n) < size ? 1 : 0;
}

int32_t dm_rows(dm_state_t *s, const dm_world_t *w, dmp_row_t *out, int32_t max) {
  if (!s || !w || !out || max <= 0) return 0;
  Rows rows{out, max};
  if (s->menu == 1) {
    objective_rows(rows, s, w);
    return rows.n;
  }
  rows.add(DMP_ROW_EMPTY, dvh_tr("Cheats"));
  char text[96];
  if (s->page == 1) {
    if (w->scene == 2)
      dm_level_display(w, text, sizeof text);
    else
      set_text(text, sizeof text, dvh_tr(w->scene == 1 ? "none (main menu)" : "none"));
    rows.add(DMP_ROW_INFO, dvh_tr("Current level"), text);
    rows.add(DMP_ROW_SECTION, dvh_tr("Level Select"));
    if (s->levels.count == 0) rows.add(DMP_ROW_INFO, dvh_tr("No scene files in the data folder"), "", -1, 0);
    for (int32_t i = 0; i < s->levels.count; ++i) {
      if (!dm_level_row_text(s->levels.names[i], text, sizeof text)) set_text(text, sizeof text, s->levels.names[i]);
      // On this page item is an index into the level list, and Back uses the count. point_at
      // relies on this numbering when it sets level_cursor.
      if (dmp_row_t *r = rows.add(DMP_ROW_ITEM, text, "", i, w->scene != 0)) r->selected = i == s->level_cursor;
    }
    std::snprintf(text, sizeof text, "< %s", dvh_tr("Back"));
    if (dmp_row_t *r = rows.add(DMP_ROW_ITEM, text, "", s->levels.count, 1))
      r->selected = s->level_cursor == s->levels.count;
    return rows.n;
  }
  if (s->page == 2) {
    dm_level_display(w, text, sizeof text);
    rows.add(DMP_ROW_INFO, dvh_tr("Level"), text);
    if (in_level_with_player(w)) {
      float v[4] = {w->player_pos[0], w->player_pos[1], w->player_pos[2], dm_yaw(w->player_rot)};
      for (float &f : v)
        if (std::fabs(f) < 0.0005f) f = 0;
      std::snprintf(text, sizeof text, "X %.3f  Y %.3f  Z %.3f  Yaw %.3f", double(v[0]), double(v[1]), double(v[2]),
                    double(v[3]));
      rows.add(DMP_ROW_INFO, dvh_tr("Player"), text);
    } else {
      rows.add(DMP_ROW_INFO, dvh_tr("Player"), dvh_tr("unavailable"), -1, 0);
    }
    rows.add(DMP_ROW_SECTION, dvh_tr("Teleport"));
  }
  const List l = list_of(s);
  for (int32_t i = 0; i < l.count; ++i) item_row(rows, s, w, l.items[i]);
  return rows.n;
}

void dm_settle_cursor(dm_state_t *s, const dm_world_t *w) {
  const List l = list_of(s);
  if (index_in(l, s->cursor) >= 0 && dm_item_enabled(s, w, s->cursor)) return;
  for (int32_t i = 0; i < l.count; ++i)
    if (dm_item_enabled(s, w, l.items[i])) {
      s->cursor = l.items[i];
      return;
    }
  s->cursor = DM_CLOSE;
}

// keys_held, key_consumed and the request are kept on purpose: the key that closed the menu must
// still have its release and character swallowed, and a queued action must still run.
void dm_close(dm_state_t *s) {
  s->open = 0;
  s->page = 0;
  s->editing = 0;
  s->pad_repeat = dm_pad_repeat_t{};
}

int32_t dm_toggle(dm_state_t *s, const dm_world_t *w, int32_t menu) {
  if (s->open) {
    // While open, the same menu's key closes it, and so does a request that the scene does not
    // allow. Otherwise the code below switches to the other menu.
    if (menu == s->menu || w->scene == 0 || (menu == 1 && w->scene != 2)) {
      dm_close(s);
      return 1;
    }
  } else if (menu == 1 ? w->scene != 2 : w->scene != 1 && w->scene != 2) {
    return 0;
  }
  s->open = 1;
  s->menu = menu == 1 ? 1 : 0;
  s->page = 0;
  s->editing = 0;
  // Stays 1 only when no player position is known yet; dm_fill_fields clears it.
  s->teleport_follows = 1;
  s->pad_repeat = dm_pad_repeat_t{};
  if (w->player_known) dm_fill_fields(s, w->player_pos);
  // A first choice that may be disabled, for example Movement Speed without a known player, so
  // dm_settle_cursor corrects it. The scene and position must be set before that.
  s->cursor = s->menu == 1 ? DM_CLOSE : w->scene == 2 ? DM_SPEED : DM_LEVEL_SELECT;
  dm_settle_cursor(s, w);
  return 1;
}

int32_t dm_key(dm_state_t *s, const dm_world_t *w, uint32_t vk, int32_t down, int32_t repeat, int32_t shift,
               int32_t control) {
  if (!down) {
    // A release is swallowed only if its press was. A key pressed before the menu opened and
    // released without a repeat thus still reports its release to the game.
    if (!held(s, vk)) return 0;
    hold(s, vk, false);
    return 1;
  }
  if (!s->open) {
    // Auto-repeat of a key held since the menu closed stays hidden until it is released; a fresh
    // press goes to the game.
    if (held(s, vk) && repeat) return 1;
    hold(s, vk, false);
    s->key_consumed = 0;
    return 0;
  }
  hold(s, vk, true);
  // Remembered for dm_char, which may get this key's character after the key has closed the menu.
  s->key_consumed = 1;
  // Control wins when Shift is held too.
  const float step = control ? 0.1f : shift ? 10.0f : 1.0f;
  // Virtual-key codes: 8 is Backspace, 13 Enter, 27 Escape, 37 to 40 Left, Up, Right and Down.
  switch (vk) {
    case 8:
      if (s->menu == 0 && s->page == 2 && field_item(s->cursor)) {
        if (!s->editing) {
          // Backspace starts from the stored value: 12.5 becomes "12.500" and then "12.50".
          std::snprintf(s->edit, sizeof s->edit, "%.3f", double(s->teleport[s->cursor - DM_X]));
          s->editing = 1;
        }
        const size_t n = std::strlen(s->edit);
        if (n) s->edit[n - 1] = '\0';
      }
      break;
    case 13: activate(s, w); break;
    case 27: back_out(s); break;
    case 37: adjust(s, w, -step); break;
    case 39: adjust(s, w, step); break;
    case 38: move(s, w, -1); break;
    case 40: move(s, w, 1); break;
    default: break;
  }
  // While the menu is open every key press is kept from the game, including keys with no function
  // here.
  return 1;
}

int32_t dm_char(dm_state_t *s, const dm_world_t *w, uint32_t ch) {
  if (!s->open) {
    // The flag is used up by one character, so the next one reaches the game.
    const int32_t swallowed = s->key_consumed;
    s->key_consumed = 0;
    return swallowed;
  }
  const bool accepted = (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
  if (s->menu == 0 && s->page == 2 && field_item(s->cursor) && in_level_with_player(w) && accepted) {
    if (!s->editing) {
      // The first typed character replaces the old value instead of extending it.
      s->edit[0] = '\0';
      s->editing = 1;
    }
    const size_t n = std::strlen(s->edit);
    // With 14 characters present the new one goes to index 14 and the terminator to 15, the last
    // place in edit.
    if (n <= 14) s->edit[n] = char(ch), s->edit[n + 1] = '\0';
  }
  return 1;
}

void dm_pad(dm_state_t *s, const dm_world_t *w, uint32_t pressed, uint32_t) {
  if (!s->open || !pressed) return;
  // The Objectives panel has nothing to adjust, so Right closes it.
  if (s->menu == 1 && (pressed & kPadRight)) return dm_close(s);
  // Movement and adjustment come before A, so pressing Down and A together activates the newly
  // reached item. Up wins over Down.
  if (pressed & kPadUp)
    move(s, w, -1);
  else if (pressed & kPadDown)
    move(s, w, 1);
  if (pressed & kPadLeft) adjust(s, w, -1);
  if (pressed & kPadRight) adjust(s, w, 1);
  if (pressed & kPadLeftShoulder) adjust(s, w, -10);
  if (pressed & kPadRightShoulder) adjust(s, w, 10);
  if (pressed & kPadA) return activate(s, w);
  if (pressed & kPadB)
    back_out(s);
  else if (pressed & kPadMenu)
    dm_close(s);
}

uint32_t dm_pad_repeat(dm_pad_repeat_t *r, uint32_t held_buttons, uint32_t pressed, uint32_t now) {
  if (!r) return pressed;
  const uint32_t fresh = pressed & kPadDirections;
  if (fresh) {
    // Keeps the lowest set bit: Up and Down together, 0x1800, give 0x0800, so Up repeats.
    r->button = fresh & (~fresh + 1);  // the lowest new direction
    r->next = now + 400;
    return pressed;
  }
  if (!r->button) return pressed;
  // Letting go of the tracked direction ends the repeat, even if another one is still held.
  if (!(held_buttons & r->button)) {
    r->button = 0;
    return pressed;
  }
  if (int32_t(now - r->next) >= 0) {
    // Counted from this call, so a slow frame gives one repeat rather than a burst. Pressed at
    // 1000 and polled on time, it repeats at 1400, 1480 and 1560.
    r->next = now + 80;
    return pressed | r->button;
  }
  return pressed;
}

namespace {

// The row under the pointer when the hit list is the open page's; -1 for none.
int32_t row_under(const dm_state_t *s, const dmp_hits_t *hits, float x, float y) {
  // -2 means there are no hits, or they belong to another page, so their item numbers must not be
  // used. It differs from -1, where the list is current but no row was hit.
  if (!hits || !hits->valid || hits->page != s->menu || hits->mode != s->page) return -2;
  const int32_t i = dml_hit_find(hits, x, y);
  return i < 0 ? -1 : hits->entries[i].item;
}

// Moves the cursor to the row; false when it is not a row that may take it.
bool point_at(dm_state_t *s, const dm_world_t *w, int32_t item) {
  if (item < 0) return false;
  if (s->menu == 0 && s->page == 1) {
    // An item equal to the count is the back row and is accepted.
    if (item > s->levels.count) return false;
    s->level_cursor = item;
    return true;
  }
  if (!dm_item_enabled(s, w, item)) return false;
  if (item != s->cursor) {
    // Stores the text under the old cursor before it changes. Pointing at the same field again
    // leaves the edit open.
    commit_edit(s);
    s->cursor = item;
  }
  return true;
}

}  // namespace

int32_t dm_mouse_move(dm_state_t *s, const dm_world_t *w, const dmp_hits_t *hits, float x, float y) {
  if (!s->open) return 0;
  point_at(s, w, row_under(s, hits, x, y));
  return 1;
}

int32_t dm_mouse_click(dm_state_t *s, const dm_world_t *w, const dmp_hits_t *hits, uint32_t, float x, float y) {
  if (!s->open) return 0;
  const int32_t item = row_under(s, hits, x, y);
  // Also covers a null hits, which the next test would dereference.
  if (item == -2) return 1;
  if (hits->has_close && dml_contains(hits->close, x, y)) {
    dm_close(s);
    return 1;
  }
  // A click is the same as moving the cursor to the row and pressing Enter; a disabled row does
  // nothing.
  if (point_at(s, w, item)) activate(s, w);
  return 1;
}

int32_t dm_take(dm_state_t *s, dm_request_t *out) {
  if (!s || s->request.type == 0) return 0;
  // With a null out the request is still cleared, and so discarded.
  if (out) *out = s->request;
  s->request = dm_request_t{};
  return 1;
}

void dm_feedback(dm_state_t *s, const char *text, uint32_t now) {
  set_text(s->feedback, sizeof s->feedback, text);
  s->feedback_until = now + kShowMs;
}

const char *dm_feedback_text(const dm_state_t *s, uint32_t now) {
  return s->feedback[0] && ahead(s->feedback_until, now) ? s->feedback : nullptr;
}

void dm_notice_for(dm_state_t *s, const char *text, uint32_t now, uint32_t ms) {
  set_text(s->notice, sizeof s->notice, text);
  s->notice_until = now + ms;
  // Any ordinary notice resets the mark, so dm_guidance_sync will not remove it later.
  s->notice_is_guidance = 0;
}

void dm_notice(dm_state_t *s, const char *text, uint32_t now) {
  dm_notice_for(s, text, now, kShowMs);
}

void dm_guidance_notice(dm_state_t *s, const char *text, uint32_t now) {
  if (!cp_waypoints_enabled()) return;
  dm_notice(s, text, now);
  // Must follow dm_notice, which clears this mark.
  s->notice_is_guidance = 1;
}

void dm_guidance_sync(dm_state_t *s) {
  if (s->notice_is_guidance && !cp_waypoints_enabled()) {
    s->notice[0] = '\0';
    s->notice_until = 0;
    s->notice_is_guidance = 0;
  }
}

void dm_fill_fields(dm_state_t *s, const float p[3]) {
  std::memcpy(s->teleport, p, sizeof s->teleport);
  s->teleport_follows = 0;
}

int32_t dm_start_request(dm_start_t *start, const char *name) {
  if (!start) return 0;
  *start = dm_start_t{};
  // The record is already cleared here, so a refused name also cancels an earlier queued start.
  if (!dm_scene_valid(name)) return 0;
  set_text(start->scene, sizeof start->scene, name);
  return 1;
}

int32_t dm_start_due(dm_start_t *start, int32_t scene, char out[20]) {
  if (!start || !start->scene[0] || scene == 0) return 0;
  // Copied out before the record is cleared; out needs room for 20 bytes.
  if (out) set_text(out, 20, start->scene);
  *start = dm_start_t{};
  return scene == 1 ? 1 : 0;
}

int32_t dm_start_holds_present(dm_start_t *start, uint32_t now) {
  if (!start || !start->scene[0]) return 0;
  // The time runs from the first call, not from when the start was queued. First asked at 1000, it
  // holds through 5999 and returns 0 from 6000; the unsigned difference also works across a
  // counter wrap.
  if (!start->holding) {
    start->holding = 1;
    start->since = now;
    return 1;
  }
  return now - start->since < 5000 ? 1 : 0;
}

void dm_init(dm_state_t *s) {
  *s = dm_state_t{};
  // Zero would pass for a successful read of "off", so the fact starts out as unread.
  s->world.ai_frozen = -1;
  s->cursor = DM_CLOSE;
}

}  // extern "C"
