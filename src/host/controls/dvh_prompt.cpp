/*
 * Turns texts that name game controls into a text plus a list of resolved tokens, for a keyboard
 * or a gamepad. Rendering scans left to right and at each position tries the card marker, a known
 * token, then a phrase rule, and copies one character when none matches. Each token found goes
 * through resolve, which takes its label from the style's key map or pad bindings, or from a fixed
 * control. The cards and the guide are constant tables written with the same tokens. The cached
 * card texts keep their tokens unresolved, so a changed binding shows at the next render.
 */
#include "dvh_prompt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// One name usable between angle brackets. The kind decides how value is read, and action doubles
// as the index into settings->bindings. A command with action -1 is looked up through
// dvh_prompt_for_command on a gamepad.
struct Token {
  const char *name;
  uint32_t kind;
  uint32_t value;  // command bit, key or pad control
  int32_t action;  // row of dvh_pad_actions, -1 none
};

// Names are compared at full length, so CROUCH cannot match CROUCH_TOGGLE and the order is free.
// Those two share command 0x2: they show the same key on a keyboard, but separate bindings (rows 1
// and 2) on a gamepad.
const Token k_tokens[28] = {
    {"JUMP", DVH_PROMPT_COMMAND, 0x1, 0},
    {"CROUCH_TOGGLE", DVH_PROMPT_COMMAND, 0x2, 2},
    {"CROUCH", DVH_PROMPT_COMMAND, 0x2, 1},
    {"USE", DVH_PROMPT_COMMAND, 0x20, 3},
    {"HAND", DVH_PROMPT_COMMAND, 0x40, 4},
    {"GRAB", DVH_PROMPT_COMMAND, 0x80, 5},
    {"THROW", DVH_PROMPT_COMMAND, 0x400, 6},
    {"STOW", DVH_PROMPT_COMMAND, 0x100, 7},
    {"WRIST", DVH_PROMPT_COMMAND, 0x10, 8},
    {"ARM", DVH_PROMPT_COMMAND, 0x8, 9},
    {"REPLAY", DVH_PROMPT_COMMAND, 0x200, -1},
    {"RUN", DVH_PROMPT_COMMAND, 0x1000000, -1},
    {"WALK", DVH_PROMPT_COMMAND, 0x2000000, -1},
    {"BACKUP", DVH_PROMPT_COMMAND, 0x4000000, -1},
    {"LEFT", DVH_PROMPT_COMMAND, 0x8000000, -1},
    {"RIGHT", DVH_PROMPT_COMMAND, 0x10000000, -1},
    {"LOOK", DVH_PROMPT_LOOK, 0, -1},
    {"MOVE", DVH_PROMPT_MOVE, 0, -1},
    {"PAUSE", DVH_PROMPT_PAUSE, 0, -1},
    {"CONTROLS", DVH_PROMPT_CONTROLS, 0, -1},
    {"HINT", DVH_PROMPT_HINT, 0, -1},
    {"OBJECTIVES", DVH_PROMPT_OBJECTIVES, 0, -1},
    {"SHOW_OBJECTIVE", DVH_PROMPT_SHOW_OBJECTIVE, 0, -1},
    {"KEY_F5", DVH_PROMPT_KEY, 0x74, -1},
    {"KEY_F10", DVH_PROMPT_KEY, 0x79, -1},
    {"KEY_F11", DVH_PROMPT_KEY, 0x7A, -1},
    {"PAD_L3", DVH_PROMPT_PAD_CONTROL, 7, -1},
    {"PAD_R3", DVH_PROMPT_PAD_CONTROL, 8, -1},
};

// The game's phrase and its keyboard and gamepad replacements; null keeps the phrase.
struct Rule {
  const char *phrase, *keyboard, *gamepad;
};

