// UTF-8 encoding of one code point, shared by the readers of names and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dvh::text {

// Appends the UTF-8 form of a code point (one to four bytes; the caller passes valid values).
void AppendUtf8(std::string &out, std::uint32_t cp);

// The length (1 to 4) of the well-formed UTF-8 sequence that begins at `position`, or 0 when
// none does: a cut-off sequence, a stray continuation byte, C0, C1 and F5 to FF, an overlong
// form, an encoded surrogate or a value above U+10FFFF. Writers of JSON and records use it to
// pass valid text through and replace each bad byte.
std::size_t Utf8Size(std::string_view text, std::size_t position);

// How far a well-formed UTF-8 sequence goes at `position`: `length` gets the length its lead byte
// gives (1 to 4; 0 for a byte no well-formed sequence begins with, or past the text's end), and
// the answer is how many of its bytes, the lead first, are what a well-formed sequence needs
// there (the text's end or the first wrong byte ends the count). Utf8Size is the whole of it.
std::size_t Utf8Prefix(std::string_view text, std::size_t position, std::size_t &length);

}  // namespace dvh::text
