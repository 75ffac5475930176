// Control prompts: texts that name game controls through tokens ("<JUMP>", "<HAND> + <LOOK>")
// resolved for the device the player uses into the key or pad control that performs each
// command; the game's own English hint phrases rewritten into token texts; the keyboard and
// gamepad controls cards, the hint card and the launcher's controls guide. Constant tables
// and functions without state, except the two cached card texts of dvh_prompt_controls_card.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_bindings.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  DVH_PROMPT_LABEL_MAX = 24,     // a token's label: 23 characters and a NUL
  DVH_PROMPT_TOKEN_BYTE = 0x7F,  // a token's place in a rendered text
  DVH_CARD_ROWS_MAX = 24,
  DVH_GUIDE_TEXT_MAX = 64,
};

// Token kinds.
typedef enum dvh_prompt_kind_t {
  DVH_PROMPT_COMMAND = 0,
  DVH_PROMPT_LOOK = 1,
  DVH_PROMPT_MOVE = 2,
  DVH_PROMPT_PAUSE = 3,
  DVH_PROMPT_CONTROLS = 4,
  DVH_PROMPT_HINT = 5,
  DVH_PROMPT_OBJECTIVES = 6,
  DVH_PROMPT_SHOW_OBJECTIVE = 7,
  DVH_PROMPT_KEY = 8,
  DVH_PROMPT_PAD_CONTROL = 9,
} dvh_prompt_kind_t;

// How one game command is shown.
typedef struct dvh_prompt_t {
  uint32_t pad;        // 1 a pad control, 0 a key
  uint32_t key;        // Windows virtual key, 0 none
  uint32_t control;    // pad control 0..18, 255 none
  uint32_t direction;  // sticks: 1 up, 2 down, 3 left, 4 right; else 0
  uint32_t push;       // sticks: 1 gently, 2 all the way; else 0
} dvh_prompt_t;

// The device prompts are for.
typedef struct dvh_prompt_style_t {
  int32_t pad_in_use;
  int32_t glyph_family;                    // dvh_pad_family_t
  const dvh_gamepad_settings_t *settings;  // may be null
  const dvh_keymap_pair_t *pairs;          // may be null
  int32_t pair_count;
} dvh_prompt_style_t;

// One resolved token.
typedef struct dvh_prompt_token_t {
  uint32_t kind, pad, key, control, direction, push;
  uint32_t mouse;  // 1 for the mouse's movement
  char label[DVH_PROMPT_LABEL_MAX];
} dvh_prompt_token_t;

typedef struct dvh_card_row_t {
  const char *keys;   // with tokens
  const char *label;  // English; translated when drawn
} dvh_card_row_t;

typedef struct dvh_card_t {
  const char *title;
  const dvh_card_row_t *rows;
  int32_t row_count;
  int32_t split;  // rows of the first column in two columns
} dvh_card_t;

typedef struct dvh_guide_row_t {
  char text[DVH_GUIDE_TEXT_MAX];
  const char *description;
} dvh_guide_row_t;

// The 15 game commands in the order of the game's controls window (its ids 1030 to 1044).
typedef struct dvh_game_control_t {
  uint32_t command;  // the command bit
  const char *name;
} dvh_game_control_t;
enum { DVH_GAME_CONTROLS = 15 };
extern const dvh_game_control_t dvh_game_controls[DVH_GAME_CONTROLS];

// 1 when the command has a key (keyboard) or a pad control (pad) to show.
int32_t dvh_prompt_for_command(uint32_t command, int32_t pad, const dvh_gamepad_settings_t *settings,
                               const dvh_keymap_pair_t *pairs, int32_t count, dvh_prompt_t *out);
// Resolves the token named `name` (without its angle brackets) for a style; 1 when it is a
// known token.
int32_t dvh_prompt_resolve(const char *name, size_t length, const dvh_prompt_style_t *style,
                           dvh_prompt_token_t *out);
const dvh_card_t *dvh_prompt_card(int32_t pad);
const dvh_card_t *dvh_prompt_hint_card(int32_t pad);
// The card as one text: the title, then per row a CR, the keys, a blank and the label.
const char *dvh_prompt_controls_card(int32_t pad);
const char *dvh_prompt_controls_hint(void);
// 1 for exactly "<CARD>", 2 for exactly "<CONTROLS> View Controls", else 0.
int32_t dvh_prompt_panel_kind(const char *text);
// 1 when the text holds "<CARD>", a known token or a rewrite phrase.
int32_t dvh_prompt_text_has_prompts(const char *text);
// Renders a prompt text: each token becomes one 0x7F byte in out and one entry of tokens, in
// order. The number of tokens (at least 1), or -1 (nothing to render, no room, no token).
int32_t dvh_prompt_text_render(const char *text, const dvh_prompt_style_t *style, char *out, size_t size,
                               dvh_prompt_token_t *tokens, int32_t capacity);
// The same with each token written as "[label]"; the number of tokens, or -1.
int32_t dvh_prompt_text_plain(const char *text, const dvh_prompt_style_t *style, char *out, size_t size);
// The launcher's controls guide for the style's device; the number of rows filled.
int32_t dvh_controls_guide(const dvh_prompt_style_t *style, dvh_guide_row_t *rows, int32_t capacity);
// The next line from *cursor up to end (LF, a CR before it dropped) as a new allocation the
// caller frees; null at the end or when memory runs out.
char *next_line(const char **cursor, const char *end);

#ifdef __cplusplus
}
#endif
