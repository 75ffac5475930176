// The running game in the session language. At the feature start l10n_init loads the language's
// game text (the edition's own release strings file or the built-in "strings" table, then the
// "strings.port" table), its subtitles and its interface text, and chooses the display code page;
// from then on the game's string lookups are answered in that language. Only the game's main
// thread calls in; nothing is locked.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_game_version.h"

#ifdef __cplusplus
extern "C" {
#endif

// Loads everything for the session (replacing any earlier state) and logs on "l10n". cache is the
// host folder for translated copies, guest_root the game's drive ("C:"), edition_dir the running
// edition's host folder (the guest root when null), language the session language setting.
void l10n_init(const char *cache, const char *guest_root, const char *edition_dir, const char *language,
               const dvh_game_version_t *edition);
// Where the game's own English strings are read for the format comparison (guest_load_string
// in the running game; null: none, every English string is empty).
typedef int (*l10n_english_fn)(uint32_t id, char *out, size_t size);
void l10n_set_english_source(l10n_english_fn source);
// How a guest path becomes a host path (guest_host_path in the running game); null: none, no
// menu file is translated.
typedef int (*l10n_host_path_fn)(const char *windows_path, char *out, size_t size);
void l10n_set_host_path_source(l10n_host_path_fn source);
// Where a custom level's hint texts come from (level_actions_hint in the running game): 1 with the
// level's text for a string id, 0 when it has none. Null: no level hints.
typedef int (*l10n_hint_fn)(uint32_t id, char *out, size_t size);
void l10n_set_hint_source(l10n_hint_fn source);
// The user folder in guest form ("D:\"); null for none.
void l10n_set_user_folder(const char *guest_path);
// Fills the game's buffer with the translated string: its length, or -1 when the game's own
// string is to be used.
int32_t l10n_load_string(uint32_t id, char *buffer, int32_t size);
// The translated text in the display code page (UTF-8 form); null when there is none or its
// printf conversions differ from the English string.
const char *l10n_text(uint32_t id);
const char *l10n_text_utf8(uint32_t id);
// The session's language code ("en" when the setting names no known language).
const char *l10n_language(void);
// 1 when the session language is the running edition's own.
uint32_t l10n_release_language(void);
// 1 while a translation is loaded (the code page is not 0).
int l10n_active(void);

typedef struct l10n_counts_t {
  uint32_t codepage;
  uint32_t strings;        // game text entries
  uint32_t port_strings;   // of them, added by the port table
  uint32_t captions;       // caption entries from the release subtitles table
  uint32_t port_captions;  // caption entries added by the port subtitles table
  uint32_t interface_entries;
} l10n_counts_t;
l10n_counts_t l10n_counts(void);

// The translated caption block of a sample of a pack ("stream", ...); null when none. size gets
// the block's size.
const void *l10n_caption(const char *pack, uint32_t sample_id, uint32_t *size);

// 1 once the session's scan of the game's packs for English captions has run.
int l10n_caption_scan_done(void);
// The translated block of an English caption block of the game's packs (length bytes, from its
// size field to the end of its last line) once the scan of the packs has run; null otherwise.
const void *l10n_caption_for(const void *english, uint32_t length, uint32_t *size);

// ---- Menu files ----
// 1 with the host path of a translated copy of the game's menu file, 0 when the game's own file
// is to be opened.
int l10n_menu_file(const char *game_path, char *host_path, size_t size);
// The translated label of a menu control name (l10n_text of its id); null for other names.
const char *l10n_label(const char *control_name);
// The label id of a menu control name, 0 for any other name.
uint32_t dvh_ddf_text_id(const char *name);
// A translated copy of a menu file (malloc'd, zero-terminated; out_size without the terminator):
// the number of labels replaced, -1 on memory shortage.
typedef const char *(*dvh_ddf_lookup_fn)(void *context, uint32_t id);
int32_t dvh_ddf_translate(const void *bytes, size_t size, dvh_ddf_lookup_fn lookup, void *context, char **out,
                          size_t *out_size);
// 1 when the game path is one of the game's menu files, with the guest path of the game's own
// file and its bare name; 0 otherwise.
int dvh_menu_ddf_source(const char *guest_root, const char *user_folder, const char *game_path, char *source,
                        size_t source_size, char *name, size_t name_size);

#ifdef __cplusplus
}
#endif
