// What the painter needs of the game text: the display code page, its conversion to UTF-8
// and the game's texts by id. One place, so that the game-text layer can take it over.
#pragma once

#include <stddef.h>
#include <stdint.h>

// 1251 or 1252: the code page the game's text is drawn in.
int32_t fe_display_codepage(void);
// `length` bytes of code-page text as UTF-8 into out, terminated; the bytes written without the
// terminator, or SIZE_MAX when the result and its terminator do not fit.
size_t fe_cp_to_utf8(int32_t codepage, const char *text, size_t length, char *out, size_t size);
// The game's text of a string id, or `fallback`.
const char *fe_game_text_or(int32_t id, const char *fallback);
