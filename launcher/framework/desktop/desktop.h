// The Linux desktop as the launcher reaches it: file and folder pickers run as the desktop's
// dialog programs (zenity, else kdialog) and addresses or folders opened with xdg-open. The
// programs are started with an argument vector, never through a shell, so no title, filter,
// path or address can change what is run.
#pragma once

#include <string>
#include <vector>

namespace zel {

// One name filter of the file picker: a description and ";"-separated shell patterns.
struct FileFilter {
  std::string name;      // "Level packages (*.zip, *.7z, *.rar)"
  std::string patterns;  // "*.zip;*.7z;*.rar"
};

// The longest picker answer taken; a longer one is refused rather than cut.
inline constexpr std::size_t kMaxPickerAnswer = 4096;

// Modal picker for one file to open; the chosen path, or empty on cancel or when no dialog
// program can run. Titles and filter names come already translated.
std::string BrowseForFile(const std::string &title, const std::vector<FileFilter> &filters);
// Modal folder picker; the chosen folder, or empty.
std::string BrowseForFolder(const std::string &title);
// Opens the address with the desktop's handler, detached; no feedback. An address that
// begins with "-" is not opened (it would read as an option).
void OpenUrl(const std::string &url);
// Opens a folder (or the folder of an existing regular file) in the file manager, detached.
void OpenInFileManager(const std::string &path);
// Whether Shift is held at program start; never detected on this platform.
bool ShiftHeld();

}  // namespace zel
