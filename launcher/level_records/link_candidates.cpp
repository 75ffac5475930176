/*
 * Walks a folder tree depth first and collects the packages that can be linked, and separately
 * derives an identity from a package's level names. Each visited folder is first tried as a mod
 * tree, then as a package of its own, and only if it is neither are its subfolders searched. One
 * Finder carries the visit count, the archive count and the candidates through the recursion,
 * while remarks go straight to the caller's notes. Listings are sorted by name, so the result does
 * not follow the order in which the file system hands out entries.
 */
#include "link_candidates.h"

#include <algorithm>
#include <system_error>

#include "dvh_hash.h"
#include "ini_file.h"
#include "package_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "store_folders.h"
#include "text_helpers.h"

namespace dvh {

namespace {

namespace fs = std::filesystem;

// Counts folders over the whole search, not per branch, and includes those turned away for their
// depth.
constexpr std::uint64_t kMaxVisits = 5000;
constexpr int kMaxDepth = 9;  // a folder this far below the searched one is not examined
constexpr std::uint64_t kKvModLimit = 65536;
constexpr int kMissionDepth = 4;
constexpr const char *kTooDeep = "folders too deep or too many were not searched";

struct Entry {
  fs::path path;
  std::string name;
  bool directory = false;
};

// Lists the regular files and folders directly inside, sorted without regard to ASCII case. A
// folder that can't be opened gives an empty list, and an error midway ends the listing with what
// was gathered so far.
std::vector<Entry> Entries(const fs::path &folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code status_ec;
    // The status is that of the entry itself, so a symbolic link is neither file nor folder here
    // and is dropped. This also keeps a link to a parent folder from sending the recursion round
    // in circles.
    const fs::file_status status = fs::symlink_status(it->path(), status_ec);
    if (status_ec || !(fs::is_regular_file(status) || fs::is_directory(status))) continue;
    entries.push_back({it->path(), dvh::file::Utf8Path(it->path().filename()), fs::is_directory(status)});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry &a, const Entry &b) { return LowerAscii(a.name) < LowerAscii(b.name); });
  return entries;
}

bool IsFolder(const fs::path &path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::is_directory(status);
}

// A level file lies in the folder at most `depth` levels down (directly inside is depth 1).
bool HoldsLevel(const fs::path &folder, int depth) {
  // Files at this level are checked before any subfolder is entered, so a shallow level file ends
  // the search early. With a depth of 4, a level file at mission/a/b/c is found, but one in a
  // folder below c is not.
  for (const Entry &entry : Entries(folder)) {
    if (!entry.directory && IsScenePath(entry.name)) return true;
  }
  if (depth <= 1) return false;
  for (const Entry &entry : Entries(folder)) {
    if (entry.directory && HoldsLevel(entry.path, depth - 1)) return true;
  }
  return false;
}

