// The Play page: whether the game can start, which installed edition Play starts, importing,
// repairing and removing editions, and the "Show this launcher" switch.
#include <cstdio>

#include "desktop.h"
#include "file_chooser.h"
#include "launcher_app.h"
#include "launcher_text.h"
#include "lx_paths.h"
#include "user_data.h"

namespace dvh {
namespace {

constexpr const char *kNoPicker = "no file picker: neither zenity nor kdialog is on the PATH";
constexpr const char *kNoPickerFolder = "No file picker was found. Install zenity or kdialog to choose the folder.";

const char *kImportHelp =
    "Select your own disc image (.iso), or the folder of a game you already have: a copy of the disc or an "
    "installation. Supported: English 1.0.116 from the UK or US disc, the Russian edition, the Spanish edition and "
    "the Brazilian Portuguese edition. The version is recognised from its files, never from a file or folder "
    "name. Sources are only read: nothing is mounted and no setup program or executable runs. Each version is "
    "copied into its own folder in the game folder (about 600 MB) and every file is checked before it can be "
    "played. No game files are included. Importing a version that is already installed copies nothing.";

// An edition without a profile or version counts as not playable, and the checks run left to right
// so the version pointer is tested before it is passed on.
bool EditionPlayable(const InstalledVersion &v) {
  return v.profile && v.profile->version && dvh_game_version_playable(v.profile->version);
}

}  // namespace

// Adds at most one suffix to the translated label. The state is tested first, so an edition that
// is not Ready shows its state title in brackets, and "(not playable yet)" appears only on a Ready
// one. Without a profile the label part starts from an empty string.
std::string VersionName(const InstalledVersion &v) {
  std::string name = Tr(v.profile && v.profile->version ? v.profile->version->label : "");
  if (v.state != GameState::Ready)
    name += std::string(" (") + Tr(GameStateTitle(v.state)) + ")";
  else if (!EditionPlayable(v))
    name += Tr(" (not playable yet)");
  return name;
}

// Lists the first eight names but reports the full count. With 10 missing files the text holds
// eight names, then ", ...", and the number 10.
std::string MissingFilesText(const std::vector<std::string> &missing) {
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < 8; ++i) names += (i ? ", " : "") + missing[i];
  if (missing.size() > 8) names += ", ...";
  const char *format =
      Tr("Missing or different from the retail files (%d): %s. Add the folder of the original disc to complete them.");
  // The translated format is filled by search and replace instead of printf, so a translation may
  // put %s before %d or drop either one.
  std::string text = format;
  const std::size_t count_at = text.find("%d");
  // The count goes in before the names. In the other order, a file name containing "%d" could be
  // taken for the placeholder.
  if (count_at != std::string::npos) text.replace(count_at, 2, std::to_string(missing.size()));
  const std::size_t names_at = text.find("%s");
  if (names_at != std::string::npos) text.replace(names_at, 2, names);
  return text;
}