// Matching is case-sensitive, hence the pairs with "shift" and "Shift". No phrase is a prefix of
// another, so at one position at most one row can match. A long phrase beats a shorter one inside
// it because the scan reaches its start first: "press 'Z' to crouch" is taken at the p, before
// "'Z'" is seen. A new phrase that begins like an existing one would make the row order matter.
const Rule k_rules[39] = {
    {"press F1", nullptr, "press <HINT>"},
    {"Press the 'S' key to walk slowly", "Press <WALK> to walk slowly", "Push <WALK> gently to walk slowly"},
    {"Press 'W' to run", "Press <RUN> to run", "Push <RUN> all the way to run"},
    {"To back up, press 'X'", "To back up, press <BACKUP>", "To back up, pull <BACKUP> back"},
    {"Press 'A' and 'D' to step left and right", "Press <LEFT> and <RIGHT> to step left and right",
     "Push <LEFT> or <RIGHT> to step left and right"},
    {"press 'Z' to crouch", "press <CROUCH> to crouch", "hold <CROUCH> to crouch"},
    {"press and hold 'W'", "press and hold <RUN>", "push <RUN> forward"},
    {"hold shift + left mouse button", "hold <WRIST> + <HAND>", "hold <HAND> + <WRIST>"},
    {"hold Shift + left mouse button", "hold <WRIST> + <HAND>", "hold <HAND> + <WRIST>"},
    {"hold ctrl + left mouse button", "hold <ARM> + <HAND>", "hold <HAND> + <ARM>"},
    {"hold Ctrl + left mouse button", "hold <ARM> + <HAND>", "hold <HAND> + <ARM>"},
    {"shift + left mouse button", "<WRIST> + <HAND>", "<HAND> + <WRIST>"},
    {"Shift + left mouse button", "<WRIST> + <HAND>", "<HAND> + <WRIST>"},
    {"ctrl + left mouse button", "<ARM> + <HAND>", "<HAND> + <ARM>"},
    {"Ctrl + left mouse button", "<ARM> + <HAND>", "<HAND> + <ARM>"},
    {"'Q'", "<JUMP>", "<JUMP>"},
    {"'Z'", "<CROUCH>", "<CROUCH>"},
    {"'W'", "<RUN>", "<RUN>"},
    {"'S'", "<WALK>", "<WALK>"},
    {"'X'", "<BACKUP>", "<BACKUP>"},
    {"'A'", "<LEFT>", "<LEFT>"},
    {"'D'", "<RIGHT>", "<RIGHT>"},
    {"'E'", "<STOW>", "<STOW>"},
    {"'F'", "<THROW>", "<THROW>"},
    {"'R'", "<REPLAY>", nullptr},
    {"by moving the mouse", nullptr, "with <LOOK>"},
    {"by moving your mouse", nullptr, "with <LOOK>"},
    {"moving the mouse", nullptr, "moving <LOOK>"},
    {"moving your mouse", nullptr, "moving <LOOK>"},
    {"move the mouse", nullptr, "move <LOOK>"},
    {"move your mouse", nullptr, "move <LOOK>"},
    {"Move the mouse", nullptr, "Move <LOOK>"},
    {"Move your mouse", nullptr, "Move <LOOK>"},
    {"the left mouse button", "<HAND>", "<HAND>"},
    {"the right mouse button", "<GRAB>", "<GRAB>"},
    {"left mouse button", "<HAND>", "<HAND>"},
    {"right mouse button", "<GRAB>", "<GRAB>"},
    {"the space bar", "<USE>", "<USE>"},
    {"space bar", "<USE>", "<USE>"},
};

// These 24 rows already reach DVH_CARD_ROWS_MAX, the size of the per-row arrays in the card
// layout, so another row needs that limit raised too.
const dvh_card_row_t k_keyboard_rows[24] = {
    {"<RUN>", "Run"},
    {"<WALK>", "Walk"},
    {"<BACKUP>", "Back up"},
    {"<LEFT> <RIGHT>", "Step left / right"},
    {"<JUMP>", "Jump"},
    {"<CROUCH>", "Crouch (hold)"},
    {"<LOOK>", "Look"},
    {"<REPLAY>", "Replay voice"},
    {"<HAND> + <LOOK>", "Raise and move the hand"},
    {"<HAND> + <GRAB>", "Grab"},
    {"<GRAB>", "Drop"},
    {"<USE>", "Use / fire"},
    {"<THROW>", "Throw"},
    {"<WRIST> + <HAND> + <LOOK>", "Rotate wrist"},
    {"<ARM> + <HAND> + <LOOK>", "Rotate arm"},
    {"<STOW>", "Stow / retrieve"},
    {"<HINT>", "Hint"},
    {"<CONTROLS>", "Controls"},
    {"<OBJECTIVES>", "Objectives"},
    {"<SHOW_OBJECTIVE>", "Show Objective"},
    {"<KEY_F5>", "Toggle Minimap"},
    {"<KEY_F10>", "Cheats"},
    {"<KEY_F11>", "Fullscreen"},
    {"<PAUSE>", "Menu"},
};

