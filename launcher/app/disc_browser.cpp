/*
 * Runs a modal ImGui popup in which the user walks through folders and picks a file or a folder.
 * Open sets the purpose and the places and loads a first listing; Draw is then called each frame
 * and returns a path only on the frame of the choice. Every change of folder or filter passes
 * through Go, which reads the disk once and stores the listing that Draw shows until the next
 * change. The flags `open`, `popup_opened` and `refocus` carry requests from one frame to the
 * next.
 */
#include "disc_browser.h"

#include <system_error>

#include "launcher_text.h"
#include "path_text.h"
#include "theme.h"
#include "ui.h"

namespace dvh {
namespace {

namespace fs = std::filesystem;

constexpr const char *kFolderEmpty = "No folders here.";

bool HasParent(const fs::path &folder) {
  // The parent of "/" is "/" itself, so without the second test the root would offer a way up that
  // leads nowhere.
  return folder.has_parent_path() && folder.parent_path() != folder;
}

}  // namespace

const BrowsePurpose kBrowseDisc = {
    "Select your Dravenholt disc image (.iso)", ".iso", "No .iso files or folders here.",
    "Choose the .iso file. Controller: D-pad to move, A to choose, B to cancel.", false};
// A file's extension is empty or starts with a dot, so the filter "/" matches no file and only
// folders are listed.
const BrowsePurpose kBrowseInstallFolder = {
    "Select the folder of your Dravenholt installation", "/", kFolderEmpty,
    "Open the game's folder, or a copy of the disc, then choose it. Controller: D-pad to move, A to choose, B "
    "to cancel.",
    true};
const BrowsePurpose kBrowseDiscFolder = {
    "Select the folder of the original disc", "/", kFolderEmpty,
    "Open the folder that holds a copy of the disc, then choose it. Controller: D-pad to move, A to choose, B "
    "to cancel.",
    true};
const BrowsePurpose kBrowseLevelArchive = {
    "Select a custom level (.zip, .7z or .rar)", ".zip;.7z;.rar", "No .zip, .7z or .rar files or folders here.",
    "Choose the archive. Controller: D-pad to move, A to choose, B to cancel.", false};
const BrowsePurpose kBrowseLevelFolder = {
    "Select the folder of a custom level", "/", kFolderEmpty,
    "Open the level's folder, then choose it. Controller: D-pad to move, A to choose, B to cancel.", true};
const BrowsePurpose kBrowseLinkFolder = {
    "Select a folder of custom levels to link", "/", kFolderEmpty,
    "Open the folder that holds the levels, then choose it. Controller: D-pad to move, A to choose, B to "
    "cancel.",
    true};
const BrowsePurpose kBrowseRelocateFolder = {
    "Select where the linked folder is now", "/", kFolderEmpty,
    "Open the folder in its new place, then choose it. Controller: D-pad to move, A to choose, B to cancel.",
    true};

// ListFolder takes the empty filter as "every file". A folder purpose keeps its "/" whatever
// show_all says.
std::string_view DiscBrowser::Filter() const {
  if (show_all && !purpose->pick_folder) return "";
  return purpose->filter;
}

void DiscBrowser::Open(const fs::path &start, const BrowsePurpose &p) {
  // Only the address is kept, so the purpose must live as long as the browser uses it, as the
  // constants above do.
  purpose = &p;
  places = StandardPlaces(start);
  show_all = false;
  open = true;
  popup_opened = false;
  std::error_code ec;
  const bool still_there = !folder.empty() && fs::is_directory(folder, ec);
  // Comes last because Go reads the purpose and show_all through Filter, and StartingFolder needs
  // the new places. For a folder purpose no listing holds a file, so a first opening lands on the
  // first place.
  Go(still_there ? folder : StartingFolder(places, purpose->filter));
}

void DiscBrowser::Go(const fs::path &target) {
  std::error_code ec;
  // Resolves links and ".." where it can, so going up from a linked folder leads to the parent of
  // the link's target. The target may be `folder` itself, as from the show-all switch, so it is
  // read before `folder` changes.
  fs::path canonical = fs::weakly_canonical(target, ec);
  folder = ec ? target : canonical;
  FolderContents listing = ListFolder(folder, Filter(), false);
  listing_folder = listing.folder;
  entries = std::move(listing.entries);
  readable = listing.opened;
  // Asks the next drawn listing to focus its first entry. With an empty listing the request stays
  // set until one with entries is shown.
  refocus = true;
}

std::optional<fs::path> DiscBrowser::Draw(ImFont *font, float size, const zel::Theme &theme) {
  if (!open) return std::nullopt;
  const char *title = Tr(purpose->title);
  if (!popup_opened) {
    // Called once per Open. When ImGui closes the popup by itself, nothing opens it again, and the
    // failed begin below can clear `open`. The title is also the popup's identity, so both calls
    // must get the same text.
    ImGui::OpenPopup(title);
    popup_opened = true;
  }
  const ImGuiViewport *viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(viewport->Size.x * 0.88f, viewport->Size.y * 0.86f), ImGuiCond_Always);
  ImGui::PushFont(font, size);
  const ImVec4 header(theme.accent.x, theme.accent.y, theme.accent.z, 0.35f);
  const std::pair<ImGuiCol, ImVec4> colours[] = {
      {ImGuiCol_WindowBg, zel::Opaque(theme.popup)},
      {ImGuiCol_PopupBg, zel::Opaque(theme.popup)},
      {ImGuiCol_TitleBg, theme.surface},
      {ImGuiCol_TitleBgActive, theme.surface},
      {ImGuiCol_ChildBg, theme.surface},
      {ImGuiCol_FrameBg, theme.control},
      {ImGuiCol_Button, theme.control},
      {ImGuiCol_FrameBgHovered, theme.control_hover},
      {ImGuiCol_ButtonHovered, theme.control_hover},
      {ImGuiCol_HeaderHovered, theme.control_hover},
      {ImGuiCol_FrameBgActive, theme.control_active},
      {ImGuiCol_ButtonActive, theme.control_active},
      {ImGuiCol_HeaderActive, theme.control_active},
      {ImGuiCol_Header, header},
      {ImGuiCol_CheckMark, theme.accent},
      {ImGuiCol_NavCursor, theme.accent},
      {ImGuiCol_Text, theme.text},
      {ImGuiCol_TextDisabled, theme.text_muted},
  };
  // Pushed before the popup begins, since its background and title bar take their colours there.
  // Both ways out below must pop the same number of colours and the font.
  for (const auto &[slot, colour] : colours) ImGui::PushStyleColor(slot, colour);
  const int pushed = static_cast<int>(std::size(colours));
  bool keep = true;
  if (!ImGui::BeginPopupModal(title, &keep,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_NoSavedSettings)) {
    // Reached when ImGui no longer shows the popup, for instance after its title bar's close
    // button. EndPopup belongs only to a begin that returned true, so just the font and colours
    // are undone.
    open = false;
    ImGui::PopStyleColor(pushed);
    ImGui::PopFont();
    return std::nullopt;
  }
  // `target` is a folder to move to and `chosen` is the answer. The lists below only record them,
  // because calling Go inside a loop would replace the entries being walked.
  std::optional<fs::path> target, chosen;
  bool cancelled = !keep;
  // First row: up, the show-all switch of file purposes, the folder itself.
  ImGui::BeginDisabled(!HasParent(folder));
  // Go can run at once here, as the lists are not drawn yet and the rest of the frame uses the new
  // listing.
  if (ImGui::Button(Tr("Up"))) Go(folder.parent_path());
  ImGui::EndDisabled();
  if (!purpose->pick_folder) {
    ImGui::SameLine();
    // The folder stays the same but the filter has changed, so it must be read again.
    if (ImGui::Checkbox(Tr("Show all files"), &show_all)) Go(folder);
  }
  ImGui::SameLine();
  // A folder too long for the row keeps its end, where the user is, behind a leading ellipsis.
  const std::string shown_folder = Utf8(folder);
  const std::string fitted_folder = zel::FitStart(shown_folder, ImGui::GetContentRegionAvail().x);
  ImGui::TextDisabled("%s", fitted_folder.c_str());
  if (fitted_folder != shown_folder && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
    ImGui::SetTooltip("%s", shown_folder.c_str());

  const ImGuiStyle &style = ImGui::GetStyle();
  // A negative height makes the lists end that far above the bottom, which leaves space for the
  // row of buttons.
  const float height = -ImGui::GetFrameHeightWithSpacing() - style.ItemSpacing.y;
  const float width = ImGui::GetContentRegionAvail().x;
  // Both lists share the window's focus order, so Tab and the arrows pass from the first row
  // through the places and the entries to the bottom row, as they do in the launcher itself.
  const ImGuiChildFlags lists = ImGuiChildFlags_Borders | ImGuiChildFlags_NavFlattened;
  if (ImGui::BeginChild("places", ImVec2(width * 0.24f, height), lists)) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      // The index keeps rows with equal labels apart, such as two drives of the same name under
      // different parents.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(Tr(places[i].label.c_str()), places[i].path == folder)) target = places[i].path;
      ImGui::PopID();
    }
  }
  // EndChild is due whatever BeginChild returned, unlike EndPopup.
  ImGui::EndChild();
  ImGui::SameLine();
  if (ImGui::BeginChild("files", ImVec2(0, height), lists)) {
    if (!readable)
      ImGui::TextDisabled("%s", Tr("This folder cannot be read."));
    else if (entries.empty())
      ImGui::TextDisabled("%s", Tr(show_all ? "This folder is empty." : purpose->empty_text));
    if (HasParent(folder) && ImGui::Selectable(Tr("../  (parent folder)"))) target = folder.parent_path();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const FolderEntry &e = entries[i];
      // Two long names can be shortened to the same text; the index still gives each row its own
      // identity.
      ImGui::PushID(static_cast<int>(i));
      if (i == 0 && refocus) {
        // Shown at once, so a controller's A chooses the entry without a move first.
        ImGui::SetKeyboardFocusHere();
        ImGui::SetNavCursorVisible(true);
        // Left set, it would pull the focus back to the first entry on every frame and the user
        // could not move.
        refocus = false;
      }
      const std::string label = e.is_folder ? e.name + "/" : e.name;
      const std::string bytes = e.is_folder ? std::string() : FormatSize(e.size);
      // Keeps the name clear of the size at the right edge: with 400 pixels available, a size text
      // of 60 and a spacing of 8, the name gets 400 - 60 - 16 = 324. A folder has no size and gets
      // the whole width.
      const float room = ImGui::GetContentRegionAvail().x -
                         (bytes.empty() ? 0 : ImGui::CalcTextSize(bytes.c_str()).x + 2 * style.ItemSpacing.x);
      const std::string fitted = zel::FitEnd(label, room);
      if (ImGui::Selectable((fitted + "##entry").c_str())) {
        if (e.is_folder)
          target = folder / e.name;
        else
          chosen = folder / e.name;
      }
      if (fitted != label && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("%s", label.c_str());
      if (!e.is_folder) {
        ImGui::SameLine(ImGui::GetContentRegionMax().x - ImGui::CalcTextSize(bytes.c_str()).x);
        ImGui::TextDisabled("%s", bytes.c_str());
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  if (purpose->pick_folder) {
    // The answer is the folder that is open, not the entry that has the focus.
    if (ImGui::Button(Tr("Choose this folder"))) chosen = folder;
    ImGui::SameLine();
  }
  if (ImGui::Button(Tr("Cancel"))) cancelled = true;
  // Escape closes the browser as Cancel does (a controller's B arrives as the same cancel).
  if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
    cancelled = true;
  ImGui::SameLine();
  const std::string hint = Tr(purpose->hint);
  const std::string fitted_hint = zel::FitEnd(hint, ImGui::GetContentRegionAvail().x);
  ImGui::TextDisabled("%s", fitted_hint.c_str());
  if (fitted_hint != hint && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) ImGui::SetTooltip("%s", hint.c_str());
  // Both loops are over, so the listing may now be replaced. A choice made on the same frame wins
  // over a move.
  if (target && !chosen) Go(*target);
  if (chosen || cancelled) {
    // Must run before EndPopup, as it acts on the popup being drawn. After a cancel `chosen` is
    // empty, so the caller gets nothing.
    ImGui::CloseCurrentPopup();
    open = false;
  }
  ImGui::EndPopup();
  ImGui::PopStyleColor(pushed);
  ImGui::PopFont();
  return chosen;
}

}  // namespace dvh
