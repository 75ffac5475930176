/*
 * Turns a package's listing row into a line-based text record and back, and computes the digests
 * that tell whether a stored record still applies. Writing runs from ListingRecordText through
 * Line and Escape to WriteRecordBeneath; reading runs from ReadText to ParseListingRecord, which
 * undoes the escaping through Fields and checks values with Number and Flag. PackageListingKey
 * mixes a game key, such as GameListingKey gives, with the state of the package's files, and the
 * result is the key a record is written and read under. For files the keys use names, sizes and
 * write times, not contents. Writer and parser share no table of fields, so a change to a line's
 * fields has to be made in both.
 */
#include "listing_record.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <vector>

#include "dvh_hash.h"
#include "dvh_level_vocab.h"
#include "dvh_script_registry.h"
#include "path_safety.h"
#include "record_file.h"
#include "text_helpers.h"
#include "world_facts_text.h"

namespace dvh {

namespace {

namespace fs = std::filesystem;

// The parser compares this head whole, and it also opens the text behind every package key, so
// changing it retires stored records twice over: neither their head nor their key matches any
// more.
constexpr const char *kHead = "custom-level-listing 12";
// The line break is included so that the prefix test in ReadLastListingRecord cannot take a longer
// number, such as 110, for this version.
constexpr const char *kHeadV11 = "custom-level-listing 11\n";
constexpr std::uint64_t kRecordLimit = 16777216;
constexpr const char *kRecordPath = ".runtime/listing.txt";

// A written field may hold neither a bar, which parts fields, nor a line break, which ends the
// line. The bar turns into \p rather than a backslash and a bar, so an escaped field has no bar in
// it at all: a|b is written a\pb, and a\b is written a\\b.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '|') {
      out += "\\p";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// After a backslash, p, r and n give the bar and the two line-break characters, and any other
// character gives itself, which is how a doubled backslash becomes a single one. A lone backslash
// at the very end has nothing after it and is kept.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'p' ? '|' : next == 'r' ? '\r' : next == 'n' ? '\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Splits the raw text first and unescapes each piece afterwards; the other way round, a bar that
// came from \p would split its field. The piece after the last bar is pushed even when empty, so
// empty text gives one empty field and "a||b" gives three, which the parser's exact field counts
// rely on.
std::vector<std::string> Fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
    } else if (text[i] == '|') {
      fields.push_back(Unescape(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  fields.push_back(Unescape(text.substr(start)));
  return fields;
}

std::string Line(const char *keyword, const std::vector<std::string> &fields) {
  std::string out = keyword;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "|" : " ") + Escape(fields[i]);
  return out + "\n";
}

// Accepts a decimal number only if strtoll used up the whole text, so "12x" fails because the scan
// stops at the x. errno is cleared first since strtoll sets it on overflow but does not reset it
// on success. Empty text needs its own test, as it would otherwise pass for 0. On failure `result`
// keeps its old value.
bool Number(const std::string &text, std::int64_t low, std::int64_t high, std::int64_t &result) {
  if (text.empty()) return false;
  errno = 0;
  char *end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  result = value;
  return true;
}

bool Flag(const std::string &text, bool &result) {
  if (text != "0" && text != "1") return false;
  result = text == "1";
  return true;
}

const char *Bit(bool value) {
  return value ? "1" : "0";
}

// The ticks count in the file clock's own unit from its own epoch, so they serve for comparison
// and not as a date. The second call sets ec afresh, so a failed size and a failed time are judged
// apart, and either becomes 0 instead of dropping the file's line.
std::string FileTicks(const fs::path &path, std::uint64_t &size) {
  std::error_code ec;
  size = fs::file_size(path, ec);
  if (ec) size = 0;
  const auto time = fs::last_write_time(path, ec);
  return std::to_string(ec ? 0 : static_cast<long long>(time.time_since_epoch().count()));
}

const char *KindName(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "pipe";
    case fs::file_type::character: return "character device";
    case fs::file_type::block: return "block device";
    case fs::file_type::socket: return "socket";
    default: return "other";
  }
}

// "name|size|ticks" of every regular file below the folder, sorted; links are not followed.
// A link, a pipe, a device or a socket gives "name|" and what it is (a link its target too),
// whatever `skip` says, so that one appearing anywhere, in a record's place too, is seen.
std::vector<std::string> FileLines(const fs::path &folder, const std::function<bool(const std::string &)> &skip) {
  std::vector<std::string> lines;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // Looks at the entry itself; fs::status would report what a link points to, and the link
    // branch below would not be reached.
    const fs::file_status status = fs::symlink_status(it->path(), status_ec);
    const std::string name = dvh::file::Utf8Path(it->path().lexically_relative(folder));
    if (status_ec) {
      // An entry the listing cannot take (a path too long, say) still changes the key, so the
      // package is listed afresh and says why.
      it.disable_recursion_pending();
      lines.push_back(name + "|unlisted|" + std::to_string(status_ec.value()));
      continue;
    }
    if (fs::is_directory(status)) continue;
    if (fs::is_symlink(status)) {
      it.disable_recursion_pending();
      std::error_code link_ec;
      lines.push_back(name + "|link|" + dvh::file::Utf8Path(fs::read_symlink(it->path(), link_ec)));
      continue;
    }
    if (!fs::is_regular_file(status)) {
      lines.push_back(name + "|" + KindName(status.type()));
      continue;
    }
    // The name is passed in lower case, so a skip function has to compare against lower-case
    // paths.
    if (skip && skip(LowerAscii(name))) continue;
    std::uint64_t size = 0;
    const std::string ticks = FileTicks(it->path(), size);
    lines.push_back(name + "|" + std::to_string(size) + "|" + ticks);
  }
  // A folder that cannot be opened, or a walk that breaks off, leaves its error code as a line, so
  // a partial listing does not pass for a complete one.
  if (ec) lines.push_back("unlisted|" + std::to_string(ec.value()));
  // The walk's order is unspecified, and the same files in another order would give another
  // digest.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Without a scope the whole linked folder counts, apart from what IsGeneratedPath picks out. With
// one, only its entries count, in the scope's own order, so reordering the scope changes the key.
// Lines from inside a folder get the entry in front: a file a.txt under the entry "maps" gives
// "maps/a.txt|size|ticks".
std::vector<std::string> LinkedLines(const PackageLink &link) {
  if (link.scope.empty()) return FileLines(link.path, [](const std::string &name) { return IsGeneratedPath(name); });
  std::vector<std::string> lines;
  for (const std::string &entry : link.scope) {
    const fs::path path = link.path / dvh::file::PathFromUtf8(entry);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::is_regular_file(status)) {
      std::uint64_t size = 0;
      const std::string ticks = FileTicks(path, size);
      lines.push_back(entry + "|" + std::to_string(size) + "|" + ticks);
    } else if (!ec && fs::is_directory(status)) {
      for (const std::string &line : FileLines(path, nullptr)) lines.push_back(entry + "/" + line);
    } else {
      // An entry that is gone still leaves a line, so both its disappearance and its return change
      // the key.
      lines.push_back(entry + "|absent");
    }
  }
  return lines;
}

