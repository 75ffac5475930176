// The last step of a start from the Custom Levels page, and its three modal dialogs: the
// compatibility warning that a start with limited compatibility must pass, and the
// confirmations of deleting an imported package and of unlinking a linked one.
#include <algorithm>
#include <cfloat>

#include "custom_levels_page.h"
#include "launcher_rules.h"
#include "path_text.h"
#include "theme.h"
#include "launcher_text.h"
#include "level_reasons.h"
#include "ui.h"

namespace dvh {
namespace {

// ImGui takes text after ## as an ID and does not show it; the same string must reach OpenPopup
// and BeginPopupModal.
constexpr const char *kWarningPopup = "##level_compatibibility_warning";
constexpr const char *kWarningTitle = "Compatibility Warning";
constexpr const char *kWarningText = "This level uses features that are not fully supported yet.";
constexpr const char *kWarningRisk = "You may experience graphical issues, broken scripts, gameplay problems or crashes.";
constexpr const char *kWarningChanged = "The level changed since you last confirmed it. Check its reasons again.";
constexpr const char *kWarningQuestion = "Would you like to continue?";

constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// The dialogs' colours, pushed for the life of the object.
class DialogColours {
 public:
  explicit DialogColours(const zel::Theme &t) {
    // The destructor pops exactly as many colours as are pushed here, so a new push needs the
    // count of 6 raised with it.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, zel::Opaque(t.popup));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, t.surface);
    ImGui::PushStyleColor(ImGuiCol_Button, t.control);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, t.control_hover);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, t.control_active);
    ImGui::PushStyleColor(ImGuiCol_Text, t.text);
  }
  ~DialogColours() { ImGui::PopStyleColor(6); }
  DialogColours(const DialogColours &) = delete;
  DialogColours &operator=(const DialogColours &) = delete;
};

// The part of a scene path after its last "/".
std::string FileNameOf(const std::string &scene) {
  const std::size_t slash = scene.rfind('/');
  return slash == std::string::npos ? scene : scene.substr(slash + 1);
}

// Escape or the gamepad's right face button in this frame.
bool CancelPressed() {
  // The false turns key repeat off, so a held key counts once.
  return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

// A confirmation of removing a package: its popup, question, what stays, and the button.
struct Removal {
  const char *popup;
  const char *question;
  const char *kept;
  const char *button;
};
constexpr Removal kDelete{"##level_delete", "Delete this custom level?", "Saves and the other packages are kept.",
                          "Delete"};
constexpr Removal kUnlink{"##level_unlink", "Unlink this external folder?",
                          "Nothing in the folder is deleted. Saves are kept.", "Unlink"};

// Opens the popup when `open` is set (clearing it) and draws it; true in the frame its button
// confirmed. Cancel and Escape win over the button and change nothing. `levels` above 1 says
// how many levels go with the package.
bool Confirm(zel::Ui &ui, const Removal &removal, bool &open, const std::string &id, int levels) {
  // Pushed before the popup begins, because its background is drawn with the colour set at that
  // moment; the destructor pops the colours on every return path.
  DialogColours colours(ui.theme());
  // A row's button sets the flag and the popup is opened here, at the same ID level as
  // BeginPopupModal; opening it inside the row's PushID would give it another ID.
  if (open) {
    open = false;
    ImGui::OpenPopup(removal.popup);
  }
  if (!ImGui::BeginPopupModal(removal.popup, nullptr, kDialogFlags)) return false;
  const float s = ui.scale;
  ImGui::PushFont(ui.fonts().bold, 0.0f);
  ImGui::TextUnformatted((std::string(Tr(removal.question)) + "\n\n" + id).c_str());
  ImGui::PopFont();
  if (levels > 1) ImGui::TextUnformatted(TrFormat("All %d levels of this package are removed.", levels).c_str());
  ImGui::TextUnformatted(Tr(removal.kept));
  ImGui::Dummy(ImVec2(320 * s, 6 * s));
  const bool confirmed = ui.AccentButton(removal.button, ImVec2(150 * s, 0));
  ImGui::SameLine();
  const bool cancel_clicked = ImGui::Button(Tr("Cancel"), ImVec2(150 * s, 0));
  // The dialog opens on Cancel: Space pressed twice never removes a package.
  ImGui::SetItemDefaultFocus();
  const bool cancel = cancel_clicked || ImGui::IsKeyPressed(ImGuiKey_Escape, false);
  if (cancel || confirmed) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return confirmed && !cancel;
}

}  // namespace

// A start can pass through here more than once: the first try carries no consent, and if the
// warning is due the dialog queues another try with the confirmed keys. Each try runs the store's
// check anew.
void CustomLevelsPage::Play(const PendingPlay &pending) {
  // Points into `pending`, which must stay alive until the check has returned.
  const PlayConsent *consent = pending.consent ? &*pending.consent : nullptr;
  const std::filesystem::path game = hooks.game_data ? hooks.game_data() : std::filesystem::path();
  const PlayCheck check = store.check(user_data, game, pending.package_id, pending.scene, consent);
  for (const std::string &line : check.log) Log("custom level: %s", line.c_str());
  // A Play Anyway press without consent gets the warning even when the check allows the start, as
  // long as there are keys to confirm. The retry carries consent, so this second case no longer
  // applies and it is held back only if the check still asks for consent.
  const bool warn = check.needs_consent ||
                    (check.allowed && pending.play_anyway && !pending.consent && !check.consent_keys.empty());
  if (warn) {
    // The last field is set when consent was given and still did not satisfy the check;
    // DrawWarning then says that the level changed.
    warning = CompatibilityWarning{pending.package_id, pending.scene,    FileNameOf(pending.scene),
                                   check.reasons,      check.consent_keys, pending.consent.has_value()};
    open_warning = true;
    Log("custom level %s: Compatibility Warning shown for %s, %zu reason(s)", pending.package_id.c_str(),
        pending.scene.c_str(), check.reasons.size());
    return;
  }
  if (!check.allowed) {
    // The check's own status says why: a missing folder or missing files are no support matter.
    Tell(Notice{"This custom level cannot be played", ImportStatusTitle(check.status), true}, {pending.package_id});
    // A refusal means that the listed status may be out of date, so the packages are listed again.
    listing.Invalidate(false);
    return;
  }
  if (hooks.play) hooks.play(LaunchRequest(pending.package_id, pending.scene, check));
}

