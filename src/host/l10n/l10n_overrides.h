// The two replacements of game functions that show the session language: the function that
// shows a spoken sample's captions (its caption block swapped for the translated one for the
// call) and the level TEXT action (a tutorial text swapped for its translation). Installed once a
// session, right after l10n_init, through the edition's override registry; they run inside the
// game's own calls under the big guest lock.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Address-table slots of the replaced game functions.
enum { L10N_SLOT_CAPTION = 62, L10N_SLOT_TEXT_ACTION = 83 };

// Installs the caption override when caption entries exist and the TEXT-action override when
// game text or interface text exists; a refusal is logged and leaves that text English.
void l10n_install(void);

// The replacements. The caption function takes a guest object as its first stack argument
// (+32: the sample record, whose +4 is its caption block); the TEXT action is a method of the
// action object in ecx (+20: its text, +24: must be 0).
void l10n_caption_override(void);
void l10n_text_action_override(void);

#ifdef __cplusplus
}
#endif
