// Removes private data from a game log or a description before it leaves the machine in a
// problem report.
#pragma once

#include <string>
#include <string_view>

#include "private_facts.h"

namespace dvh {

// The text with level-package quotes, chat lines, the facts' folders and names, profile,
// network and local paths, secrets, tokens, e-mail addresses, account ids, room codes and
// network addresses replaced by placeholders, invalid UTF-8 as "?" and control characters
// other than tab and line feed dropped. Works on bytes, line by line; never fails.
std::string ScrubText(std::string_view text, const PrivateFacts &facts);

}  // namespace dvh
