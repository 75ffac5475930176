/*
 * Reads the environment and the file system to answer what a file chooser needs, and keeps nothing
 * between calls. StandardPlaces builds the side list, StartingFolder runs ListFolder over it to
 * find a useful first folder, and ListFolder also gives the listings shown later. File system
 * errors are taken as error codes and lead to shorter or empty results.
 */
#include "file_chooser.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace dvh {
namespace {

namespace fs = std::filesystem;

// Changes ASCII letters only, whatever the locale. The bytes of UTF-8 names pass through whole,
// but accented capitals stay different from their small forms.
std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsFolder(const fs::path &path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::string EnvText(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

bool FilterAdmits(std::string_view filter, const std::string &extension) {
  if (filter.empty()) return true;
  const std::string wanted = Lower(extension);
  std::size_t start = 0;
  // For ".zip;.7z;.rar", 13 characters long, `end` is 4, 8 and 13, and `start` then becomes 14,
  // which stops the loop. A missing separator counts as the end of the text. A file without an
  // extension matches no item.
  while (start <= filter.size()) {
    const std::size_t end = std::min(filter.find(';', start), filter.size());
    if (!wanted.empty() && Lower(std::string(filter.substr(start, end - start))) == wanted) return true;
    start = end + 1;
  }
  return false;
}

bool ChooserBefore(const FolderEntry &a, const FolderEntry &b) {
  if (a.is_folder != b.is_folder) return a.is_folder;
  const std::string la = Lower(a.name), lb = Lower(b.name);
  if (la != lb) return la < lb;
  // Names that differ only in case still get a fixed order: "Save" comes before "save".
  return a.name < b.name;
}

void AddIfFolder(std::vector<Place> &places, std::string label, const fs::path &folder) {
  if (folder.empty() || !IsFolder(folder)) return;
  // Paths are compared as written, and the first label wins: a program folder that is also the
  // home folder stays "Program folder".
  for (const Place &p : places)
    if (p.path.compare(folder) == 0) return;
  places.push_back({std::move(label), folder});
}

void AddChildren(std::vector<Place> &places, const fs::path &parent) {
  std::vector<fs::path> children;
  std::error_code ec;
  fs::directory_iterator it(parent, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    if (IsFolder(it->path())) children.push_back(it->path());
  }
  // Directory order is unspecified, so the children are sorted before they become rows. A parent
  // that cannot be opened adds none.
  std::sort(children.begin(), children.end());
  for (const fs::path &child : children) AddIfFolder(places, child.filename().string(), child);
}

}  // namespace

// The views point at string literals, not at the local text, so they stay valid after the return.
std::string_view FileChooserPreference() {
  const std::string value = Lower(EnvText("DVH_FILE_CHOOSER"));
  if (value == "builtin") return "builtin";
  if (value == "native") return "native";
  return "";
}

bool UseBuiltInFileChooser(bool native_only, bool in_gamescope, bool picker_available,
                           std::string_view preference) {
  if (preference == "builtin") return true;
  if (preference == "native") return false;
  if (native_only) return false;
  return in_gamescope || !picker_available;
}

bool FilePickerAvailable() {
  const std::string path = EnvText("PATH");
  std::size_t start = 0;
  // The test includes the end itself so that a trailing colon counts: "/bin:" gives "/bin" and
  // then an empty element at position 5.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(':', start), path.size());
    const fs::path folder = end == start ? fs::path(".") : fs::path(path.substr(start, end - start));
    for (const char *program : {"zenity", "kdialog"})
      if (::access((folder / program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

FolderContents ListFolder(const fs::path &folder, std::string_view filter, bool show_hidden) {
  FolderContents out;
  out.folder = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // `opened` stays false here, which lets the caller tell an unreadable folder from an empty one.
  if (ec) return out;
  out.opened = true;
  for (; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || (name[0] == '.' && !show_hidden)) continue;
    // Apart from the walk's own error code, so an entry whose type cannot be read is skipped
    // without ending the listing.
    std::error_code type_ec;
    const fs::file_status status = fs::status(it->path(), type_ec);  // follows a link
    if (type_ec) continue;
    if (fs::is_directory(status)) {
      out.entries.push_back({name, true, 0});
    } else if (fs::is_regular_file(status) && FilterAdmits(filter, it->path().extension().string())) {
      std::error_code size_ec;
      const std::uintmax_t size = fs::file_size(it->path(), size_ec);
      out.entries.push_back({name, false, size_ec ? 0 : static_cast<std::uint64_t>(size)});
    }
    if (ec) break;
  }
  std::sort(out.entries.begin(), out.entries.end(), ChooserBefore);
  return out;
}

std::vector<Place> StandardPlaces(const fs::path &program_folder) {
  // The order matters twice: it is the order of the rows, and StartingFolder takes the first match
  // in it.
  std::vector<Place> places;
  AddIfFolder(places, "Program folder", program_folder);
  std::string home = EnvText("HOME");
  if (home.empty()) home = EnvText("USERPROFILE");
  if (!home.empty()) {
    const fs::path h(home);
    AddIfFolder(places, "Home", h);
    for (const char *sub : {"Downloads", "Desktop", "Documents"}) AddIfFolder(places, sub, h / sub);
  }
  AddChildren(places, "/run/media");
  const std::string user = EnvText("USER");
  if (!user.empty()) {
    AddChildren(places, fs::path("/run/media") / user);
    AddChildren(places, fs::path("/media") / user);
  }
  AddChildren(places, "/media");
  AddChildren(places, "/mnt");
  AddIfFolder(places, "Computer", "/");
  return places;
}

fs::path StartingFolder(const std::vector<Place> &places, std::string_view filter) {
  for (const Place &place : places) {
    // Looks only at the files directly in each place, not in its sub-folders.
    const FolderContents listing = ListFolder(place.path, filter, false);
    for (const FolderEntry &e : listing.entries)
      if (!e.is_folder) return place.path;
  }
  if (!places.empty()) return places.front().path;
  std::error_code ec;
  fs::path here = fs::current_path(ec);
  return ec ? fs::path() : here;
}

std::string FormatSize(std::uint64_t bytes) {
  char text[32];
  // 1048576 bytes give "1.0 MB", while one byte less gives "1024 KB". Adding 1023 rounds up, so 1
  // byte shows as 1 KB, 1536 as 2 KB, and only an empty file as 0 KB.
  if (bytes > 1073741823ull)
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1073741824.0);
  else if (bytes > 1048575ull)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  else
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 1023) / 1024));
  return text;
}

}  // namespace dvh