std::string Digest(const std::string &text) {
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(text.data(), text.size(), hex);
  return hex;
}

bool ReadText(const fs::path &folder, std::string &text) {
  return ReadRecordFile(folder / kRecordPath, kRecordLimit, text);
}

}  // namespace

// Line order is part of the format: the head comes first, and each detail line belongs to the
// nearest scene line above it. Enum values are stored as their numbers, so renumbering an enum
// changes what old records mean unless the head changes too.
std::string ListingRecordText(const std::string &key, const LevelPackage &package) {
  std::string out = std::string(kHead) + "\n";
  out += Line("key", {key});
  out += Line("package", {std::to_string(package.imported_at), package.layout_type, package.readme,
                          std::to_string(package.need_ce), std::to_string(package.need_krv),
                          Bit(package.config_warnings), Bit(package.records_written)});
  if (!package.source_type.empty()) out += Line("origin", {package.source_type});
  for (const std::string &note : package.notes) out += Line("log", {note});
  for (const LevelScene &scene : package.scenes) {
    out += Line("scene", {scene.name, scene.file_name, Bit(scene.valid), Bit(scene.start_level), Bit(scene.auxiliary),
                          std::to_string(scene.scene_version), std::to_string(scene.status), scene.note});
    for (const std::string &v : scene.missing) out += Line("missing", {v});
    for (const std::string &v : scene.uses) out += Line("use", {v});
    for (const std::string &v : scene.left_out) out += Line("left", {v});
    for (const LevelResource &r : scene.resources) out += Line("resource", {r.type, r.name, r.place, r.why});
    for (const LevelIssue &i : scene.issues) {
      out += Line("issue", {i.code, i.subject, i.detail, std::to_string(i.level_class)});
    }
    for (const std::string &v : scene.leads_to) out += Line("led", {v});
    if (scene.scripted) out += Line("scripted", {"1"});
    for (const std::string &v : scene.script_files) out += Line("script_file", {v});
    for (const std::string &v : scene.script_required) out += Line("script_required", {v});
    for (const LevelWorld &w : scene.worlds) out += Line("world", {w.file, WorldFactsText(w.facts)});
  }
  // This last line marks the record as complete; the parser refuses one that was cut short before
  // it.
  return out + "end\n";
}