void LauncherApp::PagePlay(zel::Ui &ui) {
  const InstalledVersion *v = Selected();
  bool has_profile = v && v->profile && v->profile->version;
  // Status card.
  std::string title = Tr(GameStateTitle(check.state));
  // \xC2\xB7 is the middle dot in UTF-8. The space after it ends the hex escape, which would
  // otherwise run on into a following hex digit.
  if (has_profile) title += std::string(" \xC2\xB7 ") + Tr(v->profile->version->label);
  std::string text;
  // A Ready state without a known profile does not enter this branch: it falls through to the last
  // one and shows check.detail.
  if (has_profile && check.state == GameState::Ready) {
    if (EditionPlayable(*v))
      text = TrFormat("Game language: %s", Tr(v->profile->version->language_name ? v->profile->version->language_name
                                                                                 : "")) +
             "  \xC2\xB7  " + TrMessage(v->profile->version->origin ? v->profile->version->origin : "");
    else
      text = Tr("This version cannot be played yet.");
  } else if (check.state == GameState::NotInstalled) {
    text = Tr("Import the game from your Dravenholt disc image.");
  } else {
    text = TrMessage(check.detail);
  }
  ui.StatusCard(Playable(v) ? zel::Status::Success : zel::Status::Error, title.c_str(), text.c_str(), -1);

  // The last failed installation.
  if (!install_error_title.empty()) {
    ui.Spacer(4);
    ImGui::PushStyleColor(ImGuiCol_Text, ui.theme().warn_text);
    ImGui::TextWrapped("%s", Tr(install_error_title.c_str()));
    ImGui::PopStyleColor();
    ui.Help((TrInstallMessage(install_error) + Tr(". The installed versions were not changed.")).c_str());
    ui.Spacer(4);
  }

  // Which installed edition Play starts.
  if (versions.size() > 1) {
    ui.Row("Game version",
           "The installed version Play starts. Each version keeps its own saves; the launcher language is chosen in "
           "Gameplay.");
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string preview = has_profile ? VersionName(*v) : std::string();
    if (zel::BeginFittedCombo("##game_version", preview)) {
      for (std::size_t i = 0; i < versions.size(); ++i) {
        const InstalledVersion &entry = versions[i];
        // Picking an entry stores its version id, so entries without a version are left out of the
        // list.
        if (!entry.profile || !entry.profile->version) continue;
        const bool is_selected = static_cast<int>(i) == selected;
        // The index is the ImGui ID, so two entries with the same text remain separate items. It
        // is popped before the pick is handled, which keeps the ID stack balanced when the loop
        // breaks.
        ImGui::PushID(static_cast<int>(i));
        const bool picked = ImGui::Selectable(VersionName(entry).c_str(), is_selected);
        ImGui::PopID();
        if (picked && !is_selected) {
          // The choice is saved as an id, not as a list index, so it does not depend on the order
          // in which the versions are read.
          settings.Set("game_version", entry.profile->version->id);
          Recheck();
          // The versions were read again: the rest of the page reads the new list.
          v = Selected();
          has_profile = v && v->profile && v->profile->version;
          // Leaving the loop here matters: `entry` refers to the list as it was before Recheck(),
          // and must not be used again.
          break;
        }
      }
      ImGui::EndCombo();
    }
  }

  // Game files: progress while an installation runs, else the import buttons.
  ui.Row("Game files", nullptr);
  if (!ui.TaskProgress(install_task)) {
    // Repair means that the selected edition is known but not Ready. It changes both button texts
    // and is handed on to the installation.
    const bool repair = has_profile && v->state != GameState::Ready;
    // Clicks count only when no installation runs and the built-in browser is closed. The buttons
    // are drawn either way.
    const bool idle = install_task.state != zel::Task::State::Running && !browser.open;
    const ImVec2 full(-FLT_MIN, 0);
    const char *first = repair ? "Reinstall from Disc Image..." : "Import Disc Image...";
    // The accent style marks importing as the main step when nothing is installed or the selected
    // edition needs repair. The condition groups as (repair || versions.empty()) ? accent : plain.
    const bool first_clicked = repair || versions.empty() ? ui.AccentButton(first, full) : ImGui::Button(Tr(first), full);
    if (first_clicked && idle) {
      if (UseBuiltInChooser()) {
        // The native dialog's result goes straight to StartInstall together with `repair`. On the
        // built-in browser's path the flag is kept in `reinstall` instead.
        reinstall = repair;
        browser.Open(PortFolder(), kBrowseDisc);
      } else if (FilePickerAvailable()) {
        StartInstall(zel::BrowseForFile(Tr("Select your Dravenholt disc image"), {{Tr("Disc images (*.iso)"), "*.iso"}}),
                     repair);
      } else {
        Log("%s", kNoPicker);
        SetStatus("No file picker was found. Install zenity or kdialog to choose the disc image.", 10);
      }
    }
    const char *second = repair ? "Reinstall from Existing Installation..." : "Import Existing Installation...";
    // The button is called before `idle` is tested. Swapping the two would make the button vanish
    // while the browser is open.
    if (ImGui::Button(Tr(second), full) && idle) {
      if (UseBuiltInChooser()) {
        reinstall = repair;
        browser.Open(PortFolder(), kBrowseInstallFolder);
      } else if (FilePickerAvailable()) {
        const std::string folder = zel::BrowseForFolder(Tr("Select the folder of your Dravenholt installation"));
        // An empty path means that no folder was chosen, and nothing is started.
        if (!folder.empty()) StartFolderInstall({PathFromUtf8(folder)}, repair);
      } else {
        Log("%s", kNoPicker);
        SetStatus(kNoPickerFolder, 10);
      }
    }
    // The button needs both a list of missing files and at least one entry in disc_folders. `idle`
    // comes last so that it blocks the click and not the drawing.
    if (!install_diagnostics.empty() && !disc_folders.empty() && ImGui::Button(Tr("Add the Disc's Folder..."), full) &&
        idle) {
      if (UseBuiltInChooser()) {
        browser.Open(PortFolder(), kBrowseDiscFolder);
      } else if (FilePickerAvailable()) {
        const std::string folder = zel::BrowseForFolder(Tr("Select the folder of the original disc"));
        if (!folder.empty()) AddDiscFolder(PathFromUtf8(folder));
      } else {
        SetStatus(kNoPickerFolder, 10);
      }
    }
  }
  ui.EndRows();

  if (!install_diagnostics.empty() && install_task.state != zel::Task::State::Running)
    ui.Help(MissingFilesText(install_diagnostics).c_str());
  ui.Help(Tr(kImportHelp));

  // Removing the selected edition.
  if (has_profile && install_task.state != zel::Task::State::Running &&
      ui.ConfirmRow("Remove version",
                    "Deletes this version's copied game files. Your disc image, your saves and the other versions are "
                    "not touched.",
                    "Remove this version...", "Delete this version's game files? Saves, settings and your disc image are kept.",
                    "Remove", "Cancel")) {
    // The selection and the task state are read again just before deleting, so the removal acts on
    // the edition that is selected at that moment.
    const InstalledVersion *again = Selected();
    if (again && again->profile && again->profile->version && install_task.state != zel::Task::State::Running) {
      std::string error;
      // A remove_version callback, when set, replaces the built-in RemoveVersion. Both report
      // through the same result and error text.
      const bool removed = remove_version ? remove_version(*again, error) : RemoveVersion(*again, error);
      // Logging has to come before Recheck(), because `again` points to an entry of the version
      // list that Recheck() reads anew. `removed` and `error` are locals and stay usable
      // afterwards.
      Log("remove %s from %s: %s%s%s", again->profile->version->id, Utf8(again->folder).c_str(),
          removed ? "done" : "failed", error.empty() ? "" : ": ", error.c_str());
      Recheck();
      SetStatus(removed ? std::string(Tr("Version removed. Saves and settings were kept."))
                        : std::string(Tr("The version could not be removed: ")) + TrMessage(error),
                8);
    }
  }

  ui.Toggle("Show this launcher", "Off starts the game directly. Start the program with --launcher to bring it back.",
            "show_launcher", true, "Off", "On");
  ui.EndRows();
}

}  // namespace dvh
