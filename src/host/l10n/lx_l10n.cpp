/*
 * Loads the session language's game text, captions and interface text into one global state, then
 * answers the game's lookups from it. l10n_init resets that state, runs the loaders and finally
 * scans the English packs, so that l10n_caption_for can go from the fingerprint of an English
 * block to its translation. Text stays in a vector sorted by id, and each entry is converted to
 * the display code page at its first use. Menu files take another path: l10n_menu_file writes a
 * translated copy to the cache once per name and remembers the outcome. A failed lookup returns
 * null, 0 or -1, which leaves the game with its English.
 */
#include "lx_l10n.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_file_open.h"
#include "dvh_l10n.h"
#include "dvh_l10n_tables.h"
#include "dvh_settings.h"
#include "dvh_tr.h"
#include "dvh_vpath.h"
#include "lx_log.h"
#include "lx_paths.h"
#include "stream_vfile.h"

namespace {

// Bounds the log lines about cut strings in a session; the cutting itself goes on after the limit.
constexpr uint32_t kMaxRepeats = 6;
constexpr size_t kMaxCaptionBlock = 8192;
// Must stay a power of two: map_slot and the probing loops wrap with the mask kMapSlots - 1.
constexpr uint32_t kMapSlots = 4096;

struct TextEntry {
  uint32_t id;
  std::string utf8;
  std::string cp;  // made at the first lookup
  // Set before the conversion is tried, so a text that cannot be converted is not tried again at
  // every lookup.
  bool cp_made;
  int32_t format;  // 0 not compared yet, 1 compatible, -1 differs from English
};

// One translated sample, keyed by pack and sample_id together. The block is complete as
// dvh_caption_build made it, and lookups hand out pointers straight into it.
struct CaptionEntry {
  std::string pack;
  uint32_t sample_id;
  std::vector<uint8_t> block;
};

enum Repeated { kCut, kRepeatedCount };

// Everything that belongs to one session. l10n_init replaces it as a whole, which also ends the
// validity of every pointer the lookups returned before.
struct State {
  uint32_t codepage = 0;
  std::string language = "en";
  uint32_t release_language = 0;
  uint32_t release_strings = 0, port_strings = 0, release_captions = 0, port_captions = 0,
           interface_entries = 0;
  std::string cache, guest_root, edition_dir, user_folder;
  std::vector<TextEntry> text;
  std::vector<CaptionEntry> captions;
  uint32_t repeats[kRepeatedCount] = {};
  uint64_t map_fingerprint[kMapSlots] = {};
  // Index into captions, or -1 for an empty slot; map_fingerprint means something only where this
  // is not negative.
  int32_t map_entry[kMapSlots];
  uint32_t scan_done = 0;
  struct MenuFile {
    std::string name;
    int result;
  };
  std::vector<MenuFile> menu_files;
};

State s;
// The three sources are kept outside State, so they survive the reset in l10n_init and may be set
// before or after it.
l10n_english_fn s_english = nullptr;
l10n_host_path_fn s_host_path = nullptr;
l10n_hint_fn s_hint = nullptr;

bool all_ascii(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

// Stable, so entries with the same id keep their loading order. find_text returns the first of
// them, hence the one loaded earliest wins.
void sort_text() {
  std::stable_sort(s.text.begin(), s.text.end(),
                   [](const TextEntry &a, const TextEntry &b) { return a.id < b.id; });
}

// Needs s.text sorted by id. The pointer lasts only until the text is next added to or sorted.
TextEntry *find_text(uint32_t id) {
  auto it = std::lower_bound(s.text.begin(), s.text.end(), id,
                             [](const TextEntry &e, uint32_t v) { return e.id < v; });
  return it != s.text.end() && it->id == id ? &*it : nullptr;
}

void add_text(uint32_t id, const char *utf8) {
  if (dvh_l10n_id_fixed(id)) return;
  if (s.text.capacity() == 0) s.text.reserve(256);
  s.text.push_back({id, utf8, {}, false, 0});
}

// The port table fills in what the release or built-in text lacks; only in code page 1251 does
// a Cyrillic port text displace an English placeholder.
struct PortRead {
  // add_port_text searches only this front part, because the port entries it appends behind it are
  // still unsorted and would break the binary search.
  size_t sorted;  // entries before the port table, sorted by id
};

void add_port_text(void *context, uint32_t id, const char *utf8) {
  auto *port = static_cast<PortRead *>(context);
  if (dvh_l10n_id_fixed(id)) return;
  // Computed anew at each call, since the push_back of an earlier call may have moved the vector's
  // storage.
  auto end = s.text.begin() + ptrdiff_t(port->sorted);
  auto it =
      std::lower_bound(s.text.begin(), end, id, [](const TextEntry &e, uint32_t v) { return e.id < v; });
  if (it != end && it->id == id) {
    // Example: with code page 1251, an entry "Jump" that is pure ASCII gives way to a port text
    // with Cyrillic letters, while an entry that already has a non-ASCII character stays. The id
    // keeps its single entry and port_strings does not grow.
    if (s.codepage == 1251 && all_ascii(it->utf8) && !all_ascii(utf8)) it->utf8 = utf8;
    return;
  }
  add_text(id, utf8);
  ++s.port_strings;
}

void add_embedded_text(void *, uint32_t id, const char *utf8) {
  // Checked here as well as in add_text, so that fixed ids are not counted in release_strings.
  if (dvh_l10n_id_fixed(id)) return;
  add_text(id, utf8);
  ++s.release_strings;
}

struct ReleaseRead {
  uint32_t codepage;
  uint32_t count;
};

void add_release_text(void *context, uint32_t id, const char *text, uint32_t length) {
  auto *read = static_cast<ReleaseRead *>(context);
  if (length < 1 || length > 2047) return;
  // Room for the longest accepted text: 2047 single-byte characters at up to 3 UTF-8 bytes are
  // 6141 bytes, plus the terminator.
  char utf8[6144];
  if (dvh_cp_to_utf8(read->codepage, text, length, utf8, sizeof utf8) < 0) return;
  // Counts the strings that converted, even when add_text then drops a fixed id; load_game_text
  // therefore takes release_strings from the vector's size instead.
  ++read->count;
  add_text(id, utf8);
}

// A game file opened for reading; a named pipe, a device or a folder in its place is refused,
// without waiting on it, and said.
FILE *open_game_file(const char *path) {
  char why[160];
  FILE *f = dvh_fopen_regular(path, why, sizeof why);
  // Only what is there and is no file is said; a file that is missing is looked for elsewhere.
  struct stat st;
  // errno is tested first because the stat call may overwrite it.
  if (!f && errno == EACCES && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
    lx_log("l10n", "%s %s: not read", path, why);
  return f;
}

// The edition's strings file and the game's menu files are read whole; both are far smaller (the
// strings of an executable of 2.5 MB, menus of some KiB), so a larger file is one that is not read.
constexpr size_t kGameFileMax = 16u << 20;

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
  FILE *f = open_game_file(path.c_str());
  if (!f) return false;
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  bool within = true;
  // Read in pieces up to the bound: the size the file claims is not trusted.
  while (within && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    // out never exceeds the bound, so the subtraction cannot wrap. After 255 full chunks 65536
    // bytes are left and one more full chunk fits exactly; any byte after that makes the file too
    // large.
    within = n <= kGameFileMax - out.size();
    if (within) out.insert(out.end(), chunk, chunk + n);
  }
  if (!within) lx_log("l10n", "%s is larger than 16 MiB: not read", path.c_str());
  // fread returns 0 both at the end and on an error, so only ferror tells a complete file from a
  // broken read. An empty file succeeds with empty contents.
  const bool ok = within && !std::ferror(f);
  std::fclose(f);
  return ok;
}

// A file of the edition's folder named in Windows form ("text\strings.dat"), found without regard
// to letter case as the game's own opens are.
bool edition_file(const char *windows_name, std::string &host_path) {
  if (std::strlen(windows_name) + s.edition_dir.size() + 1 > 511) return false;
  dvh_vpath *layer = dvh_vpath_new();
  if (!layer) return false;
  char out[1024];
  const std::string path = std::string("C:\\") + windows_name;
  // The edition's folder is mounted as drive C of a temporary layer, matching the prefix put
  // before the name. host_path is written only on success, so a caller can try a second name after
  // a failure.
  const bool ok = dvh_vpath_mount(layer, 'C', s.edition_dir.c_str()) &&
                  dvh_vpath_resolve(layer, path.c_str(), 0, out, sizeof out) == 0;
  dvh_vpath_free(layer);
  if (ok) host_path = out;
  return ok;
}

// The release strings file's entries; their count (0 for a missing or malformed file).
uint32_t read_release_strings(const dvh_game_version_t *edition) {
  std::string path;
  std::vector<uint8_t> bytes;
  if (!edition_file(edition->strings_file, path) || !read_file(path, bytes)) return 0;
  const size_t before = s.text.size();
  ReleaseRead read{edition->code_page, 0};
  if (dvh_string_table_read(bytes.data(), bytes.size(), add_release_text, &read) < 0) {
    // A malformed table may have delivered some entries before it failed. They are dropped, so
    // that the built-in table is not mixed with half of a release file.
    s.text.resize(before);
    return 0;
  }
  return read.count;
}

bool asset(const char *kind, const uint8_t **bytes, size_t *size) {
  return l10n_asset(s.language.c_str(), kind, bytes, size) == 1;
}

// Picks one base source and lets the port table fill the gaps. The edition's own strings file is
// used when its language is the session's; if that yields nothing, or the language is another one,
// the built-in "strings" table is read.
void load_game_text(const dvh_game_version_t *edition) {
  bool release_read = false;
  if (s.release_language) {
    if (!edition->strings_file) return;  // the edition's own text is already in this language
    const uint32_t count = read_release_strings(edition);
    lx_log("l10n", "game text from the %s release's %s: %u strings in code page %u", edition->language_name,
           edition->strings_file, count, edition->code_page);
    s.release_strings = uint32_t(s.text.size());
    release_read = count > 0;
  }
  const uint8_t *bytes;
  size_t size;
  if (!release_read && asset("strings", &bytes, &size))
    dvh_l10n_read_strings(bytes, size, add_embedded_text, nullptr);
  // Has to come before the port table, whose reader does a binary search over these entries; the
  // second sort then merges the appended port entries for find_text.
  sort_text();
  PortRead port{s.text.size()};
  if (asset("strings.port", &bytes, &size)) dvh_l10n_read_strings(bytes, size, add_port_text, &port);
  sort_text();
  if (s.text.empty()) lx_log("l10n", "no game text for %s: English is used", s.language.c_str());
}

struct SubtitleRead {
  bool port;
};

// Converts a sample's lines and builds its caption block. One line that does not convert, or a
// block that cannot be built, drops the whole sample, so no caption is shown with lines missing.
void add_caption(void *context, const char *pack, uint32_t sample_id, uint32_t line_count,
                 const uint32_t *values, const char *const *texts) {
  const bool port = static_cast<SubtitleRead *>(context)->port;
  if (line_count < 1 || line_count > DVH_CAPTION_MAX_LINES) return;
  // Given its full size at once: the pointers collected below refer to these strings, and a
  // growing vector could move them.
  std::vector<std::string> lines(line_count);
  const char *pointers[DVH_CAPTION_MAX_LINES];
  for (uint32_t i = 0; i < line_count; ++i) {
    char converted[1024];
    if (dvh_utf8_to_cp(s.codepage, texts[i], converted, sizeof converted) < 0) return;
    lines[i] = converted;
    pointers[i] = lines[i].c_str();
  }
  std::vector<uint8_t> block(kMaxCaptionBlock);
  const uint32_t size = dvh_caption_build(line_count, values, pointers, block.data(), block.size());
  if (size == 0) return;
  block.resize(size);
  if (port) {
    // A port caption for a known sample replaces its block in place and is not counted in
    // port_captions, which holds only the added ones.
    for (CaptionEntry &entry : s.captions)
      if (entry.sample_id == sample_id && entry.pack == pack) {
        entry.block = std::move(block);
        return;
      }
  }
  s.captions.push_back({pack, sample_id, std::move(block)});
  ++(port ? s.port_captions : s.release_captions);
}

void load_subtitles() {
  const uint8_t *bytes;
  size_t size;
  // The release table is read first, because a port caption can replace only what is already
  // there.
  SubtitleRead release{false}, port{true};
  if (asset("subtitles", &bytes, &size)) dvh_l10n_read_subtitles(bytes, size, add_caption, &release);
  if (asset("subtitles.port", &bytes, &size)) dvh_l10n_read_subtitles(bytes, size, add_caption, &port);
  if (s.captions.empty()) lx_log("l10n", "no subtitles for %s: English is used", s.language.c_str());
}

void load_interface() {
  const uint8_t *bytes;
  size_t size;
  int32_t count = 0;
  if (asset("interface", &bytes, &size)) count = dvh_tr_load(bytes, size, s.codepage);
  s.interface_entries = count > 0 ? uint32_t(count) : 0;
  if (s.interface_entries == 0)
    lx_log("l10n", "no interface text for %s: English is used", s.language.c_str());
}

// The entry's text in the code page, made once.
const std::string *entry_cp(TextEntry &entry) {
  if (!entry.cp_made) {
    entry.cp_made = true;
    // Four bytes of output for each UTF-8 byte, plus the terminator. If the conversion fails, cp
    // stays empty.
    std::vector<char> out(entry.utf8.size() * 4 + 1);
    if (dvh_utf8_to_cp(s.codepage, entry.utf8.c_str(), out.data(), out.size()) >= 0) entry.cp = out.data();
  }
  // An empty result from a non-empty source means the conversion failed and gives null; a text
  // that is really empty is returned as an empty string.
  return entry.cp.empty() && !entry.utf8.empty() ? nullptr : &entry.cp;
}

// Compares the entry's printf conversions with the game's own English string the first time.
bool format_allowed(TextEntry &entry, const std::string &cp) {
  if (entry.format == 0) {
    char english[2048];
    // Without a source, or when it has no such string, the comparison is made against an empty
    // English text.
    if (!s_english || !s_english(entry.id, english, sizeof english)) english[0] = 0;
    // The verdict is kept for the session, so the English string is fetched and a refusal logged
    // only once per entry. A refusal also hides the entry from l10n_text and l10n_text_utf8.
    entry.format = dvh_format_compatible(english, cp.c_str()) ? 1 : -1;
    if (entry.format < 0)
      lx_log("l10n", "string %u: its format conversions differ from English: English kept", entry.id);
  }
  return entry.format > 0;
}

// The English caption map: each English caption block of the game's packs, by fingerprint, to
// the caption entry that translates it.
uint32_t map_slot(uint64_t fingerprint) {
  return uint32_t((fingerprint >> 32) ^ fingerprint) & (kMapSlots - 1);
}

// 1 when the fingerprint was newly put in the map.
int map_insert(uint64_t fingerprint, int32_t entry) {
  for (uint32_t i = 0, slot = map_slot(fingerprint); i < kMapSlots;
       ++i, slot = (slot + 1) & (kMapSlots - 1)) {
    if (s.map_entry[slot] < 0) {
      s.map_fingerprint[slot] = fingerprint;
      s.map_entry[slot] = entry;
      return 1;
    }
    if (s.map_fingerprint[slot] == fingerprint) return 0;
  }
  return 0;
}

int32_t map_find(uint64_t fingerprint) {
  for (uint32_t i = 0, slot = map_slot(fingerprint); i < kMapSlots;
       ++i, slot = (slot + 1) & (kMapSlots - 1)) {
    // Slots are never emptied one by one, so the first empty one proves that the fingerprint was
    // not inserted.
    if (s.map_entry[slot] < 0) return -1;
    if (s.map_fingerprint[slot] == fingerprint) return s.map_entry[slot];
  }
  return -1;
}

// Reader callback for a plain file: 1 only when the full length was read, so a short read at the
// end counts as a failure.
int file_read(void *user, uint64_t offset, void *destination, uint64_t length) {
  FILE *f = static_cast<FILE *>(user);
  return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(destination, 1, length, f) == length;
}

int view_read(void *user, uint64_t offset, void *destination, uint64_t length) {
  return stream_pack_read(static_cast<stream_pack *>(user), offset, destination, length) == int64_t(length);
}

void catalog_log(const char *text) {
  lx_log("l10n", "%s", text);
}

struct ScanPack {
  const char *pack;
  uint32_t translated, untranslated;
};

// Called for each captioned sample of a pack. A block whose fingerprint is already in the map adds
// nothing to translated, so equal English captions count once and share the first entry.
void scan_caption(void *context, uint32_t sample_id, const void *block, size_t length) {
  auto *scan = static_cast<ScanPack *>(context);
  for (size_t i = 0; i < s.captions.size(); ++i)
    if (s.captions[i].sample_id == sample_id && s.captions[i].pack == scan->pack) {
      scan->translated += uint32_t(map_insert(dvh_caption_fingerprint(block, length), int32_t(i)));
      return;
    }
  ++scan->untranslated;
}

// Walks the four packs and enters the fingerprint of every English block that has a translation. A
// pack is looked for in the edition's folder, then under data; one found in neither place is
// skipped.
void scan_english_captions() {
  static const char *const packs[][2] = {
      {"Stream.kva", "stream"}, {"Effects.kva", "effects"}, {"Ambient.kva", "ambient"}, {"Menu.kva", "menu"}};
  stream_catalog_init(catalog_log);
  uint32_t translated = 0, untranslated = 0;
  for (const auto &pack : packs) {
    std::string path;
    if (!edition_file(pack[0], path) && !edition_file((std::string("data\\") + pack[0]).c_str(), path))
      continue;
    FILE *f = open_game_file(path.c_str());
    if (!f) continue;
    fseeko(f, 0, SEEK_END);
    const uint64_t size = uint64_t(ftello(f));
    // Only the first pack is tried through the stream catalog. When that gives no view, the pack
    // is read directly from the file like the others.
    stream_pack *view = &pack == &packs[0] ? stream_catalog_open_pack(file_read, f, size) : nullptr;
    ScanPack scan{pack[1], 0, 0};
    uint32_t counts[4] = {};
    const int read =
        view ? dvh_kva_captions(view_read, view, stream_pack_size(view), scan_caption, &scan, counts)
             : dvh_kva_captions(file_read, f, size, scan_caption, &scan, counts);
    // The view reads through f, so it is closed before the file.
    if (view) stream_pack_close(view);
    std::fclose(f);
    if (!read) {
      lx_log("l10n", "%s is not a readable KVA: its captions stay English", path.c_str());
      continue;
    }
    if (counts[1] > 0)
      lx_log("l10n", "%s: %u captioned samples of %u%s", path.c_str(), counts[1], counts[0],
             counts[3] ? " (some malformed)" : "");
    translated += scan.translated;
    untranslated += scan.untranslated;
  }
  lx_log("l10n", "subtitles: %u English caption blocks translated, %u without a translation (English kept)",
         translated, untranslated);
  // Set even when packs were absent or unreadable; l10n_caption_for gives nothing until then.
  s.scan_done = 1;
}

const char *menu_lookup(void *, uint32_t id) {
  return l10n_text(id);
}

// The first handling of a menu file in the session: 1 when a translated copy was written.
int translate_menu(const char *source, const char *name, const std::string &target) {
  char host[1024];
  std::vector<uint8_t> bytes;
  if (!s_host_path || !s_host_path(source, host, sizeof host)) return 0;
  if (!read_file(host, bytes)) {
    lx_log("l10n", "menu\\%s: cannot read %s", name, host);
    return 0;
  }
  char *copy = nullptr;
  size_t size = 0;
  const int32_t replaced = dvh_ddf_translate(bytes.data(), bytes.size(), menu_lookup, nullptr, &copy, &size);
  // With 0 labels replaced there is still an allocated copy to release; on -1 the pointer is still
  // null, which free accepts.
  if (replaced <= 0) {
    std::free(copy);
    return 0;
  }
  const std::string folder = s.cache + "/menu-text/" + s.language;
  const bool written = dvh_make_dirs(folder.c_str()) && dvh_record_write(target.c_str(), copy, size);
  std::free(copy);
  if (!written) {
    lx_log("l10n", "menu\\%s: cannot write %s: its labels stay English", name, target.c_str());
    return 0;
  }
  lx_log("l10n", "menu\\%s: %d labels translated (%s)", name, replaced, s.language.c_str());
  return 1;
}

}  // namespace

extern "C" {

void l10n_init(const char *cache, const char *guest_root, const char *edition_dir, const char *language,
               const dvh_game_version_t *edition) {
  const dvh_l10n_language_t *row = dvh_l10n_language(language);
  // This clears the user folder too, so l10n_set_user_folder has to be called after l10n_init.
  s = State{};
  // The reset leaves zeros here, and 0 is a valid caption index; without the fill the empty map
  // would look full.
  std::fill(std::begin(s.map_entry), std::end(s.map_entry), -1);
  s.cache = cache ? cache : "";
  s.guest_root = guest_root ? guest_root : "";
  s.edition_dir = edition_dir && *edition_dir ? edition_dir : s.guest_root;
  s.language = row ? row->code : "en";
  s.codepage = row ? row->codepage : 1252;
  dvh_tr_reset();
  dvh_l10n_set_lookup(nullptr);
  s.release_language = edition && edition->language_code && s.language == edition->language_code;
  if (s.language != "en") {
    // edition may be null here: load_game_text touches it only when release_language is set, which
    // requires a non-null edition.
    load_game_text(edition);
    load_subtitles();
    load_interface();
  }
  // Done only after loading, because the loaders convert with the code page. From here 0 means
  // that no translation is active.
  if (s.text.empty() && s.captions.empty() && s.interface_entries == 0) s.codepage = 0;
  dvh_l10n_set_display_codepage(s.codepage);
  if (!s.text.empty()) dvh_l10n_set_lookup(l10n_text);
  const char *setting = language ? language : "";
  if (s.codepage == 0) {
    lx_log("l10n", "language %s: game text, menus and subtitles English (the game's own)", setting);
    return;
  }
  lx_log(
      "l10n",
      "language %s: game text %u strings (%u release, %u port), subtitles %u samples (%u release, %u port), "
      "interface %u strings, drawn in code page %u; voices stay English",
      setting, uint32_t(s.text.size()), s.release_strings, s.port_strings, uint32_t(s.captions.size()),
      s.release_captions, s.port_captions, s.interface_entries, s.codepage);
  // Needs the finished caption list, as the map stores indices into it. Without captions no scan
  // runs and l10n_caption_scan_done stays 0.
  if (!s.captions.empty()) scan_english_captions();
}

void l10n_set_english_source(l10n_english_fn source) {
  s_english = source;
}

void l10n_set_host_path_source(l10n_host_path_fn source) {
  s_host_path = source;
}

void l10n_set_hint_source(l10n_hint_fn source) {
  s_hint = source;
}

int l10n_menu_file(const char *game_path, char *host_path, size_t size) {
  char source[1024], name[64];
  if (s.text.empty() || !host_path || size == 0 ||
      !dvh_menu_ddf_source(s.guest_root.c_str(), s.user_folder.c_str(), game_path, source, sizeof source,
                           name, sizeof name))
    return 0;
  const std::string target = s.cache + "/menu-text/" + s.language + "/" + name;
  for (const State::MenuFile &file : s.menu_files)
    if (strcasecmp(file.name.c_str(), name) == 0)
      // The copy keeps the name of the first opening: another letter case would miss it.
      return file.result && std::snprintf(host_path, size, "%s/menu-text/%s/%s", s.cache.c_str(),
                                          s.language.c_str(), file.name.c_str()) < int(size);
  if (s.menu_files.size() >= 32) return 0;
  // Recorded as failed before any work is done, so a name whose path is too long or whose
  // translation fails is not tried again in this session.
  s.menu_files.push_back({name, 0});
  const size_t record = s.menu_files.size() - 1;
  if (target.size() >= size) return 0;
  s.menu_files[record].result = translate_menu(source, name, target);
  if (!s.menu_files[record].result) return 0;
  std::snprintf(host_path, size, "%s", target.c_str());
  return 1;
}

const char *l10n_label(const char *control_name) {
  const uint32_t id = dvh_ddf_text_id(control_name);
  return id ? l10n_text(id) : nullptr;
}

void l10n_set_user_folder(const char *guest_path) {
  s.user_folder = guest_path ? guest_path : "";
}

// A level hint goes before the table and skips the format comparison. The result is the length
// without the terminator, and the buffer is always terminated unless -1 is returned.
int32_t l10n_load_string(uint32_t id, char *buffer, int32_t size) {
  if (!buffer || size <= 0) return -1;
  char hint[512];
  const char *text = nullptr;
  size_t length = 0;
  if (s_hint && s_hint(id, hint, sizeof hint)) {
    hint[sizeof hint - 1] = 0;
    text = hint;
    length = std::strlen(hint);
  } else {
    TextEntry *entry = find_text(id);
    if (!entry) return -1;
    const std::string *cp = entry_cp(*entry);
    if (!cp || !format_allowed(*entry, *cp)) return -1;
    text = cp->data();
    length = cp->size();
  }
  if (length >= size_t(size)) {
    if (s.repeats[kCut] < kMaxRepeats) {
      ++s.repeats[kCut];
      lx_log("l10n", "string %u is %u bytes, the game's buffer %d: cut", id, uint32_t(length), size);
    }
    // Example: a text of 20 bytes and a buffer of 16 gives 15 bytes copied, the zero at index 15
    // and a result of 15.
    length = size_t(size) - 1;
  }
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return int32_t(length);
}

const char *l10n_text(uint32_t id) {
  TextEntry *entry = find_text(id);
  // No comparison is made here: an entry not yet compared is answered, and only a refusal recorded
  // by l10n_load_string hides it.
  if (!entry || entry->format < 0) return nullptr;
  const std::string *cp = entry_cp(*entry);
  return cp ? cp->c_str() : nullptr;
}

// Does not depend on the conversion, so it can answer for a text that the display code page cannot
// hold.
const char *l10n_text_utf8(uint32_t id) {
  const TextEntry *entry = find_text(id);
  return entry && entry->format >= 0 ? entry->utf8.c_str() : nullptr;
}

const char *l10n_language(void) {
  return s.language.c_str();
}

uint32_t l10n_release_language(void) {
  return s.release_language;
}

int l10n_active(void) {
  return s.codepage != 0;
}

l10n_counts_t l10n_counts(void) {
  return {s.codepage,         uint32_t(s.text.size()), s.port_strings,
          s.release_captions, s.port_captions,         s.interface_entries};
}

int l10n_caption_scan_done(void) {
  return s.scan_done ? 1 : 0;
}

// Recognizes a caption by its content alone, without pack or sample id. The returned block belongs
// to the session state and must not be freed.
const void *l10n_caption_for(const void *english, uint32_t length, uint32_t *size) {
  if (!s.scan_done || !english) return nullptr;
  const int32_t entry = map_find(dvh_caption_fingerprint(english, length));
  if (entry < 0) return nullptr;
  if (size) *size = uint32_t(s.captions[size_t(entry)].block.size());
  return s.captions[size_t(entry)].block.data();
}

const void *l10n_caption(const char *pack, uint32_t sample_id, uint32_t *size) {
  for (const CaptionEntry &entry : s.captions)
    if (entry.sample_id == sample_id && entry.pack == pack) {
      if (size) *size = uint32_t(entry.block.size());
      return entry.block.data();
    }
  return nullptr;
}

}  // extern "C"
