// The Custom Levels page's frame: the listing it drives, the loading indicator, the heading and
// sort order, one row per level with its status, origin, reasons, notes and buttons, and the
// listing's log lines.
#include <algorithm>
#include <cfloat>

#include "custom_levels_page.h"
#include "frame_need.h"
#include "launcher_rules.h"
#include "path_text.h"
#include "theme.h"
#include "launcher_text.h"
#include "level_reasons.h"
#include "level_issue.h"
#include "level_maintenance.h"
#include "level_rows.h"
#include "store_folders.h"
#include "dvh_level_vocab.h"
#include "ui.h"

namespace dvh {
namespace {

constexpr const char *kCompatibilityHelp =
    "Ready levels play as made. Limited Compatibility levels use features of the KRV or Dravenholt CE patches that "
    "this port does not have yet: Play Anyway starts them after a warning. Invalid / Unsafe levels, with missing or "
    "damaged files, are never started. Bug Report sends a level's compatibility report when you choose to.";

// The position is the LevelSort value: DrawSort indexes with it and passes the index to
// LevelSortKey, so reordering these texts would make them name the wrong order.
constexpr const char *kSorts[] = {"Newest first", "Oldest first", "Name A to Z", "Name Z to A"};

// The colour of a compatibility: accent ready, amber limited, warning otherwise.
ImVec4 CompatibilityColour(const zel::Theme &theme, std::int32_t compatibility) {
  return compatibility == 0 ? theme.accent : compatibility == 1 ? kLimitedColor : theme.warn_text;
}

// One reason shown under a row, with the file name of the level it belongs to when that is
// not the row's own level.
struct ShownReason {
  LevelReason reason;
  std::string prefix;
};

enum class RowButton { Play, PlayAnyway, Readme, Report, OpenFolder, Rescan, Relocate, Unlink, Delete };

const char *ButtonLabel(RowButton button) {
  switch (button) {
    case RowButton::Play:
      return "Play";
    case RowButton::PlayAnyway:
      return "Play Anyway";
    case RowButton::Readme:
      return "Readme";
    case RowButton::Report:
      return "Bug Report";
    case RowButton::OpenFolder:
      return "Open Folder";
    case RowButton::Rescan:
      return "Rescan";
    case RowButton::Relocate:
      return "Relocate Folder";
    case RowButton::Unlink:
      return "Unlink";
    case RowButton::Delete:
      return "Delete";
  }
  return "";
}

}  // namespace

// Advances the listing, takes up what earlier frames queued, and then draws. A start asked for by
// a row or by the warning is queued while drawing and taken up in a later frame, before any row is
// drawn.
void CustomLevelsPage::Draw(zel::Ui &ui) {
  const int frame = ImGui::GetFrameCount();
  // Frame numbers that do not follow on mean the page was not drawn in between: last drawn in
  // frame 100 and now in 140, it has just been opened again. A negative last_frame skips the new
  // listing.
  if (last_frame + 1 != frame) {
    listing.busy_shown = false;
    // Every return to the page lists the packages afresh; the old list stays meanwhile.
    if (last_frame >= 0) listing.Invalidate(false);
  }
  last_frame = frame;
  ListingRequest request;
  request.root = user_data;
  request.game_data = hooks.game_data ? hooks.game_data() : std::filesystem::path();
  const ListingStatus status = listing.Advance(request);
  if (status.updated) LogListing(listing.current);
  // A queued start waits until no listing runs. It is moved out and cleared before Play, so one
  // press makes one try.
  if (pending_play && !ListingRunning()) {
    const PendingPlay start = std::move(*pending_play);
    pending_play.reset();
    Play(start);
  }
  RunPending(ui);
  // State 0 shows the loading indicator in place of the page, so no import controls, rows or
  // dialogs are drawn; state 2, further down, still draws the import part but no list.
  if (status.state == 0) {
    if (import_release) import_release->store(true);
    DrawLoading(ui);
    return;
  }
  if (status.failed) {
    Log("custom levels could not be listed: %s", listing.error.c_str());
    Tell(Notice{"The custom levels could not be listed", "", true});
  }
  DrawImport(ui);
  if (status.state == 2) return;
  const std::vector<LevelPackage> &packages = listing.current.packages;
  ui.Heading(TrFormat("Installed levels (%d)", static_cast<int>(PlayableLevels(packages))).c_str());
  if (!packages.empty()) DrawSort(ui);
  DrawList(ui, packages);
  ui.Spacer(4);
  ui.Help(kCompatibilityHelp);
  // The dialogs come after the list and outside the rows' ID scopes. A row's Delete or Unlink
  // button just sets a flag, which opens the popup here in the same frame.
  DrawDelete(ui);
  DrawUnlink(ui);
  DrawWarning(ui);
}

void CustomLevelsPage::DrawLoading(zel::Ui &ui) {
  const float s = ui.scale;
  const float r = 10 * s;
  const char *text = Tr("Loading custom levels...");
  const ImVec2 size = ImGui::CalcTextSize(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float block = size.y + 14 * s + 2 * r;
  // Centred in the free height: with text 16 high at scale 1 the block is 16 + 14 + 20 = 50, so
  // 450 of room puts it 200 down. Too little room leaves it at the top.
  const float top = at.y + std::max(0.0f, (room.y - block) / 2);
  ImDrawList *dl = ImGui::GetWindowDrawList();
  const zel::Theme &theme = ui.theme();
  dl->AddText(ImVec2(at.x + room.x / 2 - size.x / 2, top), zel::Col(theme.text), text);
  const float t = static_cast<float>(ImGui::GetTime());
  // The list replaces the whole page when it comes.
  zel::NeedFrameWithin(zel::kAnimationInterval);
  // An open arc of 4.2 radians, about 240 degrees, turning 5 radians a second, or once in about
  // 1.3 seconds. It goes straight into the draw list and moves no cursor.
  dl->PathArcTo(ImVec2(at.x + room.x / 2, top + size.y + 14 * s + r), r, 5 * t, 5 * t + 4.2f, 24);
  dl->PathStroke(zel::Col(theme.accent), ImDrawFlags_None, 3 * s);
}

void CustomLevelsPage::DrawSort(zel::Ui &ui) {
  const LevelSort order = LevelSortOf(hooks.load_sort ? hooks.load_sort() : std::string());
  ui.EndRows();
  ImGui::SetNextItemWidth(std::min(240 * ui.scale, ImGui::GetContentRegionAvail().x));
  if (zel::BeginFittedCombo("##level_sort", Tr(kSorts[order]))) {
    for (int i = 0; i < 4; ++i) {
      if (ImGui::Selectable(Tr(kSorts[i]), i == order) && i != order && hooks.save_sort)
        hooks.save_sort(LevelSortKey(i));
    }
    ImGui::EndCombo();
  }
  ui.Spacer(4);
}

void CustomLevelsPage::DrawList(zel::Ui &ui, const std::vector<LevelPackage> &packages) {
  if (packages.empty()) {
    ui.Help("No custom levels yet. Import a package to see it here.");
    return;
  }
  // The order is read again here because DrawSort may have saved a new one, so the rows can follow
  // it in the same frame.
  for (const LevelRow &row : SortedRows(packages, LevelSortOf(hooks.load_sort ? hooks.load_sort() : ""))) {
    // Button labels repeat from row to row, so ImGui tells them apart by package id and level
    // name; two levels of one package differ in the second.
    ImGui::PushID(row.package->id.c_str());
    ImGui::PushID(row.scene ? row.scene->name.c_str() : "");
    DrawRow(ui, *row.package, row.scene);
    ImGui::PopID();
    ImGui::PopID();
  }
}

// A null `scene` stands for a package without a level to show: its row has a status line and the
// package's buttons but no file name, reasons or notes.
void CustomLevelsPage::DrawRow(zel::Ui &ui, const LevelPackage &package, const LevelScene *scene) {
  const zel::Theme &theme = ui.theme();
  const RowActions actions = package.available ? ActionsOf(scene, !package.readme.empty()) : RowActions{};
  bool play_anyway = actions.play_anyway;
  ImGui::BeginGroup();
  ImGui::PushFont(ui.fonts().bold, 0.0f);
  ImGui::TextUnformatted(package.id.c_str());
  ImGui::PopFont();
  DrawOrigin(ui, package);
  if (scene) {
    Colored(theme.text_muted, scene->file_name);
    if (package.available)
      Colored(CompatibilityColour(theme, scene->compatibility()), Tr(std::string(LevelStatusText(*scene))));
    else
      Colored(theme.warn_text, Tr(std::string("Folder unavailable")));
  } else {
    Colored(theme.warn_text, Tr(std::string(package.available ? "Invalid / Unsafe" : "Folder unavailable")));
  }
  if (!package.available) {
    Colored(theme.text_muted, Tr(std::string("The folder was moved, renamed or is on a drive that is not connected. "
                                             "Relocate it or connect the drive.")));
  } else if (scene) {
    const bool leads = LeadsToLimited(package, scene->name);
    // A playable level that leads to limited ones gets both buttons: Play for the level as it is,
    // and Play Anyway to cover the others too.
    if (actions.play && leads) {
      Colored(theme.text_muted, Tr(std::string("Leads to levels with limited compatibility: Play Anyway covers them.")));
      play_anyway = true;
    }
    if (scene->compatibility() != 0 || leads) DrawReasons(ui, package, *scene);
  }
  if (scene) {
    for (const std::string &name : LevelNotes(*scene))
      Colored(theme.text_muted, TrFormat("Leads to %s, which is not included: the level ends there", name.c_str()));
  }

  // The list is gathered before any button is drawn, because the shared width and the line breaks
  // depend on all of them.
  std::vector<RowButton> buttons;
  if (actions.play) buttons.push_back(RowButton::Play);
  if (play_anyway) buttons.push_back(RowButton::PlayAnyway);
  if (actions.readme) buttons.push_back(RowButton::Readme);
  if (actions.report) buttons.push_back(RowButton::Report);
  if (package.available) buttons.push_back(RowButton::OpenFolder);
  // Linked packages get Unlink in place of Delete, and Relocate takes the place of Rescan while
  // the folder is unavailable.
  if (package.linked) {
    buttons.push_back(package.available ? RowButton::Rescan : RowButton::Relocate);
    buttons.push_back(RowButton::Unlink);
  } else {
    buttons.push_back(RowButton::Delete);
  }
  const ImGuiStyle &style = ImGui::GetStyle();
  float widest = 0;
  for (RowButton b : buttons) widest = std::max(widest, ImGui::CalcTextSize(Tr(ButtonLabel(b))).x);
  const ButtonFlow flow = FlowButtons(static_cast<int>(buttons.size()), widest + 2 * style.FramePadding.x,
                                      ImGui::GetContentRegionAvail().x, style.ItemSpacing.x, 128 * ui.scale);
  // Tidying also runs in the task, yet it does not block the buttons.
  const bool busy = task.state.load() == zel::Task::State::Running && !Tidying();
  const bool cannot_start = (hooks.can_play && !hooks.can_play()) || busy || pending_play.has_value();
  const ImVec2 size(flow.width, 0);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // With 3 per line, buttons 0 and 3 start a line and the others follow on it. FlowButtons must
    // give at least 1, as a remainder by 0 is undefined.
    if (i % static_cast<std::size_t>(flow.per_line) != 0) ImGui::SameLine();
    const RowButton b = buttons[i];
    const char *label = Tr(ButtonLabel(b));
    switch (b) {
      case RowButton::Play:
      case RowButton::PlayAnyway: {
        const bool anyway = b == RowButton::PlayAnyway;
        // Play Anyway is also disabled while a warning is pending, so a second request cannot
        // replace the one on show.
        ImGui::BeginDisabled(cannot_start || (anyway && warning.has_value()));
        const bool clicked = anyway ? ImGui::Button(label, size) : ui.AccentButton(ButtonLabel(b), size);
        ImGui::EndDisabled();
        // No consent goes with a press, so Play checks the level and shows the warning if one is
        // due. The flag tells it which button was used.
        if (clicked) pending_play = PendingPlay{package.id, scene ? scene->name : std::string(), anyway, std::nullopt};
        break;
      }
      case RowButton::Readme:
        if (ImGui::Button(label, size)) OpenReadme(ui, package);
        break;
      case RowButton::Report:
        if (ImGui::Button(label, size)) ReportLevel(package, scene);
        break;
      case RowButton::OpenFolder:
        if (ImGui::Button(label, size) && hooks.open_folder) hooks.open_folder(package.root);
        break;
      case RowButton::Rescan:
      case RowButton::Relocate:
      case RowButton::Unlink:
      case RowButton::Delete: {
        // These four act on the package itself, so they wait for the running task; the readme, the
        // report and the folder stay within reach.
        ImGui::BeginDisabled(busy);
        const bool clicked = ImGui::Button(label, size);
        ImGui::EndDisabled();
        if (!clicked) break;
        if (b == RowButton::Rescan) {
          pending_rescan = package.id;
        } else if (b == RowButton::Relocate) {
          relocate_id = package.id;
          if (hooks.browse) hooks.browse(kPickRelocate);
        } else if (b == RowButton::Unlink) {
          unlink_id = package.id;
          open_unlink = true;
        } else {
          delete_id = package.id;
          open_delete = true;
        }
        break;
      }
    }
  }
  ImGui::EndGroup();
  ui.Spacer(4);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y),
                                      zel::Col(theme.line), std::max(ui.scale, 1.0f));
  ui.Spacer(6);
}

