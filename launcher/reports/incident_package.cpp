/*
 * Puts together what a problem report carries: a filtered description, version facts, the filtered
 * end of a log and, when asked for, a crash dump that passes its check once more. Log and
 * description go through the privacy filter before the cut to their sending size. No package comes
 * back when the log or the description leaves nothing to send. The remaining functions turn system
 * files into a one-line platform text.
 */
#include "incident_package.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>

#include "report_texts.h"
#include "scrub_text.h"

namespace dvh {
namespace {

constexpr std::uint64_t kLogReadBytes = 262144;
constexpr std::uint64_t kLogSendBytes = 65536;
constexpr std::uint64_t kDescriptionCharacters = 500;
constexpr std::uint64_t kMinimumCharacters = 10;

struct FieldName {
  std::string_view key, label;
};

// The order is shared with the values in BuildIncidentPackage, which are matched by position; a
// new entry needs its value at the same place there.
constexpr std::array<FieldName, 8> kFieldNames = {{
    {"description", "Description"},
    {"launcher_version", "Launcher version"},
    {"game_build", "Game build"},
    {"game_version", "Game version"},
    {"operating_system", "Operating system"},
    {"log_file", "Selected log"},
    {"log_clipped", "Log shortened to its end"},
    {"log_text", "Log after privacy filtering"},
}};

}  // namespace

const std::string &IncidentPackage::Value(std::string_view key) const {
  // Static, so a reference can be returned for an unknown key too; the caller cannot tell that
  // from an empty field.
  static const std::string empty;
  for (const IncidentField &f : fields)
    if (f.key == key) return f.value;
  return empty;
}

IncidentPackage EmptyIncidentPackage() {
  IncidentPackage package;
  for (const FieldName &name : kFieldNames) package.fields.push_back({name.key, name.label, ""});
  return package;
}

std::uint64_t CountCharacters(std::string_view text) {
  std::uint64_t count = 0;
  // Skips bytes that continue a UTF-8 character: "é" is C3 A9, and A9 & C0 is 80, so it counts
  // once.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

DraftCheck CheckDraft(std::string_view text, bool have_log) {
  // Length is checked first, so a short draft without a log is reported as TooShort.
  if (CountCharacters(TrimBlanks(text)) < kMinimumCharacters) return DraftCheck::TooShort;
  return have_log ? DraftCheck::Ready : DraftCheck::NoLog;
}

std::string LastBytes(std::string_view text, std::uint64_t limit) {
  if (text.size() <= limit) return std::string(text);
  if (limit == 0) return {};
  // The cut may fall inside a line, so the tail's first line is dropped: "ab\ncdef" with limit 6
  // leaves "b\ncdef" and returns "cdef". Without a feed, or with the first one as the last byte,
  // the tail stays whole.
  const std::string_view tail = text.substr(text.size() - limit);
  const std::size_t feed = tail.find('\n');
  if (feed != std::string_view::npos && feed + 1 < tail.size()) return std::string(tail.substr(feed + 1));
  return std::string(tail);
}

std::optional<IncidentPackage> BuildIncidentPackage(std::string_view description, const GameLog &log,
                                                    const ReportFacts &facts,
                                                    const PrivateFacts &private_facts, bool attach) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(log.path, ec);
  if (ec || size == 0) return std::nullopt;
  // A log of 300000 bytes is read from offset 37856, one of up to 256 KiB from its start.
  const std::uint64_t offset = size > kLogReadBytes ? size - kLogReadBytes : 0;
  std::string text = ReadPart(log.path, offset, size - offset);
  if (text.empty()) return std::nullopt;
  if (offset != 0) {
    // The first line was cut by the read.
    if (const std::size_t feed = text.find('\n'); feed != std::string::npos) text.erase(0, feed + 1);
  }
  // Filtered before the cut to 64 KiB, so the limit applies to the text that is sent and the
  // filter does not meet a line cut by it.
  const std::string scrubbed = ScrubText(text, private_facts);
  std::string kept = LastBytes(scrubbed, kLogSendBytes);
  if (kept.find_first_not_of("\t\n ") == std::string::npos) return std::nullopt;
  // Has to be worked out before kept is moved into the values.
  const bool clipped = offset != 0 || kept.size() < scrubbed.size();

  std::string said = ScrubText(TrimBlanks(description), private_facts);
  if (said.empty()) return std::nullopt;
  said.resize(BytesOfCharacters(said, kDescriptionCharacters));

  const std::string values[8] = {std::move(said),     facts.launcher_version, facts.game_build,
                                 facts.game_version,  facts.operating_system, log.name,
                                 clipped ? "yes" : "no", std::move(kept)};
  IncidentPackage package = EmptyIncidentPackage();
  for (std::size_t i = 0; i < package.fields.size(); ++i) package.fields[i].value = values[i];
  package.crash_dump_wanted = attach;
  // The dump may have changed since the list was made: it is checked again.
  if (attach && log.crash_dump && CheckCrashDump(log, log.crash_dump->path) == DumpCheck::Usable) {
    const std::uintmax_t dump_size = std::filesystem::file_size(log.crash_dump->path, ec);
    package.crash_dump = CrashDump{log.crash_dump->path, log.crash_dump->name,
                                   ec ? std::numeric_limits<std::uint64_t>::max() : dump_size};
  }
  // With attach set but the dump refused, crash_dump_wanted is true and crash_dump empty, so the
  // package still shows that a dump was asked for.
  return package;
}

std::string ReadDmiLine(const char *path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

std::string FormatLinuxOperatingSystem(std::string_view pretty_name, std::string_view sys_vendor,
                                       std::string_view product_name) {
  const bool deck = sys_vendor == "Valve" && (product_name == "Jupiter" || product_name == "Galileo");
  std::string text = deck ? "Steam Deck" : "Linux";
  if (!pretty_name.empty()) text += ": " + std::string(pretty_name);
  return text;
}

std::string OperatingSystemText() {
  const std::string product = ReadDmiLine("/sys/class/dmi/id/product_name");
  const std::string vendor = ReadDmiLine("/sys/class/dmi/id/sys_vendor");
  std::string pretty;
  std::ifstream release("/etc/os-release");
  for (std::string line; std::getline(release, line);) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // "PRETTY_NAME=" is 12 characters long; quotes are dropped wherever they stand in the value.
    for (char c : line.substr(12))
      if (c != '"') pretty.push_back(c);
    break;
  }
  return FormatLinuxOperatingSystem(pretty, vendor, product);
}

}  // namespace dvh