// Many folders can hit the same limit, and the user should read the remark once.
void AddNote(std::vector<std::string> &notes, const std::string &text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

std::string Child(const std::string &prefix, const std::string &name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

class Finder {
 public:
  explicit Finder(std::vector<std::string> &notes) : notes_(notes) {}

  // The searched folder has depth 0, so folders at depth 8 are still examined and those at depth 9
  // only leave a note. The prefix is the path from the searched folder, empty for that folder
  // itself.
  void Visit(const fs::path &folder, const std::string &prefix, int depth) {
    if (++visited_ > kMaxVisits || depth >= kMaxDepth) {
      AddNote(notes_, kTooDeep);
      return;
    }
    const std::vector<Entry> entries = Entries(folder);
    // This has to come before the loop below: a kv_mod.ini alone makes a folder a package there,
    // so the missions of a mod tree would otherwise be hidden behind one candidate for the whole
    // tree.
    if (ModTree(folder, prefix, entries)) return;
    for (const Entry &entry : entries) {
      const std::string lower = LowerAscii(entry.name);
      const bool package_file = !entry.directory && (IsScenePath(lower) || lower == "fm.ini" || lower == "kv_mod.ini");
      bool data_levels = false;
      // Only level files directly inside "data" count, and the candidate is the folder that holds
      // "data", not "data" itself.
      if (entry.directory && lower == "data") {
        for (const Entry &inner : Entries(entry.path)) data_levels = data_levels || (!inner.directory && IsScenePath(inner.name));
      }
      if (package_file || data_levels) {
        LinkCandidate candidate;
        candidate.link.path = folder;
        candidate.link.name = FolderName(folder);
        candidate.relative = prefix.empty() ? "." : prefix;
        candidates_.push_back(std::move(candidate));
        // A package ends the search of its branch: folders inside it do not become candidates, and
        // archives inside it are not counted.
        return;
      }
    }
    for (const Entry &entry : entries) {
      if (entry.directory) {
        Visit(entry.path, Child(prefix, entry.name), depth + 1);
      } else {
        const std::string type = PathType(entry.name);
        if (type == ".zip" || type == ".7z" || type == ".rar") ++archives_;
      }
    }
  }

  std::vector<LinkCandidate> candidates_;
  std::uint64_t archives_ = 0;

 private:
  // The fan missions of a folder's kv_mod.ini, when it names any; true when some were found.
  bool ModTree(const fs::path &folder, const std::string &prefix, const std::vector<Entry> &entries) {
    // On false no candidate has been added, and Visit goes on to treat the folder as an ordinary
    // one.
    const auto kv_mod = std::find_if(entries.begin(), entries.end(),
                                     [](const Entry &e) { return !e.directory && SameText(e.name, "kv_mod.ini"); });
    if (kv_mod == entries.end()) return false;
    std::string text;
    if (!ReadRecordFile(kv_mod->path, kKvModLimit, text)) return false;
    const IniFile ini = ParseIni(text);
    std::string base;
    if (const IniEntry *fm_path = ini.Find("Paths", "FMPath")) {
      const std::string trimmed = TrimmedPath(fm_path->value);
      // A missing or blank FMPath leaves base empty, which means the missions lie directly in this
      // folder. A path that can't be normalised gives up the mod tree altogether.
      if (!trimmed.empty() && !dvh::file::NormalizeRelativePath(trimmed, base, nullptr)) return false;
    }
    std::vector<std::string> mod_paths;
    for (const char *key : {"UberModPaths", "ModPaths"}) {
      const IniEntry *entry = ini.Find("Paths", key);
      if (!entry) continue;
      for (const std::string &part : SplitPlus(entry->value)) {
        std::string normal;
        // Entries that can't be normalised or name no real folder are dropped, so each one kept
        // can go into the link's scope.
        if (dvh::file::NormalizeRelativePath(part, normal, nullptr) &&
            IsFolder(folder / dvh::file::PathFromUtf8(normal))) {
          mod_paths.push_back(normal);
        }
      }
    }
    const fs::path missions = base.empty() ? folder : folder / dvh::file::PathFromUtf8(base);
    std::vector<LinkCandidate> found;
    for (const Entry &entry : Entries(missions)) {
      // Relative to the mod tree's folder, in the same form as mod_paths, so that the two can be
      // compared: base "fms" and entry "one" give "fms/one".
      const std::string relative = base.empty() ? entry.name : base + "/" + entry.name;
      const bool listed = std::any_of(mod_paths.begin(), mod_paths.end(),
                                      [&](const std::string &m) { return SameText(m, relative); });
      // Mod folders can lie beside the missions and are not missions themselves. HoldsLevel comes
      // last because it reads the disk, and the cheaper tests spare it.
      if (!entry.directory || listed || SameText(entry.name, "data") || !HoldsLevel(entry.path, kMissionDepth)) continue;
      LinkCandidate candidate;
      candidate.link.path = folder;
      // The mission alone is not the whole package: the scope also takes in the ini file, under
      // its name as found on disk, and the mod folders.
      candidate.link.scope = {relative, kv_mod->name};
      candidate.link.scope.insert(candidate.link.scope.end(), mod_paths.begin(), mod_paths.end());
      candidate.link.fm = relative;
      candidate.link.name = entry.name;
      // Counted from the searched folder, whereas the link's own paths count from the mod tree's
      // folder.
      candidate.relative = Child(prefix, relative);
      found.push_back(std::move(candidate));
    }
    if (found.empty()) return false;
    candidates_.insert(candidates_.end(), found.begin(), found.end());
    return true;
  }

  std::vector<std::string> &notes_;
  std::uint64_t visited_ = 0;
};

}  // namespace

// Depends on names only, so editing a level keeps the identity, while adding, removing or renaming
// one changes it. Lower-casing and sorting make letter case and the order of the file list
// irrelevant.
std::string LinkIdentity(const std::vector<PackageFile> &files) {
  std::vector<std::string> levels;
  for (const PackageFile &file : files) {
    if (IsScenePath(file.name)) levels.push_back(LowerAscii(file.name));
  }
  std::sort(levels.begin(), levels.end());
  std::string text;
  for (const std::string &level : levels) text += level + "\n";
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_buffer_hex(text.data(), text.size(), hex);
  return hex;
}

std::vector<LinkCandidate> FindLinkCandidates(const std::filesystem::path &folder, std::vector<std::string> &notes) {
  Finder finder(notes);
  // A path that is missing, is a file or is a link yields no candidates and no notes.
  if (IsFolder(folder)) finder.Visit(folder, "", 0);
  if (finder.archives_ != 0) {
    AddNote(notes, std::to_string(finder.archives_) + " archive(s) are not linked: import them with Import ZIP / 7z / RAR");
  }
  // A member is not moved implicitly on return; without std::move the vector would be copied.
  return std::move(finder.candidates_);
}

}  // namespace dvh