// A link takes precedence over the source type, and a type outside the four named here gets no
// line.
void CustomLevelsPage::DrawOrigin(zel::Ui &ui, const LevelPackage &package) {
  const ImVec4 &muted = ui.theme().text_muted;
  if (package.linked) {
    std::string line = std::string(Tr("External Folder")) + ": " + Utf8(package.link.path);
    if (!package.link.fm.empty()) line += " \xC2\xB7 " + package.link.fm;
    Colored(muted, line);
  } else if (package.source_type == "zip" || package.source_type == "7z" || package.source_type == "rar") {
    Colored(muted, Tr(std::string("Imported Archive")));
  } else if (package.source_type == "folder") {
    Colored(muted, Tr(std::string("Imported Folder")));
  }
}

void CustomLevelsPage::DrawReasons(zel::Ui &ui, const LevelPackage &package, const LevelScene &scene) {
  // A level with compatibility 2 shows its own reasons alone; any other shows those of the levels
  // that PlayAnywayScenes gives for it.
  const std::vector<const LevelScene *> levels =
      scene.compatibility() == 2 ? std::vector<const LevelScene *>{&scene} : PlayAnywayScenes(package, scene.name);
  std::vector<ShownReason> items;
  // Reasons from another level carry its file name. Levels are compared by address, so
  // PlayAnywayScenes has to return pointers into this same package.
  for (const LevelScene *level : levels)
    for (const LevelReason &reason : ReasonsOf(*level))
      items.push_back({reason, level == &scene ? std::string() : level->file_name});
  if (items.empty()) return;
  const zel::Theme &theme = ui.theme();
  ImGui::PushStyleColor(ImGuiCol_Text, theme.text_muted);
  // The fixed ID keeps the tree open or closed when the count in its label changes.
  const bool open = ImGui::TreeNodeEx("##reasons", ImGuiTreeNodeFlags_SpanAvailWidth, "%s (%d)",
                                      Tr("Compatibility details"), static_cast<int>(items.size()));
  ImGui::PopStyleColor();
  if (!open) return;
  for (const ShownReason &item : items) {
    const LevelReason &r = item.reason;
    Colored(CompatibilityColour(theme, r.compatibility),
            std::string(Tr(IssueKindLabel(r.kind))) + " \xC2\xB7 " + (item.prefix.empty() ? "" : item.prefix + ": ") +
                r.code + " " + r.subject);
    if (!r.detail.empty()) Colored(theme.text_muted, TrMessage(r.detail));
  }
  ImGui::TreePop();
}