const dvh_card_row_t k_gamepad_rows[18] = {
    {"<MOVE>", "Move"},
    {"<LOOK>", "Look"},
    {"<JUMP>", "Jump"},
    {"<CROUCH>", "Crouch (hold)"},
    {"<CROUCH_TOGGLE>", "Crouch on/off"},
    {"<PAUSE>", "Menu"},
    {"<HAND> + <LOOK>", "Move hand"},
    {"<GRAB>", "Grab / drop"},
    {"<USE>", "Use / fire"},
    {"<THROW>", "Throw"},
    {"<HAND> + <WRIST> + <LOOK>", "Rotate wrist"},
    {"<HAND> + <ARM> + <LOOK>", "Rotate arm"},
    {"<STOW>", "Stow / retrieve"},
    {"<CONTROLS>", "Controls"},
    {"<HINT>", "Hint"},
    {"<OBJECTIVES>", "Objectives"},
    {"<SHOW_OBJECTIVE>", "Show Objective"},
    {"<PAD_L3> + <PAD_R3>", "Toggle Minimap"},
};

// Row count and split are written by hand and must follow the tables: 24 rows split after 12 here,
// 18 after 9 for the gamepad.
const dvh_card_t k_keyboard_card = {"Controls", k_keyboard_rows, 24, 12};
const dvh_card_t k_gamepad_card = {"<CONTROLS> Controls", k_gamepad_rows, 18, 9};
const dvh_card_t k_hint_card = {"<CONTROLS> View Controls", nullptr, 0, 0};

const dvh_card_row_t k_guide_pad[15] = {
    {"<MOVE>", "Move (walk, run, sidestep)"},
    {"<LOOK>", "Look"},
    {"<JUMP>", "Jump"},
    {"<CROUCH>", "Crouch (hold)"},
    {"<CROUCH_TOGGLE>", "Crouch on/off"},
    {"<USE>", "Use / Fire"},
    {"<HAND> + <LOOK>", "Raise and move the hand"},
    {"<GRAB>", "Grab / Drop"},
    {"<THROW>", "Throw"},
    {"<STOW>", "Stow / Retrieve"},
    {"<WRIST> + <HAND> + <LOOK>", "Rotate wrist"},
    {"<ARM> + <HAND> + <LOOK>", "Rotate arm"},
    {"<WRIST> + <ARM> + <HAND>", "Straighten the hand"},
    {"<PAUSE>", "Pause menu"},
    {"<CONTROLS>", "Show these controls in the game"},
};

const dvh_card_row_t k_guide_keyboard[20] = {
    {"<RUN>", "Run"},
    {"<WALK>", "Walk"},
    {"<LEFT>", "Step left"},
    {"<RIGHT>", "Step right"},
    {"<BACKUP>", "Walk backwards"},
    {"<LOOK>", "Look"},
    {"<JUMP>", "Jump"},
    {"<CROUCH>", "Crouch (hold)"},
    {"<THROW>", "Throw"},
    {"<STOW>", "Stow / Retrieve"},
    {"<REPLAY>", "Replay voice over"},
    {"<USE>", "Fire / Use"},
    {"<HAND>", "Reach with the hand (hold)"},
    {"<HAND> + <LOOK>", "Move the arm"},
    {"<HAND> + <GRAB>", "Grab an object"},
    {"<GRAB>", "Drop the object"},
    {"<ARM> + <HAND> + <LOOK>", "Rotate arm"},
    {"<WRIST> + <HAND> + <LOOK>", "Rotate wrist"},
    {"<PAUSE>", "Pause menu"},
    {"<CONTROLS>", "Show these controls in the game"},
};

