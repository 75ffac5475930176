/*
 * Turns world facts into lines of "key value" and back, and joins such texts into the blocks of
 * one cache text. The writer and the reader share one cleaning rule: the writer applies it to each
 * value, and the reader refuses a line that it would still change. ReadWorldsCache cuts the cache
 * at its "world " lines and gives each block to ReadWorldFacts, whose false answer drops that
 * block alone. A new kind of line needs both a writer and a branch in the reader, since an unknown
 * key makes the text invalid.
 */
#include "world_facts_text.h"

#include <cstdint>
#include <cstdlib>

namespace dvh {

namespace {

// A value never holds a line break or a bar.
std::string Clean(std::string_view value) {
  std::string out(value);
  for (char &c : out) {
    // Without the cast, a platform with signed char would see UTF-8 bytes from 0x80 up as
    // negative, so below 0x20, and blank them.
    if (static_cast<unsigned char>(c) < 0x20 || c == '|') c = ' ';
  }
  return out;
}

// The blank after the key is written even for an empty value, because ReadWorldFacts refuses a
// line without one.
void Line(std::string &out, const char *key, std::string_view value) {
  out += key;
  out += ' ';
  out += Clean(value);
  out += '\n';
}

// A decimal number from the start of the text (sign, digits); no digits read as 0.
std::int64_t Number(std::string_view text) {
  // The copy supplies the ending NUL that a string_view lacks. Parsing stops at the first byte
  // that is no digit, so "3 door.scr" gives 3, and a number out of range is clamped to the 64-bit
  // limits.
  return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

// Reads "1 3 door.scr Door 01" as by_action true, uses 3, name "door.scr" and object "Door 01":
// the name ends at the first blank after the number, and the object takes the rest, blanks
// included. `script` is filled only once the form has been accepted.
bool ReadScript(std::string_view value, WorldScript &script) {
  // The size test comes first so that both index reads stay in range; the shortest text accepted
  // is like "0 1 a".
  if (value.size() <= 4 || (value[0] != '0' && value[0] != '1') || value[1] != ' ') return false;
  const std::size_t uses_end = value.find(' ', 2);
  if (uses_end == std::string_view::npos || uses_end + 1 == value.size()) return false;
  const std::string_view rest = value.substr(uses_end + 1);
  const std::size_t name_end = rest.find(' ');
  script.by_action = value[0] == '1';
  script.uses = static_cast<std::uint32_t>(Number(value.substr(2)));
  script.name = std::string(rest.substr(0, name_end));
  // With no blank, name_end + 1 would wrap to 0 and copy the name into the object.
  script.object = name_end == std::string_view::npos ? std::string() : std::string(rest.substr(name_end + 1));
  return true;
}

}  // namespace

std::string WorldFactsText(const WorldFacts &facts) {
  std::string out;
  if (!facts.problem.empty()) Line(out, "problem", facts.problem);
  if (!facts.terrain.empty()) Line(out, "terrain", facts.terrain);
  if (!facts.largest.empty()) Line(out, "largest", facts.largest);
  std::string flags;
  flags += facts.header_flag ? '1' : '0';
  flags += facts.has_texture_set ? '1' : '0';
  flags += facts.texture_set_in_game ? '1' : '0';
  // Written even when all three flags are off, because the reader takes a text without this line
  // as invalid.
  Line(out, "flags", flags);
  // The number goes last, so a name may hold blanks: the reader splits at the last one.
  for (const auto &[name, value] : facts.counts) Line(out, "count", name + " " + std::to_string(value));
  for (const WorldAction &action : facts.actions) {
    Line(out, "action", std::to_string(action.type) + " " + std::to_string(action.triggers));
  }
  for (const std::string &level : facts.levels) Line(out, "level", level);
  for (const std::string &map : facts.maps) Line(out, "map", map);
  for (const std::string &missing : facts.missing) Line(out, "missing", missing);
  for (const WorldScript &script : facts.scripts) {
    Line(out, "script",
         std::string(script.by_action ? "1 " : "0 ") + std::to_string(script.uses) + " " + script.name + " " +
             script.object);
  }
  for (const LevelIssue &fault : facts.faults) {
    // "why" must follow its own "fault", since the reader gives the detail to the fault it read
    // last.
    Line(out, "fault", fault.code + " " + fault.subject);
    Line(out, "why", fault.detail);
  }
  return out;
}

bool ReadWorldFacts(std::string_view text, WorldFacts &facts) {
  // Old content is dropped first. After a false return `facts` may hold the lines read before the
  // bad one, so callers must use it only on true.
  facts = WorldFacts();
  bool flags_seen = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t space = line.find(' ');
    // The writer cleans every value, so a byte it would have cleaned means damaged text.
    if (line.empty() || space == std::string_view::npos || Clean(line) != line) return false;
    const std::string_view key = line.substr(0, space);
    const std::string_view value = line.substr(space + 1);
    // Splits at the last blank: "solid meshes 12" gives head "solid meshes" and tail "12". Without
    // a blank the tail is empty, which "count" and "action" refuse.
    const std::size_t last = value.rfind(' ');
    const std::string_view head = last == std::string_view::npos ? value : value.substr(0, last);
    const std::string_view tail = last == std::string_view::npos ? std::string_view() : value.substr(last + 1);
    if (key == "problem") {
      facts.problem = value;
    } else if (key == "terrain") {
      facts.terrain = value;
    } else if (key == "largest") {
      facts.largest = value;
    } else if (key == "level") {
      facts.levels.emplace_back(value);
    } else if (key == "map") {
      facts.maps.emplace_back(value);
    } else if (key == "missing") {
      facts.missing.emplace_back(value);
    } else if (key == "script") {
      WorldScript script;
      if (!ReadScript(value, script)) return false;
      facts.scripts.push_back(std::move(script));
    } else if (key == "fault") {
      const std::size_t cut = value.find(' ');
      LevelIssue fault;
      fault.code = value.substr(0, cut);
      if (cut != std::string_view::npos) fault.subject = value.substr(cut + 1);
      // The class is not part of the text, so each fault read back gets this one.
      fault.level_class = kRejectedUnsupported;
      facts.faults.push_back(std::move(fault));
    } else if (key == "why") {
      if (facts.faults.empty()) return false;
      facts.faults.back().detail = value;
    } else if (key == "count") {
      if (tail.empty()) return false;
      // Counts are unsigned 64-bit; Number would clamp those above the signed maximum.
      facts.counts[std::string(head)] = static_cast<std::uint64_t>(std::strtoull(std::string(tail).c_str(), nullptr, 10));
    } else if (key == "action") {
      if (tail.empty()) return false;
      facts.actions.push_back({static_cast<std::int32_t>(Number(head)), static_cast<std::uint32_t>(Number(tail))});
    } else if (key == "flags") {
      if (value.size() != 3) return false;
      facts.header_flag = value[0] == '1';
      facts.has_texture_set = value[1] == '1';
      facts.texture_set_in_game = value[2] == '1';
      flags_seen = true;
    } else {
      return false;
    }
  }
  return flags_seen;
}

std::string WorldsCacheText(const std::vector<std::pair<std::string, WorldFacts>> &entries) {
  std::string out = kWorldsCacheHead;
  out += '\n';
  for (const auto &[key, facts] : entries) {
    out += "world " + key + "\n";
    out += WorldFactsText(facts);
  }
  return out;
}

std::map<std::string, WorldFacts> ReadWorldsCache(std::string_view text) {
  std::map<std::string, WorldFacts> entries;
  const std::size_t first_end = text.find('\n');
  if (text.substr(0, first_end) != kWorldsCacheHead) return entries;
  if (first_end == std::string_view::npos) return entries;
  bool in_block = false;
  std::string key, block;
  // Closes the block gathered so far. It runs at each "world " line and once more after the loop,
  // as no such line follows the last block. When a key occurs twice, the later valid block wins.
  auto finish = [&] {
    WorldFacts facts;
    if (in_block && !key.empty() && ReadWorldFacts(block, facts)) entries[key] = std::move(facts);
  };
  std::size_t start = first_end + 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() > 5 && line.substr(0, 6) == "world ") {
      finish();
      in_block = true;
      key = line.substr(6);
      block.clear();
    } else if (in_block) {
      block += line;
      block += '\n';
    }
  }
  finish();
  return entries;
}

}  // namespace dvh
