// What one problem report sends: the description, facts about the program and the game, the
// chosen log's end with private data removed, and optionally the crash dump beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_logs.h"
#include "private_facts.h"

namespace dvh {

// The launcher's facts about itself and the game, in the order the reports send them.
struct ReportFacts {
  std::string launcher_version;  // "launcher_version"
  std::string game_build;        // the edition's label or "Not installed": "game_build"
  std::string game_version;      // the edition's build number, or empty: "game_version"
  std::string operating_system;  // "operating_system"
};

struct IncidentField {
  std::string_view key;    // the JSON key
  std::string_view label;  // shown in the preview
  std::string value;
};

struct IncidentPackage {
  std::vector<IncidentField> fields;     // always the eight fields, in their order
  std::optional<CrashDump> crash_dump;   // attached, and checked when the package was made
  bool crash_dump_wanted = false;        // the player's choice, whether or not a dump came

  // The value of the first field named `key`, or an empty text.
  const std::string &Value(std::string_view key) const;
};

// The eight fields with empty values, no crash dump.
IncidentPackage EmptyIncidentPackage();

enum class DraftCheck : std::int32_t { Ready = 0, TooShort = 1, NoLog = 2 };

// Characters counted as UTF-8 lead bytes (every byte that is no continuation byte).
std::uint64_t CountCharacters(std::string_view text);
DraftCheck CheckDraft(std::string_view text, bool have_log);
// The last `limit` bytes, from the first line start among them when they hold one.
std::string LastBytes(std::string_view text, std::uint64_t limit);
// The package of a report, or nothing when the log cannot be read or is blank, or the
// description is empty.
std::optional<IncidentPackage> BuildIncidentPackage(std::string_view description, const GameLog &log,
                                                    const ReportFacts &facts,
                                                    const PrivateFacts &private_facts, bool attach);

// "Linux: Debian GNU/Linux 12 (bookworm)", from /etc/os-release and the DMI product files.
std::string OperatingSystemText();
std::string FormatLinuxOperatingSystem(std::string_view pretty_name, std::string_view sys_vendor,
                                       std::string_view product_name);
std::string ReadDmiLine(const char *path);

}  // namespace dvh