void CustomLevelsPage::ReportLevel(const LevelPackage &package, const LevelScene *scene) {
  // The lines go into the log before the report hook runs, so they are already there when it does.
  for (const std::string &line : ReportLines(package, scene, hooks.game_data ? hooks.game_data() : std::filesystem::path()))
    Log("%s", line.c_str());
  if (hooks.report) hooks.report("", "");
}

void CustomLevelsPage::OpenReadme(zel::Ui &ui, const LevelPackage &package) {
  std::filesystem::path path;
  // The readme is opened only after ResolveReadme accepts it and fills in the path; a refusal is
  // logged and shown as a status.
  if (ResolveReadme(user_data, package, path)) {
    if (hooks.open_file) hooks.open_file(path);
    return;
  }
  Log("custom level %s: readme %s is not an openable file of the package", package.id.c_str(),
      package.readme.c_str());
  ui.SetStatus(Tr(std::string("The readme could not be opened.")), 8);
}

void CustomLevelsPage::LogListing(const Listing &shown) {
  const std::int64_t count = static_cast<std::int64_t>(shown.packages.size());
  // The summary is skipped when nothing was analysed and the number of packages is unchanged, so
  // repeated visits do not fill the log.
  if (shown.stats.analysed != 0 || count != logged_count) {
    Log("custom levels: %zu package(s) in %s, %zu from their listing record (%.0f ms), %zu analysed (%.0f ms), game "
        "files %.0f ms, total %.0f ms",
        shown.packages.size(), Utf8(CustomLevelsDir(user_data)).c_str(),
        static_cast<std::size_t>(shown.stats.from_record), shown.stats.from_record_ms,
        static_cast<std::size_t>(shown.stats.analysed), shown.stats.analysed_ms, shown.stats.game_ms,
        shown.total_ms);
  }
  logged_count = count;
  for (const LevelPackage &package : shown.packages) {
    // The insert reports whether the line is new, so a note is logged once however often the
    // packages are listed.
    for (const std::string &note : package.notes)
      if (logged_lines.insert(package.id + ": " + note).second)
        Log("custom level %s: %s", package.id.c_str(), note.c_str());
    for (const LevelScene &scene : package.scenes) {
      if (!scene.valid) continue;
      const char *level_class = LevelClassName(ClassOf(scene.issues));
      const char *compat = dvh_compat_name(static_cast<std::uint32_t>(scene.compatibility()));
      // The key includes the class and the compatibility, so a level is logged again when they
      // change to a pairing not seen before.
      if (logged_lines.insert(package.id + ": " + scene.name + ": " + level_class + compat).second)
        Log("custom level %s: %s %s, compatibility=%s", package.id.c_str(), scene.name.c_str(), level_class, compat);
    }
  }
}

}  // namespace dvh
