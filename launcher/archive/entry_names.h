// Text helpers that turn the entry names of the archive formats into UTF-8
// with "/" as the separator. Stateless; also used for readme and ini texts.
#pragma once

#include <cstddef>
#include <string>

namespace dvh {

// True when the bytes are well-formed UTF-8 judged by lead byte and
// continuation bytes only (overlong forms and surrogates are not refused).
bool IsUtf8(const std::string &bytes);

// `count` UTF-16 code units as UTF-8; unpaired surrogates become U+FFFD.
// Does not stop at a zero unit.
std::string FromUtf16(const unsigned short *units, std::size_t count);

// Windows-1252 bytes as UTF-8; the five unassigned bytes become U+FFFD.
std::string FromWindows1252(const std::string &bytes);

// The text with every backslash replaced by a forward slash.
std::string ForwardSlashes(std::string text);

}  // namespace dvh
