// UTF-8 encoding of one code point, shared by the readers of names and texts.
#pragma once

#include <cstdint>
#include <string>

namespace zel::update {

// Appends the UTF-8 form of a code point (one to four bytes; the caller passes valid values).
void AppendUtf8(std::string &out, std::uint32_t cp);

}  // namespace zel::update
