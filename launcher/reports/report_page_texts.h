// The display texts the Bug Report page and My reports share: a game log's date, size and role,
// the preview button's text, and a report as it is (or was) sent.
#pragma once

#include <cstdint>
#include <string>

#include "game_logs.h"
#include "incident_package.h"

namespace dvh {

// " · ": the separator of the pages' one-line texts.
inline constexpr const char *kDot = " \xC2\xB7 ";

// The English label of a log's role; null for a role without one. The caller translates it.
const char *LogRoleText(LogRole role);
// "Close preview" or "Open preview" (English; the caller translates it).
const char *PreviewButtonText(bool open);
// The local time `seconds` as "Mar 7, 2025 14:05", or "07/03/2025 14:05" in Portuguese.
std::string LogDateText(std::int64_t seconds, bool portuguese);
// "1.5 MB" from 1 MiB up, else whole kilobytes rounded and never below "1 KB".
std::string LogSizeText(std::uint64_t bytes);
// The package field by field in its order, labels translated; the crash dump by name and size.
std::string IncidentPreviewText(const IncidentPackage &package);

}  // namespace dvh
