/*
 * Formats a log's role, date and size, and lays out a report's fields as readable text. The short
 * labels are returned untranslated, while IncidentPreviewText passes its own labels through Tr and
 * uses LogSizeText for the crash dump. Nothing is kept between calls.
 */
#include "report_page_texts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "launcher_text.h"

namespace dvh {

const char *LogRoleText(LogRole role) {
  switch (role) {
    case LogRole::CurrentLauncher:
      return "Current launcher session";
    case LogRole::CurrentSession:
      return "Current session \xC2\xB7 Launcher + gameplay";
    case LogRole::LastGameplay:
      return "Last gameplay";
    case LogRole::GameplaySession:
      return "Gameplay session";
    case LogRole::LauncherOnly:
      return "Launcher only";
    default:
      return nullptr;
  }
}

const char *PreviewButtonText(bool open) {
  return open ? "Close preview" : "Open preview";
}

std::string LogDateText(std::int64_t seconds, bool portuguese) {
  static constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm fields{};
  const std::time_t t = static_cast<std::time_t>(seconds);
  // A time that cannot be converted leaves zeroed fields, which print as "Jan 0, 1900 00:00"
  // instead of garbage.
  if (!localtime_r(&t, &fields)) fields = std::tm{};
  char text[64];
  if (portuguese)
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", fields.tm_mday, fields.tm_mon + 1,
                  fields.tm_year + 1900, fields.tm_hour, fields.tm_min);
  else
    std::snprintf(text, sizeof text, "%s %d, %04d %02d:%02d", kMonths[std::clamp(fields.tm_mon, 0, 11)],
                  fields.tm_mday, fields.tm_year + 1900, fields.tm_hour, fields.tm_min);
  return text;
}

std::string LogSizeText(std::uint64_t bytes) {
  char text[48];
  // Adding 512 before dividing rounds to the nearest kilobyte: 1536 bytes give 2 KB, and 100 bytes
  // give 0, which is raised to 1. A byte short of 1 MiB shows as "1024 KB".
  if (bytes >= 1048576)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(text, sizeof text, "%llu KB",
                  static_cast<unsigned long long>(std::max<std::uint64_t>(1, (bytes + 512) / 1024)));
  return text;
}

std::string IncidentPreviewText(const IncidentPackage &package) {
  std::string out;
  for (const IncidentField &f : package.fields) {
    const std::string label = Tr(std::string(f.label));
    // These two values may run over several lines, so each gets a block under its label. The other
    // fields take one line, where an empty value shows as "-".
    if (f.key == "description" || f.key == "log_text") {
      if (!out.empty()) out += '\n';
      out += label + ":\n" + f.value + '\n';
      if (f.key == "description") out += '\n';
    } else {
      out += label + ": " + (f.value.empty() ? std::string("-") : f.value) + '\n';
    }
  }
  if (package.crash_dump)
    out += "\n" + Tr(std::string("Crash report")) + ": " + package.crash_dump->name + " (" +
           LogSizeText(package.crash_dump->size) + ", " + Tr(std::string("sent as a file, not shown here")) +
           ")\n";
  return out;
}

}  // namespace dvh
