// What the My reports list shows for one sent report.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "report_history.h"

namespace dvh {

// The state of a report's test question.
enum class PlayerTest { None, Asked, ConfirmedFixed, StillHappening };

PlayerTest PlayerTestOf(const TrackedReport &report);
// "Fixed in version 1.2", or the status's text, translated; an unknown word as it is.
std::string ReportStatusLine(const TrackedReport &report);
// At most the first 60 characters on one line, "..." after a longer text.
std::string ReportPreview(const std::string &text);
// The text without leading and trailing spaces, tabs, line feeds and carriage returns.
std::string_view TrimBlanks(std::string_view text);
// The bytes the first `count` characters of a UTF-8 text take (never more than its length).
std::size_t BytesOfCharacters(std::string_view text, std::size_t count);

}  // namespace dvh
