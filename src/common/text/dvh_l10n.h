// Languages and text encodings: the seven languages of the game and the host interface, a strict
// UTF-8 validator, conversions between the game's code pages (Windows-1251 and -1252) and UTF-8
// with a fixed fallback for characters a code page lacks, and the process-wide display code page
// in which the game's text is drawn.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_l10n_language_t {
  const char *code;  // "en", "pt-BR", ...
  const char *name;  // its English name
  uint32_t codepage;
} dvh_l10n_language_t;

enum { DVH_L10N_LANGUAGE_COUNT = 7 };
extern const dvh_l10n_language_t dvh_l10n_languages[DVH_L10N_LANGUAGE_COUNT];

// The row whose code is exactly code (letter case matters); null otherwise.
const dvh_l10n_language_t *dvh_l10n_language(const char *code);

// One translation credit. The people's names are product settings: empty where this build
// knows none (a row without a translator is not shown; an empty conversion credit is left out).
typedef struct dvh_l10n_credit_t {
  const char *code;        // the language
  const char *what;        // "game text", "subtitles", ...
  const char *translator;  // a studio or a person
  const char *conversion;  // who converted the game's strings, or ""
  const char *kind;        // "official" or "community"
} dvh_l10n_credit_t;

enum { DVH_L10N_CREDIT_COUNT = 7 };
// pt-BR, fr, de, es, ru, it, en.
extern const dvh_l10n_credit_t dvh_l10n_credits[DVH_L10N_CREDIT_COUNT];
// The row at listing position i (the order choosers show), null beyond the seventh.
const dvh_l10n_language_t *dvh_l10n_language_listed(int i);
// The one language of an older settings file's two: the first known one other than "en".
const char *dvh_l10n_infer_language(const char *game_text, const char *subtitles);

// 1 when the bytes are well-formed UTF-8.
int dvh_utf8_valid(const void *bytes, size_t length);
// Decodes one code point at text[0..length); its byte count (1 to 4), or 0 when invalid.
int dvh_utf8_decode(const uint8_t *text, size_t length, uint32_t *code);
// The code point of a code-page byte (any page but 1251 is 1252); bytes the page leaves
// unassigned give the code point of the same value.
uint32_t dvh_cp_codepoint(uint32_t codepage, uint8_t byte);
// 1 when the page assigns a character to the byte.
int dvh_cp_assigned(uint32_t codepage, uint8_t byte);
// Code-page bytes to UTF-8: the byte count without the terminator, -1 when it does not fit.
int64_t dvh_cp_to_utf8(uint32_t codepage, const void *bytes, size_t length, char *out, size_t size);
// Zero-terminated UTF-8 to the code page with the fallback; -1 for bad UTF-8 or no room.
int64_t dvh_utf8_to_cp(uint32_t codepage, const char *text, char *out, size_t size);
// The byte of a code point in the code page, the fallback when it has none.
uint8_t dvh_cp_from_codepoint(uint32_t codepage, uint32_t code);
// The Windows character-set number: 204 for 1251, 0 otherwise.
int32_t dvh_cp_charset(uint32_t codepage);

// The display code page: 0 while no translation is active, else 1252 or 1251.
void dvh_l10n_set_display_codepage(uint32_t codepage);
uint32_t dvh_l10n_display_codepage(void);
// fallback while the display code page is 0, 204 for 1251, else 0.
int32_t dvh_l10n_display_charset(int32_t fallback);

// The process-wide game-text lookup (null removes it) and its use: the lookup's text for the
// id, else english.
typedef const char *(*dvh_l10n_lookup_fn)(uint32_t id);
void dvh_l10n_set_lookup(dvh_l10n_lookup_fn lookup);
const char *dvh_l10n_text_or(uint32_t id, const char *english);
// 1 for the string ids whose game text is never translated (the game's own text stays).
int dvh_l10n_id_fixed(uint32_t id);

#ifdef __cplusplus
}
#endif