bool WriteListingRecord(const std::filesystem::path &folder, const std::string &key, const LevelPackage &package,
                        std::vector<std::string> *lines) {
  // PackageListingKey gives an empty key when there is no proper folder, and the parser refuses
  // that key as well, so such a record could not be read back.
  if (key.empty()) return false;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder / ".runtime", ec))) return false;
  return WriteRecordBeneath(folder, kRecordPath, ListingRecordText(key, package), true, lines);
}

// Collects everything in `fresh` and moves it out only at "end", so a failure halfway leaves the
// caller's package alone. An unknown keyword, a wrong field count or a value out of range fails
// the whole record rather than the one line. The key and package lines may come in either order,
// but both must have been seen by then.
bool ParseListingRecord(std::string_view text, const std::string &key, LevelPackage &package) {
  if (key.empty()) return false;
  LevelPackage fresh;
  bool key_seen = false, package_seen = false;
  std::size_t start = 0;
  bool head = true;
  LevelScene *scene = nullptr;
  while (true) {
    // `start` moves one past each line break, so it exceeds the size only after a last line
    // without a break. After a trailing break it equals the size, and the empty line that follows
    // fails for want of a space.
    if (start > text.size()) return false;  // no "end" line
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (head) {
      if (line != kHead) return false;
      head = false;
      continue;
    }
    if (line == "end") {
      if (!key_seen || !package_seen) return false;
      package = std::move(fresh);
      return true;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    const std::string_view keyword = line.substr(0, space);
    const std::vector<std::string> f = Fields(line.substr(space + 1));
    auto count = [&](std::size_t n) { return f.size() == n; };
    if (keyword == "key") {
      if (!count(1) || f[0] != key) return false;
      key_seen = true;
    } else if (keyword == "package") {
      std::int64_t imported = 0, ce = 0, krv = 0;
      bool warnings = false, recorded = false;
      // The bounds 0 to 4 guard the casts to Need below; a value added to that enum has to widen
      // them, or records that carry it are refused.
      if (!count(7) || !Number(f[0], INT64_MIN, INT64_MAX, imported) || !Number(f[3], 0, 4, ce) ||
          !Number(f[4], 0, 4, krv) || !Flag(f[5], warnings) || !Flag(f[6], recorded)) {
        return false;
      }
      fresh.imported_at = imported;
      fresh.layout_type = f[1];
      fresh.readme = f[2];
      fresh.need_ce = static_cast<Need>(ce);
      fresh.need_krv = static_cast<Need>(krv);
      fresh.config_warnings = warnings;
      fresh.records_written = recorded;
      package_seen = true;
    } else if (keyword == "origin" || keyword == "log") {
      if (!count(1)) return false;
      if (keyword == "origin") {
        fresh.source_type = f[0];
      } else {
        fresh.notes.push_back(f[0]);
      }
    } else if (keyword == "scene") {
      LevelScene next;
      std::int64_t version = 0, status = 0;
      if (!count(8) || !Flag(f[2], next.valid) || !Flag(f[3], next.start_level) || !Flag(f[4], next.auxiliary) ||
          !Number(f[5], 0, 1048576, version) || !Number(f[6], 0, 8, status)) {
        return false;
      }
      next.name = f[0];
      next.file_name = f[1];
      next.scene_version = static_cast<std::int32_t>(version);
      next.status = static_cast<LevelState>(status);
      next.note = f[7];
      fresh.scenes.push_back(std::move(next));
      // The next push_back may move the vector's elements, so the pointer is taken anew after each
      // one and the earlier pointer is not used again.
      scene = &fresh.scenes.back();
    } else {
      if (!scene) return false;
      // Keywords that carry one text each share the code below through the list they fill; nullptr
      // sends the others to their own branches.
      std::vector<std::string> *list = keyword == "missing"           ? &scene->missing
                                       : keyword == "use"             ? &scene->uses
                                       : keyword == "left"            ? &scene->left_out
                                       : keyword == "led"             ? &scene->leads_to
                                       : keyword == "script_file"     ? &scene->script_files
                                       : keyword == "script_required" ? &scene->script_required
                                                                      : nullptr;
      if (list) {
        if (!count(1)) return false;
        list->push_back(f[0]);
      } else if (keyword == "scripted") {
        if (!count(1) || f[0] != "1") return false;
        scene->scripted = true;
      } else if (keyword == "resource") {
        if (!count(4)) return false;
        scene->resources.push_back({f[0], f[1], f[2], f[3]});
      } else if (keyword == "issue") {
        std::int64_t level_class = 0;
        if (!count(4) || !Number(f[3], 0, 4, level_class)) return false;
        scene->issues.push_back({f[0], f[1], f[2], static_cast<LevelClass>(level_class)});
      } else if (keyword == "world") {
        WorldFacts facts;
        if (!count(2) || !ReadWorldFacts(f[1], facts)) return false;
        scene->worlds.push_back({f[0], std::move(facts)});
      } else {
        return false;
      }
    }
  }
}

bool ReadListingRecord(const std::filesystem::path &folder, const std::string &key, LevelPackage &package) {
  std::string text;
  return ReadText(folder, text) && ParseListingRecord(text, key, package);
}

// Takes the key out of the record and hands it back to the parser, so the key comparison holds and
// only the form of the record is tested. The row may therefore be out of date against the files.
bool ReadLastListingRecord(const std::filesystem::path &folder, LevelPackage &package) {
  std::string text;
  if (!ReadText(folder, text)) return false;
  // The parser knows a single head, so the older one is swapped for it; the lines after it still
  // have to meet the current field rules.
  if (text.rfind(kHeadV11, 0) == 0) text = std::string(kHead) + "\n" + text.substr(std::string_view(kHeadV11).size());
  if (text.size() <= 4) return false;
  const std::size_t at = text.find("\nkey ");
  if (at == std::string::npos) return false;
  // Five is the length of the line break plus "key ". Escape leaves no raw line break in a value,
  // so in a written record the match is the start of a real line.
  const std::size_t from = at + 5;
  const std::size_t to = text.find('\n', from);
  const std::vector<std::string> fields =
      Fields(std::string_view(text).substr(from, to == std::string::npos ? std::string::npos : to - from));
  if (fields.size() != 1) return false;
  return ParseListingRecord(text, fields[0], package);
}

std::string PackageListingKey(const std::filesystem::path &folder, const std::string &game_key,
                              const PackageLink *link) {
  std::error_code ec;
  // The link itself is examined, so a link to a folder counts as no folder and yields the empty
  // key.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::string();
  // Raising any of these numbers, or passing another game key, changes the digest while the
  // package's files stay the same.
  std::string text = std::string(kHead) + "|scene 26|actions 35|runtime 1|manifest 1|guide 1|game " + game_key + "|features ";
  // The table ends at the first null row. Each row's status and issue kind go in, so a host that
  // treats a feature differently gets new keys.
  for (std::int32_t i = 0; const dvh_level_feature_t *row = dvh_level_feature_at(i); ++i) {
    text += std::to_string(row->status) +
            std::to_string(static_cast<int>(dvh_level_issue_kind("UNSUPPORTED_FEATURE", row->name, 0)));
  }
  text += "|script api";
  for (const script::ApiEntry &entry : script::Api()) {
    text += " " + std::string(entry.owner) + "." + std::string(entry.name) + ":" + std::to_string(entry.kind) + "," +
            std::to_string(entry.kinds);
  }
  text += "\n";
  // Writing listing.txt must not alter the key it is stored under, or the record would be stale as
  // soon as it was saved.
  const auto own = [](const std::string &name) {
    return name == ".runtime/listing.txt" || name == ".runtime/worlds.txt" || name.rfind(".runtime/guide/", 0) == 0;
  };
  for (const std::string &line : FileLines(folder, own)) text += line + "\n";
  if (link) {
    text += "link\n" + PackageLinkText(*link);
    for (const std::string &line : LinkedLines(*link)) text += line + "\n";
  }
  return Digest(text);
}

// Lists the folder that holds `game_data`, with nothing skipped, so a changed file anywhere below
// it changes this key and, through it, the package keys built on it.
std::string GameListingKey(const std::filesystem::path &game_data) {
  if (game_data.empty()) return "no game";
  std::string text = game_data.lexically_normal().string() + "\n";
  for (const std::string &line : FileLines(game_data.parent_path(), nullptr)) text += line + "\n";
  return Digest(text);
}

}  // namespace dvh
