// Removes private data from a game log or a description before it leaves the machine in a
// problem report.
#pragma once

#include <string>
#include <string_view>

#include "private_facts.h"

namespace dvh {

// The text as it is sent (escape and string sequences and control characters other than tab
// and line feed dropped, invalid UTF-8 as "?", UTF-16 ASCII as its letters) with level-package
// quotes, chat lines, the facts' folders and names, profile, network and local paths, secrets,
// tokens, e-mail addresses, account ids, room codes and network addresses replaced by
// placeholders. Works on bytes, line by line; never fails.
std::string ScrubText(std::string_view text, const PrivateFacts &facts);

}  // namespace dvh