// A whole card is asked for by this marker. It is no entry of k_tokens, so token_at does not
// recognise it and the renderer has to test for it separately.
const char k_card_marker[] = "<CARD>";
const char k_hint_text[] = "<CONTROLS> View Controls";

// Cuts a longer text to 23 characters and still ends it with a NUL.
void set_label(dvh_prompt_token_t *t, const char *text) {
  snprintf(t->label, sizeof t->label, "%s", text);
}

// The known token whose name is the text between '<' at text[0] and the next '>'; its length
// through the '>' goes to *length.
const Token *token_at(const char *text, size_t *length) {
  if (text[0] != '<') return nullptr;
  const char *close = strchr(text + 1, '>');
  if (!close) return nullptr;
  // Length without the brackets: "<JUMP>" gives n = 4 and *length = 6. A stray '<' does no harm to
  // a later token: in "< 5 <JUMP>" the first '<' yields the unknown name " 5 <JUMP", the caller
  // moves on by one character, and "<JUMP>" is found at its own '<'.
  const size_t n = (size_t)(close - text - 1);
  for (const Token &t : k_tokens)
    if (strlen(t.name) == n && memcmp(t.name, text + 1, n) == 0) {
      *length = n + 2;
      return &t;
    }
  return nullptr;
}

void pad_control_label(dvh_prompt_token_t *t, const dvh_prompt_style_t *s, uint32_t control) {
  t->pad = 1;
  t->control = control;
  set_label(t, dvh_pad_control_name(s->glyph_family, (int32_t)control));
}

// Key 0 means that no key is assigned; the token keeps key 0 and reads "Unbound".
void key_label(dvh_prompt_token_t *t, uint32_t key) {
  char buffer[DVH_PROMPT_LABEL_MAX];
  t->key = key;
  set_label(t, key ? dvh_key_label(key, buffer, sizeof buffer) : "Unbound");
}