void CustomLevelsPage::DrawWarning(zel::Ui &ui) {
  const zel::Theme &theme = ui.theme();
  DialogColours colours(theme);
  if (open_warning) {
    open_warning = false;
    ImGui::OpenPopup(kWarningPopup);
  }
  const float s = ui.scale;
  const ImGuiStyle &style = ImGui::GetStyle();
  const ImGuiViewport *vp = ImGui::GetMainViewport();
  const ImVec2 P = vp->WorkPos, S = vp->WorkSize;
  // Both buttons share one width: 150 units at scale 1, or the longer translated label plus its
  // padding when that is more.
  const float b = std::max(150 * s, std::max(ImGui::CalcTextSize(Tr("Play Anyway")).x,
                                             ImGui::CalcTextSize(Tr("Cancel")).x) +
                                        2 * style.FramePadding.x);
  // At scale 1 a work area 800 wide gives 560, and one 480 wide gives 448, which leaves 16 units
  // free on each side.
  const float D = std::max(0.0f, std::min(S.x - 32 * s, 560 * s));
  const float I = std::max(0.0f, D - 2 * style.WindowPadding.x);
  // This is 35% of the work height, held between 80 and 220 at scale 1: 400 gives 140, 720 gives
  // 220.
  const float box = std::min(220 * s, std::max(80 * s, 0.35f * S.y));
  const bool side_by_side = 2 * b + style.ItemSpacing.x <= I;
  ImGui::SetNextWindowPos(ImVec2(P.x + S.x * 0.5f, P.y + S.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum fix the width, while the height follows the content up to its limit.
  ImGui::SetNextWindowSizeConstraints(ImVec2(D, 0), ImVec2(D, std::max(0.0f, S.y - 32 * s)));
  if (!ImGui::BeginPopupModal(kWarningPopup, nullptr, kDialogFlags)) return;
  // An open popup without its data closes itself, since everything below reads the warning.
  if (!warning) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushFont(ui.fonts().bold, 0.0f);
  Colored(kLimitedColor, Tr(std::string(kWarningTitle)));
  ImGui::PopFont();
  Colored(theme.text, warning->file_name);
  ImGui::Spacing();
  Colored(theme.text, Tr(std::string(kWarningText)));
  Colored(theme.text, Tr(std::string(kWarningRisk)));
  if (warning->changed) Colored(theme.warn_text, Tr(std::string(kWarningChanged)));
  ImGui::Spacing();
  if (ImGui::BeginChild("##warning_reasons", ImVec2(0, box), ImGuiChildFlags_Borders)) {
    for (const LevelReason &r : warning->reasons) {
      Colored(kLimitedColor, std::string(Tr(IssueKindLabel(r.kind))) + ": " + r.code + " " + r.subject);
      if (!r.detail.empty()) Colored(theme.text_muted, TrMessage(r.detail));
    }
  }
  // EndChild is due even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::Spacing();
  Colored(theme.text, Tr(std::string(kWarningQuestion)));
  ImGui::Dummy(ImVec2(0, 4 * s));
  // A width of -FLT_MIN stretches a button to the right edge, for the stacked layout.
  const ImVec2 size(side_by_side ? b : -FLT_MIN, 0);
  const bool cancel_clicked = ImGui::Button(Tr("Cancel"), size);
  ImGui::SetItemDefaultFocus();
  if (side_by_side) ImGui::SameLine();
  const bool go = ImGui::Button(Tr("Play Anyway"), size);
  const bool cancel = cancel_clicked || CancelPressed();
  if (cancel || go) {
    ImGui::CloseCurrentPopup();
    // Moved out before the reset, because the log line and the new request still read it.
    const CompatibilityWarning shown = std::move(*warning);
    warning.reset();
    Log("custom level %s: Compatibility Warning for %s: %s", shown.package_id.c_str(), shown.scene.c_str(),
        cancel ? "cancelled" : "Play Anyway");
    // Queued and not started here: Draw picks it up in a later frame and calls Play with the
    // consent. Cancel wins when both come in one frame.
    if (!cancel) pending_play = PendingPlay{shown.package_id, shown.scene, true, PlayConsent{shown.keys}};
  }
  ImGui::EndPopup();
}

void CustomLevelsPage::DrawDelete(zel::Ui &ui) {
  // Stays 0 when the package is no longer listed, and Confirm then leaves out the line with the
  // count.
  int levels = 0;
  for (const LevelPackage &package : listing.current.packages)
    if (package.id == delete_id) levels = static_cast<int>(package.rows().size());
  if (Confirm(ui, kDelete, open_delete, delete_id, levels)) pending_delete = delete_id;
}

void CustomLevelsPage::DrawUnlink(zel::Ui &ui) {
  if (Confirm(ui, kUnlink, open_unlink, unlink_id, 0)) pending_unlink = unlink_id;
}

}  // namespace dvh
