/*
 * Turns game paths with drive letters, either slash and any letter case into host paths spelled as
 * the host's folders spell them. split cuts the text, normalise applies the current folder and
 * removes "." and "..", and resolve_normalised walks down from the drive's root, asking
 * find_component for each name. Reads may first be answered by lookup callbacks. All state sits in
 * the dvh_vpath object, and even a plain resolve changes its folder cache, so threads sharing one
 * need a lock around it. A drive has to be mounted before anything resolves; the first mount also
 * sets the current folder.
 */
#include "dvh_vpath.h"

#include <dirent.h>

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kMaxDrives = 8;
constexpr int kCacheSlots = 128;
// Counts the closing zero, so the longest path has 1023 characters.
constexpr size_t kMaxPath = 1024;  // game paths and host paths stay below this
constexpr size_t kMaxComponents = 64;
constexpr size_t kMaxComponentLength = 255;

// Folds ASCII letters only, whatever the locale; bytes of other characters have to match exactly.
char fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string folded(const std::string &text) {
  std::string out(text);
  for (char &c : out) c = fold(c);
  return out;
}

bool equal_folded(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

char upper_letter(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// One cached folder listing. The two maps index the names: exact spelling, and the first name
// in listing order for each case-folded spelling, so a lookup costs one hash, not a scan.
struct Listing {
  bool used = false;
  std::string folder;
  std::vector<std::string> names;
  std::unordered_map<std::string, size_t> exact;
  std::unordered_map<std::string, size_t> by_folded;

  void clear_names() {
    names.clear();
    exact.clear();
    by_folded.clear();
  }

  // The exact spelling goes first, so where a host folder holds both "Save" and "SAVE", each can
  // still be reached by its own name.
  const std::string *find(const std::string &component) const {
    if (auto it = exact.find(component); it != exact.end()) return &names[it->second];
    if (auto it = by_folded.find(folded(component)); it != by_folded.end()) return &names[it->second];
    return nullptr;
  }
};

// The drive and the leading separator are independent: "C:a" has a drive but is not absolute, "\a"
// is absolute without a drive.
struct Parsed {
  char drive = 0;  // upper case, 0 for none
  bool absolute = false;
  std::vector<std::string> components;
};

struct Normalised {
  char drive = 0;
  std::vector<std::string> components;
};

}  // namespace

// letters and roots run in parallel, and only the first drive_count of each are in use.
// cache_index has to name the slot whose listing holds that same folder; find_component and
// dvh_vpath_invalidate change both together.
struct dvh_vpath {
  char letters[kMaxDrives] = {};
  std::string roots[kMaxDrives];
  int drive_count = 0;
  std::string cwd;
  Listing cache[kCacheSlots];
  std::unordered_map<std::string, int> cache_index;  // host folder -> cache slot
  // Slots are reused in turn, so the one taken is the longest since it was assigned, however often
  // it was hit.
  int next_slot = 0;
  int listings_read = 0;
  int cache_hits = 0;
  char overlay_drive = 0;
  std::string overlay_folder;
  dvh_vpath_lookup_fn overlay_lookup = nullptr;
  dvh_vpath_lookup_fn drive_by_components = nullptr;
  dvh_vpath_lookup_fn drive_by_text = nullptr;
};

namespace {

// Cuts a path without looking at the host: "c:\Data//a.txt" gives drive C, absolute, and the
// components "Data" and "a.txt". Runs of separators count as one and a trailing one adds nothing.
// The result is added to out, which has to start empty.
int split(const char *path, Parsed &out) {
  if (!path) return DVH_VPATH_BAD;
  const size_t length = std::strlen(path);
  if (length == 0 || length >= kMaxPath) return DVH_VPATH_BAD;
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(path[i]) < 32) return DVH_VPATH_BAD;
  size_t at = 0;
  if (length >= 2 && is_letter(path[0]) && path[1] == ':') {
    out.drive = upper_letter(path[0]);
    at = 2;
  }
  if (at < length && is_separator(path[at])) out.absolute = true;
  while (at < length) {
    while (at < length && is_separator(path[at])) ++at;
    const size_t start = at;
    while (at < length && !is_separator(path[at])) ++at;
    if (at == start) break;
    if (out.components.size() == kMaxComponents || at - start > kMaxComponentLength) return DVH_VPATH_BAD;
    out.components.emplace_back(path + start, at - start);
  }
  return DVH_VPATH_OK;
}

// With the current folder "C:\Game\", "D:\x" stands alone, "D:x" starts at the root of D, "\x" at
// the root of C, and "x" in C:\Game. There is no current folder per drive.
int normalise(const dvh_vpath *layer, const char *path, Normalised &out) {
  Parsed parsed;
  if (const int r = split(path, parsed); r != DVH_VPATH_OK) return r;
  std::vector<std::string> start;
  if (parsed.drive && parsed.absolute) {
    out.drive = parsed.drive;
  } else {
    Parsed cwd;
    // The current folder is empty until the first mount, so a path that depends on it fails before
    // then.
    if (layer->cwd.empty() || split(layer->cwd.c_str(), cwd) != DVH_VPATH_OK) return DVH_VPATH_BAD;
    if (parsed.drive && parsed.drive != cwd.drive) {
      out.drive = parsed.drive;
    } else {
      out.drive = cwd.drive;
      if (!parsed.absolute) start = std::move(cwd.components);
    }
  }
  out.components = std::move(start);
  for (std::string &component : parsed.components) {
    if (component == ".") continue;
    if (component == "..") {
      // Going above the root is an error of its own and is not held at the root: from "C:\Game\",
      // "..\Data" gives "Data", but "..\..\Data" fails.
      if (out.components.empty()) return DVH_VPATH_ABOVE_ROOT;
      out.components.pop_back();
      continue;
    }
    // Checked again because the current folder's components and the path's add up here.
    if (out.components.size() == kMaxComponents) return DVH_VPATH_BAD;
    out.components.push_back(std::move(component));
  }
  return DVH_VPATH_OK;
}

int drive_slot(const dvh_vpath *layer, char letter) {
  for (int i = 0; i < layer->drive_count; ++i)
    if (layer->letters[i] == letter) return i;
  return -1;
}

// Reads a host folder's names into the listing; false when it cannot be read.
bool read_listing(const std::string &folder, Listing &listing) {
  listing.clear_names();
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return false;
  try {
    while (const dirent *entry = ::readdir(dir)) {
      const char *name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // The maps keep indexes, not pointers, because names moves its strings as it grows.
      const size_t index = listing.names.size();
      listing.names.emplace_back(name);
      listing.exact.emplace(listing.names.back(), index);
      listing.by_folded.emplace(folded(listing.names.back()), index);  // keeps the first
    }
  } catch (const std::bad_alloc &) {
    // Memory shortage drops the names not yet taken; what was read stays usable.
  }
  ::closedir(dir);
  return true;
}

// The host spelling of a component inside a host folder, or false when there is none.
bool find_component(dvh_vpath *layer, const std::string &folder, const std::string &component,
                    std::string &host_name) {
  // A hit in a cached listing costs no disk access, while a miss reads the folder again, so a new
  // host file is found without dvh_vpath_invalidate. The reverse does not hold: a name removed on
  // the host is still found until its folder is read again or invalidated.
  Listing *listing = nullptr;
  if (auto it = layer->cache_index.find(folder); it != layer->cache_index.end()) {
    listing = &layer->cache[it->second];
    if (const std::string *name = listing->find(component)) {
      ++layer->cache_hits;
      host_name = *name;
      return true;
    }
  } else {
    const int slot = layer->next_slot;
    layer->next_slot = (layer->next_slot + 1) % kCacheSlots;
    listing = &layer->cache[slot];
    // The old folder's index entry has to go before the slot changes hands, or a lookup of that
    // folder would get another folder's names.
    if (listing->used) layer->cache_index.erase(listing->folder);
    listing->clear_names();
    listing->used = true;
    listing->folder = folder;
    layer->cache_index[folder] = slot;
  }
  // Not cached, or missing from the cached names: the folder may have changed behind the
  // cache, so it is read again once.
  if (!read_listing(folder, *listing)) {
    // The slot stays assigned with no names, so the next lookup in this folder misses and tries
    // the disk again.
    listing->clear_names();
    return false;
  }
  ++layer->listings_read;
  if (const std::string *name = listing->find(component)) {
    host_name = *name;
    return true;
  }
  return false;
}

// host grows by one component per round and is also the cache key, so it never ends in a slash
// except as "/" itself. With no components the result is the drive's root.
int resolve_normalised(dvh_vpath *layer, const Normalised &path, bool create, char *out, size_t capacity) {
  if (layer->drive_count == 0) return DVH_VPATH_BAD;
  const int slot = drive_slot(layer, path.drive);
  if (slot < 0) return DVH_VPATH_BAD;
  std::string host = layer->roots[slot];
  if (host.size() >= kMaxPath) return DVH_VPATH_TOO_LONG;
  for (size_t i = 0; i < path.components.size(); ++i) {
    const std::string &component = path.components[i];
    std::string name;
    if (!find_component(layer, host, component, name)) {
      // With create only the last component may be missing, and it keeps the caller's spelling;
      // the folders above it have to exist. Under root "/data", "SAVE\New.dat" becomes
      // "/data/save/New.dat" when the host has "save" without that file.
      if (!(create && i + 1 == path.components.size())) return DVH_VPATH_NOT_FOUND;
      name = component;
    }
    if (host != "/") host += '/';
    host += name;
    if (host.size() >= kMaxPath) return DVH_VPATH_TOO_LONG;
  }
  // out is written only once the whole path and its closing zero fit.
  if (host.size() >= capacity) return DVH_VPATH_TOO_LONG;
  std::memcpy(out, host.c_str(), host.size() + 1);
  return DVH_VPATH_OK;
}

// The lookup callbacks get '/' between components, whichever separator the game used.
std::string join(const std::vector<std::string> &components, size_t from) {
  std::string out;
  for (size_t i = from; i < components.size(); ++i) {
    if (i > from) out += '/';
    out += components[i];
  }
  return out;
}

// Looks at the first component alone, so the overlay folder itself counts as well as everything
// below it. A path on another drive never does.
bool on_overlay(const dvh_vpath *layer, const Normalised &path) {
  return layer->overlay_lookup && path.drive == layer->overlay_drive && !path.components.empty() &&
         equal_folded(path.components[0], layer->overlay_folder);
}

}  // namespace