// Fills one token for the style's device. All fields are cleared first, so each branch sets only
// what differs; control starts as the none value because 0 is a valid pad control.
void resolve(const Token &tk, const dvh_prompt_style_t *s, dvh_prompt_token_t *t) {
  memset(t, 0, sizeof *t);
  t->kind = tk.kind;
  t->control = DVH_PAD_CONTROL_NONE;
  const bool pad = s->pad_in_use != 0;
  char buffer[DVH_PROMPT_LABEL_MAX];
  switch (tk.kind) {
    case DVH_PROMPT_COMMAND:
      if (!pad) {
        key_label(t, dvh_keymap_key_for(s->pairs, s->pair_count, tk.value));
      } else if (tk.action >= 0) {
        // Set before the binding is examined, so an unbound command still counts as a gamepad
        // token.
        t->pad = 1;
        // Without settings the none value is used, which lies outside 0 to 16 and therefore ends
        // as "Unbound" like any other value out of range.
        const int32_t control = s->settings ? s->settings->bindings[tk.action] : DVH_PAD_CONTROL_NONE;
        if (control >= 0 && control <= 16)
          pad_control_label(t, s, (uint32_t)control);
        else
          set_label(t, "Unbound");
      } else {
        // Movement commands and REPLAY have no action row of their own here. The helper gives
        // movement the left stick with a direction and a push, and searches the bindings for the
        // rest.
        dvh_prompt_t p;
        t->pad = 1;
        if (dvh_prompt_for_command(tk.value, 1, s->settings, s->pairs, s->pair_count, &p)) {
          pad_control_label(t, s, p.control);
          t->direction = p.direction;
          t->push = p.push;
        } else {
          set_label(t, "Unbound");
        }
      }
      return;
    case DVH_PROMPT_LOOK:
      if (pad) {
        pad_control_label(t, s, DVH_PAD_RIGHT_STICK);
      } else {
        t->mouse = 1;
        set_label(t, "Mouse movement");
      }
      return;
    case DVH_PROMPT_MOVE: {
      if (pad) {
        pad_control_label(t, s, DVH_PAD_LEFT_STICK);
        return;
      }
      // The four movement keys joined; single characters run together ("WASD").
      static const uint32_t k_bits[4] = {0x1000000, 0x8000000, 0x2000000, 0x10000000};
      // The bits are run, left, walk, right, which gives "WASD" when those keys are W, A, S and D.
      // A blank goes before a label only when it is longer than one character and not the first.
      // Commands without a key are skipped.
      char joined[64] = "";
      size_t used = 0;
      int shown = 0;
      for (uint32_t bit : k_bits) {
        const uint32_t key = dvh_keymap_key_for(s->pairs, s->pair_count, bit);
        if (!key) continue;
        const char *label = dvh_key_label(key, buffer, sizeof buffer);
        const int n = snprintf(joined + used, sizeof joined - used, "%s%s",
                               shown > 0 && strlen(label) > 1 ? " " : "", label);
        // snprintf returns the length it wanted, not what it wrote, so the step is capped at the
        // room left. With used = 60 and n = 10, only 3 characters fit and used becomes 63; without
        // the cap, sizeof joined - used would wrap round to a huge size.
        if (n > 0) used += (size_t)n < sizeof joined - used ? (size_t)n : sizeof joined - used - 1;
        ++shown;
      }
      // The joined text may be longer than a label and is then cut to 23 characters.
      set_label(t, shown ? joined : "Unbound");
      return;
    }
    case DVH_PROMPT_PAUSE:
      if (pad)
        pad_control_label(t, s, 6);
      else
        key_label(t, 0x1B);
      return;
    case DVH_PROMPT_CONTROLS:
      if (pad)
        pad_control_label(t, s, 4);
      else
        key_label(t, 0x71);
      return;
    case DVH_PROMPT_HINT:
    case DVH_PROMPT_OBJECTIVES:
    case DVH_PROMPT_SHOW_OBJECTIVE: {
      // Relies on the three kinds being consecutive in the enum (5, 6, 7):
      // DVH_PROMPT_SHOW_OBJECTIVE gives index 2, so control 12 or key 0x73. Reordering the enum
      // would mix up both tables.
      const uint32_t index = tk.kind - DVH_PROMPT_HINT;
      static const uint32_t k_controls[3] = {13, 14, 12};
      static const uint32_t k_keys[3] = {0x70, 0x72, 0x73};
      if (!pad) {
        key_label(t, k_keys[index]);
      } else if (dvh_pad_control_free(s->settings, (int32_t)k_controls[index])) {
        // These controls are fixed, not bound by the player, so they are shown only while
        // dvh_pad_control_free reports them as free under the current settings; otherwise the
        // token reads "Unbound".
        pad_control_label(t, s, k_controls[index]);
      } else {
        t->pad = 1;
        set_label(t, "Unbound");
      }
      return;
    }
    case DVH_PROMPT_KEY:
      key_label(t, tk.value);
      return;
    case DVH_PROMPT_PAD_CONTROL:
      pad_control_label(t, s, tk.value);
      return;
    default:
      return;
  }
}

// Output state of one rendering. Text and tokens grow together: the n-th token byte written
// belongs to tokens[n]. A failed write sets overflow and returns false, and callers stop at once.
struct Render {
  char *out;
  size_t size, used;
  dvh_prompt_token_t *tokens;
  int32_t capacity, count;
  const dvh_prompt_style_t *style;
  bool overflow;

