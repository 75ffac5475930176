// The tutorial level's texts: the English text of each of its TEXT actions and the interface-text
// key its translation is kept under ("Tutorial::" and the text with the named keys and buttons as
// control tokens such as <LOOK>, which the interface text keeps untranslated).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DVH_TUTORIAL_ROWS = 29 };

// The key of a tutorial text (runs of blanks and line breaks count as one space, none at either
// end); null when the text is not one of the known tutorial texts.
const char *dvh_tutorial_key(const char *text);
// Row i's English text and key, in the order the tutorial shows them; null above 28 and for a
// row whose text is not known here (see dvh_tutorial.cpp).
const char *dvh_tutorial_english(uint32_t i);
const char *dvh_tutorial_key_at(uint32_t i);

#ifdef __cplusplus
}
#endif
