// The launcher's own modal browser for choosing one file or one folder inside the launcher
// window, usable with mouse, keyboard or controller. What it is for, what it lists and what it
// says come from a BrowsePurpose; the caller compares the purpose to act on the answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "file_chooser.h"
#include "imgui.h"
#include "theme.h"

namespace dvh {

struct BrowsePurpose {
  const char *title;       // window title (translated when shown)
  const char *filter;      // ";"-separated extensions with their dots; "/" lists no files
  const char *empty_text;  // shown when nothing is listed
  const char *hint;        // muted help line at the bottom
  bool pick_folder;        // true: "Choose this folder"; false: a file is chosen by clicking it
};

extern const BrowsePurpose kBrowseDisc;
extern const BrowsePurpose kBrowseInstallFolder;
extern const BrowsePurpose kBrowseDiscFolder;
extern const BrowsePurpose kBrowseLevelArchive;
extern const BrowsePurpose kBrowseLevelFolder;
extern const BrowsePurpose kBrowseLinkFolder;
extern const BrowsePurpose kBrowseRelocateFolder;

class DiscBrowser {
 public:
  // Shows the browser from the next Draw on, with the places built from `start` (the program's
  // folder); it starts in the folder left last time when that still exists.
  void Open(const std::filesystem::path &start, const BrowsePurpose &purpose);
  // Draws the modal while `open`; the chosen path on the frame of the choice, else nothing.
  std::optional<std::filesystem::path> Draw(ImFont *font, float size, const zel::Theme &theme);
  // Shows a folder (weakly canonical, else as given).
  void Go(const std::filesystem::path &target);
  // The filter in force: none with "Show all files" for a file purpose, else the purpose's.
  std::string_view Filter() const;

  const BrowsePurpose *purpose = &kBrowseDisc;
  bool open = false;
  bool popup_opened = false;
  bool show_all = false;
  bool refocus = false;
  std::filesystem::path folder;
  std::vector<Place> places;
  std::filesystem::path listing_folder;
  std::vector<FolderEntry> entries;
  bool readable = false;
};

}  // namespace dvh