  bool put(char c) {
    // Keeps one byte for the NUL, so a buffer of 8 takes 7 characters. The text is terminated
    // again after each character.
    if (used + 1 >= size) return overflow = true, false;
    out[used++] = c;
    out[used] = '\0';
    return true;
  }
  bool token(const Token &t) {
    // Room is checked in both buffers before either changes, so a token is never recorded without
    // its byte in the text. The put below cannot fail for that reason.
    if (count >= capacity || used + 1 >= size) return overflow = true, false;
    resolve(t, style, &tokens[count++]);
    return put((char)DVH_PROMPT_TOKEN_BYTE);
  }
  // Copies a template, turning each known token into a token.
  bool insert(const char *text) {
    // Phrase rules are not applied to inserted text, so a replacement is not rewritten a second
    // time. An unknown name in brackets is copied as plain characters.
    for (const char *p = text; *p;) {
      size_t n = 0;
      if (const Token *t = token_at(p, &n)) {
        if (!token(*t)) return false;
        p += n;
      } else {
        if (!put(*p++)) return false;
      }
    }
    return true;
  }
};

}  // namespace

extern "C" {

const dvh_game_control_t dvh_game_controls[DVH_GAME_CONTROLS] = {{0x2000000, "Walk Forward"},
                                                                 {0x1000000, "Run Forward"},
                                                                 {0x4000000, "Walk Backwards"},
                                                                 {0x8000000, "Sidestep Left"},
                                                                 {0x10000000, "Sidestep Right"},
                                                                 {0x1, "Jump"},
                                                                 {0x2, "Crouch"},
                                                                 {0x20, "Use/Fire"},
                                                                 {0x10, "Rotate Wrist"},
                                                                 {0x40, "Move Hand"},
                                                                 {0x80, "Grab/Drop"},
                                                                 {0x100, "Stow/Retrieve"},
                                                                 {0x200, "Replay voice over"},
                                                                 {0x400, "Throw"},
                                                                 {0x8, "Rotate Arm"}};

// Resets *out before anything can fail, so a 0 result leaves no key and no control from an earlier
// call. On a gamepad, movement is answered first and does not need settings; the other commands
// do.
int32_t dvh_prompt_for_command(uint32_t command, int32_t pad, const dvh_gamepad_settings_t *settings,
                               const dvh_keymap_pair_t *pairs, int32_t count, dvh_prompt_t *out) {
  if (!out) return 0;
  *out = {pad ? 1u : 0u, 0, DVH_PAD_CONTROL_NONE, 0, 0};
  if (!pad) {
    out->key = dvh_keymap_key_for(pairs, count, command);
    return out->key ? 1 : 0;
  }
  struct Move {
    uint32_t bit, direction, push;
  } static const k_moves[5] = {
      {0x1000000, 1, 2}, {0x2000000, 1, 1}, {0x4000000, 2, 2}, {0x8000000, 3, 2}, {0x10000000, 4, 2}};
  // Running and walking share the stick and direction 1 and differ in push: 0x1000000 gives push
  // 2, 0x2000000 gives push 1.
  for (const Move &m : k_moves)
    if (m.bit == command) {
      out->control = DVH_PAD_LEFT_STICK;
      out->direction = m.direction;
      out->push = m.push;
      return 1;
    }
  if (!settings) return 0;
  int32_t control = -1;
  if (command == 0x2) {
    // Crouch has two bindings. The hold one (row 1) is preferred, and the on/off one (row 2) is
    // used when the first is out of range.
    control = settings->bindings[1];
    if (control < 0 || control > 16) control = settings->bindings[2];
  } else {
    // Rows 1 and 2 are left out as they were dealt with above. The loop does not stop at a match,
    // so the last row with this command decides.
    for (int32_t a = 0; a < DVH_PAD_ACTION_COUNT; ++a)
      if (a != 1 && a != 2 && dvh_pad_actions[a].command == command) control = settings->bindings[a];
  }
  if (control < 0 || control > 16) return 0;
  out->control = (uint32_t)control;
  return 1;
}

int32_t dvh_prompt_resolve(const char *name, size_t length, const dvh_prompt_style_t *style,
                           dvh_prompt_token_t *out) {
  // The name need not end with a NUL, since length bounds the comparison: "JUMP>" with length 4 is
  // the token JUMP. For an unknown name *out is left untouched.
  if (!name || !style || !out) return 0;
  for (const Token &t : k_tokens)
    if (strlen(t.name) == length && memcmp(t.name, name, length) == 0) {
      resolve(t, style, out);
      return 1;
    }
  return 0;
}

const dvh_card_t *dvh_prompt_card(int32_t pad) {
  return pad ? &k_gamepad_card : &k_keyboard_card;
}

// One card serves both devices, as its token is resolved later for the style in use.
const dvh_card_t *dvh_prompt_hint_card(int32_t) {
  return &k_hint_card;
}

const char *dvh_prompt_controls_card(int32_t pad) {
  // Each device's text is built on its first request and the same pointer is returned from then
  // on; the storage is static, so callers must not free it. The keyboard text begins "Controls",
  // CR, "<RUN> Run", CR, "<WALK> Walk".
  static char cached[2][1024];
  static bool built[2];
  const int mode = pad ? 1 : 0;
  if (built[mode]) return cached[mode];
  const dvh_card_t *card = dvh_prompt_card(pad);
  char *out = cached[mode];
  size_t used = (size_t)snprintf(out, sizeof cached[mode], "%s", card->title);
  for (int32_t i = 0; i < card->row_count && used < sizeof cached[mode] - 1; ++i) {
    const int n =
        snprintf(out + used, sizeof cached[mode] - used, "\r%s %s", card->rows[i].keys, card->rows[i].label);
    if (n < 0) break;
    used += (size_t)n;  // a row cut by the end leaves the rest out
  }
  built[mode] = true;
  return out;
}

const char *dvh_prompt_controls_hint(void) {
  return k_hint_text;
}

// Compares the whole text, so a marker inside a longer text gives 0. It has to be given the text
// before rendering, because rendering replaces "<CONTROLS>" by a token byte.
int32_t dvh_prompt_panel_kind(const char *text) {
  if (!text) return 0;
  if (strcmp(text, k_card_marker) == 0) return 1;
  if (strcmp(text, k_hint_text) == 0) return 2;
  return 0;
}

// Does not depend on the device, so 1 is no promise that rendering yields tokens: "press F1"
// matches a rule, but its keyboard replacement is null, and rendering it for a keyboard returns
// -1.
int32_t dvh_prompt_text_has_prompts(const char *text) {
  if (!text) return 0;
  if (strstr(text, k_card_marker)) return 1;
  for (const char *p = text; *p; ++p) {
    size_t n = 0;
    if (token_at(p, &n)) return 1;
  }
  for (const Rule &r : k_rules)
    if (strstr(text, r.phrase)) return 1;
  return 0;
}

int32_t dvh_prompt_text_render(const char *text, const dvh_prompt_style_t *style, char *out, size_t size,
                               dvh_prompt_token_t *tokens, int32_t capacity) {
  if (!text || !*text || !style || !out || size == 0) return -1;
  out[0] = '\0';
  // A null token array gets capacity 0, so the first token fails and the call returns -1.
  Render r{out, size, 0, tokens, tokens ? capacity : 0, 0, style, false};
  const bool pad = style->pad_in_use != 0;
  for (const char *p = text; *p;) {
    if (strncmp(p, k_card_marker, sizeof k_card_marker - 1) == 0) {
      // The card goes through insert, so its tokens are resolved for this style like those written
      // in the text itself.
      if (!r.insert(dvh_prompt_controls_card(pad))) return -1;
      p += sizeof k_card_marker - 1;
      continue;
    }
    size_t n = 0;
    if (const Token *t = token_at(p, &n)) {
      if (!r.token(*t)) return -1;
      p += n;
      continue;
    }
    const Rule *rule = nullptr;
    for (const Rule &candidate : k_rules)
      if (strncmp(p, candidate.phrase, strlen(candidate.phrase)) == 0) {
        rule = &candidate;
        break;
      }
    if (rule) {
      // Choosing the phrase itself still moves past all of it, so shorter phrases within it are
      // not matched afterwards.
      const char *replacement = pad ? rule->gamepad : rule->keyboard;
      if (!r.insert(replacement ? replacement : rule->phrase)) return -1;  // a kept phrase is copied
      p += strlen(rule->phrase);
      continue;
    }
    if (!r.put(*p++)) return -1;
  }
  // A text without any token is reported as -1 although it was copied in full, so the result is
  // never 0.
  if (r.overflow || r.count == 0) return -1;
  return r.count;
}

// Renders into local buffers first, then writes the labels in place of the token bytes. A result
// too long for out empties it, so no half text is left behind.
int32_t dvh_prompt_text_plain(const char *text, const dvh_prompt_style_t *style, char *out, size_t size) {
  char rendered[1024];
  // The keyboard card alone uses 31 of these entries and the gamepad card 25. Text with more than
  // 32 tokens makes the call return -1.
  dvh_prompt_token_t tokens[32];
  const int32_t count = dvh_prompt_text_render(text, style, rendered, sizeof rendered, tokens, 32);
  if (count < 0 || !out || size == 0) return -1;
  size_t used = 0;
  int32_t next = 0;
  for (const char *p = rendered; *p; ++p) {
    int n;
    // The next < count test keeps the index inside the resolved tokens.
    if ((uint8_t)*p == DVH_PROMPT_TOKEN_BYTE && next < count)
      n = snprintf(out + used, size - used, "[%s]", tokens[next++].label);
    else
      n = snprintf(out + used, size - used, "%c", *p);
    // n equal to the room left is also a failure, since the NUL would not fit.
    if (n < 0 || (size_t)n >= size - used) {
      out[0] = '\0';
      return -1;
    }
    used += (size_t)n;
  }
  return count;
}

// Fills up to capacity rows. Each text is the row's keys with the labels put in without brackets;
// description points into the constant table and needs no freeing.
int32_t dvh_controls_guide(const dvh_prompt_style_t *style, dvh_guide_row_t *rows, int32_t capacity) {
  if (!style || !rows || capacity <= 0) return 0;
  const bool pad = style->pad_in_use != 0;
  const dvh_card_row_t *table = pad ? k_guide_pad : k_guide_keyboard;
  // Must equal the sizes of k_guide_pad and k_guide_keyboard; a row added there is not shown until
  // its number here grows too.
  const int32_t total = pad ? 15 : 20;
  const int32_t count = capacity < total ? capacity : total;
  for (int32_t i = 0; i < count; ++i) {
    dvh_guide_row_t &row = rows[i];
    row.description = table[i].label;
    size_t used = 0;
    row.text[0] = '\0';
    for (const char *p = table[i].keys; *p && used < DVH_GUIDE_TEXT_MAX - 1;) {
      size_t n = 0;
      if (const Token *t = token_at(p, &n)) {
        dvh_prompt_token_t resolved;
        resolve(*t, style, &resolved);
        const size_t len = strlen(resolved.label);
        // The label is not cut: the row keeps what came before it, and the next row is started. At
        // used = 50 a label of 13 characters still fits (63), one of 14 does not.
        if (used + len > DVH_GUIDE_TEXT_MAX - 1) break;  // a label that would pass the end ends the text
        memcpy(row.text + used, resolved.label, len);
        used += len;
        row.text[used] = '\0';
        p += n;
      } else {
        row.text[used++] = *p++;
        row.text[used] = '\0';
      }
    }
  }
  return count;
}

// The range need not end with a NUL. "a", CR, LF, "b" gives "a" and then "b". An empty line gives
// an empty string, not null, and a final LF adds no extra empty line because the cursor then
// equals end.
char *next_line(const char **cursor, const char *end) {
  if (!cursor || !*cursor || !end || *cursor >= end) return nullptr;
  const char *start = *cursor;
  const char *lf = static_cast<const char *>(memchr(start, '\n', (size_t)(end - start)));
  const char *stop = lf ? lf : end;
  *cursor = lf ? lf + 1 : end;
  size_t n = (size_t)(stop - start);
  // Drops a single CR, also on a last line without LF. The n > 0 test keeps an empty line from
  // reading the byte before its start.
  if (n > 0 && start[n - 1] == '\r') --n;
  char *line = static_cast<char *>(malloc(n + 1));
  if (!line) return nullptr;
  memcpy(line, start, n);
  line[n] = '\0';
  return line;
}

}  // extern "C"