extern "C" {

const char *dvh_vpath_result_name(int result) {
  switch (result) {
    case DVH_VPATH_OK:
      return "ok";
    case DVH_VPATH_NOT_FOUND:
      return "not found";
    case DVH_VPATH_ABOVE_ROOT:
      return "above the drive root";
    case DVH_VPATH_BAD:
      return "bad path";
    case DVH_VPATH_TOO_LONG:
      return "too long";
    default:
      return "?";
  }
}

dvh_vpath *dvh_vpath_new(void) {
  return new (std::nothrow) dvh_vpath();
}

void dvh_vpath_free(dvh_vpath *layer) {
  delete layer;
}

int dvh_vpath_mount(dvh_vpath *layer, char letter, const char *host_folder) {
  if (!layer || !host_folder || *host_folder == '\0' || !is_letter(letter)) return 0;
  const char drive = upper_letter(letter);
  // Drives cannot be mounted again under the same letter; the first root stays.
  if (drive_slot(layer, drive) >= 0 || layer->drive_count == kMaxDrives) return 0;
  try {
    // Trailing slashes go, since resolve_normalised adds its own and the cache compares folders by
    // exact text. A lone "/" is kept.
    std::string root(host_folder);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    layer->letters[layer->drive_count] = drive;
    layer->roots[layer->drive_count] = std::move(root);
    ++layer->drive_count;
    if (layer->drive_count == 1) layer->cwd = std::string(1, drive) + ":\\";
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

const char *dvh_vpath_cwd(const dvh_vpath *layer) {
  return layer ? layer->cwd.c_str() : "";
}

// Checks that the drive is mounted but not that the folder exists on the host. The stored text
// always ends in a backslash: "..\Data" from "C:\Game\" gives "C:\Data\".
int dvh_vpath_chdir(dvh_vpath *layer, const char *path) {
  if (!layer || layer->drive_count == 0) return 0;
  try {
    Normalised normalised;
    if (normalise(layer, path, normalised) != DVH_VPATH_OK) return 0;
    if (drive_slot(layer, normalised.drive) < 0) return 0;
    std::string text = std::string(1, normalised.drive) + ":\\";
    for (const std::string &component : normalised.components) text += component + "\\";
    // Keeps the current folder short enough for split, which normalise runs on it for each path
    // that depends on it.
    if (text.size() > kMaxPath - 1) return 0;
    layer->cwd = std::move(text);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  return 1;
}

int dvh_vpath_resolve(dvh_vpath *layer, const char *path, int create, char *out, size_t capacity) {
  if (!layer || !path || !out || capacity == 0) return DVH_VPATH_BAD;
  try {
    Normalised normalised;
    if (const int r = normalise(layer, path, normalised); r != DVH_VPATH_OK) return r;
    return resolve_normalised(layer, normalised, create != 0, out, capacity);
  } catch (const std::bad_alloc &) {
    return DVH_VPATH_BAD;
  }
}

// Asks the callbacks before the host. A path below the overlay folder goes to overlay_lookup
// alone; other paths go to drive_by_components, then to drive_by_text. When none answers, the host
// folders are searched. served is 1 only when a callback answered.
int dvh_vpath_resolve_read(dvh_vpath *layer, const char *path, char *out, size_t capacity, int *served) {
  if (served) *served = 0;
  if (!layer || !path || !out || capacity == 0) return DVH_VPATH_BAD;
  try {
    Normalised normalised;
    if (const int r = normalise(layer, path, normalised); r != DVH_VPATH_OK) return r;
    const bool below = on_overlay(layer, normalised);
    // The overlay folder itself has no relative path to look up, so it goes straight to the host.
    if (below && normalised.components.size() > 1) {
      const std::string relative = join(normalised.components, 1);
      if (relative.size() <= kMaxPath - 1 && layer->overlay_lookup(relative.c_str(), out, capacity)) {
        if (served) *served = 1;
        return DVH_VPATH_OK;
      }
    } else if (!below && layer->overlay_lookup) {
      // Both drive lookups are asked only while overlay_lookup is set. This one also needs the
      // overlay's drive and gets the normalised components.
      if (layer->drive_by_components && normalised.drive == layer->overlay_drive &&
          !normalised.components.empty()) {
        const std::string all = join(normalised.components, 0);
        if (all.size() <= kMaxPath - 1 && layer->drive_by_components(all.c_str(), out, capacity)) {
          if (served) *served = 1;
          return DVH_VPATH_OK;
        }
      }
      // This lookup gets the path exactly as the caller wrote it, on any drive, but only after
      // normalise has accepted it.
      if (layer->drive_by_text && layer->drive_by_text(path, out, capacity)) {
        if (served) *served = 1;
        return DVH_VPATH_OK;
      }
    }
    return resolve_normalised(layer, normalised, false, out, capacity);
  } catch (const std::bad_alloc &) {
    return DVH_VPATH_BAD;
  }
}

void dvh_vpath_set_overlay(dvh_vpath *layer, char letter, const char *folder, dvh_vpath_lookup_fn lookup) {
  if (!layer) return;
  try {
    layer->overlay_drive = upper_letter(letter);
    // An empty folder name matches no path, since split never yields an empty component.
    layer->overlay_folder = folder ? std::string(folder).substr(0, 255) : std::string();
    // A null lookup switches off the whole overlay, including the drive lookups and the refusal of
    // writes.
    layer->overlay_lookup = lookup;
  } catch (const std::bad_alloc &) {
    layer->overlay_lookup = nullptr;
  }
}

void dvh_vpath_set_drive_overlay(dvh_vpath *layer, dvh_vpath_lookup_fn by_components,
                                 dvh_vpath_lookup_fn by_text) {
  if (!layer) return;
  layer->drive_by_components = by_components;
  layer->drive_by_text = by_text;
}

// dvh_vpath_resolve does not ask this itself, so a caller about to write has to. A malformed path
// is not refused here; resolving it reports the error.
int dvh_vpath_write_refused(dvh_vpath *layer, const char *path) {
  if (!layer || !path || !layer->overlay_lookup) return 0;
  try {
    Normalised normalised;
    if (normalise(layer, path, normalised) != DVH_VPATH_OK) return 0;
    return on_overlay(layer, normalised) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return 1;  // when in doubt, the overlay folder stays unwritten
  }
}

// host_folder has to be spelled as resolving spells it, trailing slashes aside, because the index
// is searched by exact text. Needed after a removal or a rename, which a cached listing would not
// show.
void dvh_vpath_invalidate(dvh_vpath *layer, const char *host_folder) {
  if (!layer || !host_folder) return;
  try {
    std::string folder(host_folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    auto it = layer->cache_index.find(folder);
    if (it == layer->cache_index.end()) return;
    Listing &listing = layer->cache[it->second];
    listing.clear_names();
    // Marked unused so that recycling this slot later cannot erase the index entry the same folder
    // may have gained in another slot.
    listing.used = false;
    listing.folder.clear();
    layer->cache_index.erase(it);
  } catch (const std::bad_alloc &) {
  }
}

// listings counts successful folder reads, and hits counts components found without one.
void dvh_vpath_stats(const dvh_vpath *layer, int *listings, int *hits) {
  if (listings) *listings = layer ? layer->listings_read : 0;
  if (hits) *hits = layer ? layer->cache_hits : 0;
}

}  // extern "C"
