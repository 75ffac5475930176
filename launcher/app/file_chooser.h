// The model of the launcher's built-in file and folder chooser: which chooser a request uses,
// the places on its left, one folder's listing with its filter and order, the folder it opens
// in, and the size text beside a file. Interface thread only; nothing here logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

// One entry of a listing.
struct FolderEntry {
  std::string name;
  bool is_folder = false;  // symbolic links followed
  std::uint64_t size = 0;  // a file's bytes; 0 for a folder or an unreadable size
};

// One folder's listing.
struct FolderContents {
  std::filesystem::path folder;  // as given
  std::vector<FolderEntry> entries;
  bool opened = false;  // the folder could be opened (a walk that failed part-way keeps what it read)
};

// One row of the side list.
struct Place {
  std::string label;  // English; translated when shown
  std::filesystem::path path;
};

// DVH_FILE_CHOOSER in lower case when it is "builtin" or "native"; otherwise "".
std::string_view FileChooserPreference();
// "builtin" wins, then "native"; otherwise never with `native_only`, else under gamescope or
// without a desktop picker.
bool UseBuiltInFileChooser(bool native_only, bool in_gamescope, bool picker_available,
                           std::string_view preference);
// Whether "zenity" or "kdialog" is executable in a folder of PATH (an empty element is ".").
bool FilePickerAvailable();
// The folders (links followed) and the regular files whose lower-cased extension is one of the
// ";"-separated filter items (every file for an empty filter, none for "/"); names starting with
// "." only with `show_hidden`. Folders first, then by lower-cased name, then by name.
FolderContents ListFolder(const std::filesystem::path &folder, std::string_view filter, bool show_hidden);
// "Program folder", "Home" (HOME, else USERPROFILE) with its Downloads, Desktop and Documents,
// the sub-folders of /run/media, /run/media/$USER, /media/$USER, /media and /mnt, and
// "Computer" (/); each folder once, only existing ones.
std::vector<Place> StandardPlaces(const std::filesystem::path &program_folder);
// The first place whose listing holds a file; else the first place; else the current folder.
std::filesystem::path StartingFolder(const std::vector<Place> &places, std::string_view filter);
// "%.1f GB" from 1 GiB, "%.1f MB" from 1 MiB, else whole KB rounded up.
std::string FormatSize(std::uint64_t bytes);

}  // namespace dvh
