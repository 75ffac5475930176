// The Custom Levels page's state: the chooser answers, the import and link jobs with their
// release rule, the per-frame collection of their outcome, the actions that wait for a quiet
// listing, and the import area with its notice.
#include "custom_levels_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "launcher.h"
#include "launcher_rules.h"
#include "path_text.h"
#include "theme.h"
#include "launcher_text.h"
#include "level_import.h"
#include "level_maintenance.h"
#include "level_staging.h"
#include "ui.h"

namespace dvh {
namespace {

constexpr const char *kImportHelp =
    "Choose a level package as it was downloaded (ZIP, 7z or RAR), or a folder where one was already extracted. "
    "It is checked first and copied into your user data folder when at least one of its levels can be started; the "
    "installed game versions are never changed and programs inside a package are left out.";
constexpr const char *kLinkHelp =
    "Link External Folder plays levels where they already are, one folder or a folder of several, without copying "
    "them. Their files are only read and never changed; Unlink forgets the folder and deletes nothing in it. Saves "
    "stay in your user data folder.";

// Counted sentences, in their singular and their plural.
constexpr const char *kLimitedOne = "%d level has limited compatibility: it starts only with Play Anyway.";
constexpr const char *kLimitedMany = "%d levels have limited compatibility: they start only with Play Anyway.";
constexpr const char *kLinkedOne = "%d package linked. Its files stay where they are.";
constexpr const char *kLinkedMany = "%d packages linked. Their files stay where they are.";

// The sentence for `count`, translated, with the count put in.
std::string Counted(std::uint64_t count, const char *one, const char *many) {
  // Only a count of exactly 1 takes the singular, so 0 reads as a plural. The cast gives the %d in
  // both patterns the int it expects.
  return TrFormat(count == 1 ? one : many, static_cast<int>(count));
}

// The progress and cancel callbacks of a job on `task`: the phase becomes the bar's label.
CustomLevelsStore::Progress ProgressOf(zel::Task &task) {
  // The callback holds the task by reference, so it must not be kept longer than the task. Label,
  // done and total are stored one after the other, so a frame drawn in between can pair a new
  // label with the previous phase's numbers.
  return [&task](const std::string &text, std::int64_t done, std::int64_t total) -> void {
    task.SetLabel(text);
    task.done.store(done);
    task.total.store(total);
  };
}
CustomLevelsStore::Cancelled CancelledOf(zel::Task &task) {
  // This only reports the flag: a cancelled job ends when the store operation next asks, not at
  // the moment the flag is set.
  return [&task]() -> bool { return task.cancel.load(); };
}

// The notice's detail for a folder refused for holding `name`, which is `kind` (an entry that is
// neither a file nor a folder): the entry named, and what it is.
std::string OddFileDetail(const std::string &kind, const std::string &name) {
  // The words on the left are compared with `kind` as exact text, so they have to stay the same as
  // the words the store puts in its results. Whole sentences are kept per kind, so that each can
  // be translated as one piece.
  static const std::pair<const char *, const char *> kPatterns[] = {
      {"a named pipe", "%s is a named pipe. A level folder can hold only files and folders."},
      {"a socket", "%s is a socket. A level folder can hold only files and folders."},
      {"a character device", "%s is a character device. A level folder can hold only files and folders."},
      {"a block device", "%s is a block device. A level folder can hold only files and folders."},
  };
  for (const auto &[word, pattern] : kPatterns)
    if (kind == word) return TrMessage(pattern, {name});
  // An unknown or empty kind ends here, so the entry is still named.
  return TrMessage("%s is not a regular file. A level folder can hold only files and folders.", {name});
}

}  // namespace

void Colored(const ImVec4 &colour, const std::string &text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0.0f);
  // Passing the end pointer draws the text as it is, without formatting: a "%" in a file name or a
  // translation stays a plain character.
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// Example: count 3, widest 100, available 430, gap 10, cap 120. Four would fit, since 440 / 110 =
// 4, but only three exist, so per_line is 3. Sharing the line gives (430 - 20) / 3, about 136.7,
// which the cap brings down to 120.
ButtonFlow FlowButtons(int count, float widest, float available, float gap, float cap) {
  if (count <= 0 || available <= 0) return {};
  // A label wider than the line counts as exactly the line's width, which makes `fit` 1 instead of
  // 0.
  const float b = std::min(widest, available);
  // n buttons have only n - 1 gaps between them. Adding one gap to the available width makes up
  // for the missing one, so a row that fits exactly is not broken early.
  const int fit = static_cast<int>(std::floor((available + gap) / (b + gap)));
  ButtonFlow flow;
  flow.per_line = std::max(1, std::min(count, fit));
  flow.width = flow.per_line < 2 ? available
                                 : (available - static_cast<float>(flow.per_line - 1) * gap) /
                                       static_cast<float>(flow.per_line);
  // The lower bound is applied last, so a cap smaller than the widest label gives way: with b 100
  // and cap 80 the width is 100.
  flow.width = std::max(std::min(flow.width, cap), b);
  return flow;
}

CustomLevelsPage::CustomLevelsPage(std::filesystem::path root, CustomLevelsHooks h)
    : user_data(std::move(root)), hooks(std::move(h)) {
  // These are defaults set once here. The store's functions can be replaced after construction; a
  // job copies its function when it starts, so a later replacement reaches only later jobs.
  listing.scan = ScanLevels;
  store.import = RunImport;
  store.link = RunLink;
  store.check = CheckBeforePlay;
  CleanImportLeftovers(user_data);
}

CustomLevelsPage::~CustomLevelsPage() {
  // Without the cancel an installed import could stay in its wait loop for good, as nothing would
  // raise its release flag once the page is going away.
  if (task.state.load() == zel::Task::State::Running) task.cancel.store(true);
  task.Finish(nullptr);
}

bool CustomLevelsPage::ListingRunning() const {
  return listing.JobRunning();
}

// Notice and packages are replaced together, so ids of an earlier outcome can't take down a later
// notice. Tell(Notice{}) clears both.
void CustomLevelsPage::Tell(Notice shown, std::vector<std::string> packages) {
  notice = std::move(shown);
  notice_packages = std::move(packages);
}

void CustomLevelsPage::Picked(const std::string &path, LevelPick pick) {
  // An answer that arrives while a job runs is dropped, not queued, and that includes a
  // relocation.
  if (path.empty() || task.state.load() == zel::Task::State::Running) return;
  // A job that ended while the chooser was open is taken first: starting the next one would
  // drop its outcome.
  Collect();
  // This also clears a notice that Collect has just put up. Its title still reaches the status
  // line, because status_title is left for the next Poll.
  Tell(Notice{});
  if (pick == kPickRelocate) {
    // The folder is only noted here; RunPending carries out the relocation once no listing job
    // runs. Without a relocate_id the answer has no package to apply to and is ignored.
    if (!relocate_id.empty()) pending_relocation = std::make_pair(relocate_id, path);
    return;
  }
  ImportRequest request;
  request.source = PathFromUtf8(path);
  request.user_data = user_data;
  request.game = hooks.game_data ? hooks.game_data() : std::filesystem::path();
  request.is_folder = pick == kPickFolder;
  if (pick == kPickLink) {
    // Page and job share ownership of the result, so the job can still write it if the page lets
    // its pointer go.
    auto result = link_result = std::make_shared<LinkResult>();
    task.Start("Reading the folder...", [result, request, run = store.link](zel::Task &t) -> std::string {
      ImportRequest asked = request;
      asked.closing = &t.closing;  // the page's task outlives the link it runs
      *result = run(asked, ProgressOf(t), CancelledOf(t));
      if (result->status == kImportLinked || result->status == kImportAlreadyLinked) return "";
      return ImportStatusTitle(result->status);
    });
    Log("linking custom levels in %s", path.c_str());
    return;
  }
  auto result = import_result = std::make_shared<ImportResult>();
  auto release = import_release = std::make_shared<std::atomic<bool>>(false);
  auto told = import_told = std::make_shared<std::atomic<bool>>(false);
  // Any outcome but an installation is shown when told, not after the removal of the staging
  // folder and the spool, which can take seconds on a busy disk. An installation waits for its
  // bar's 100 %.
  request.verdict = [result, told](const ImportResult &outcome) {
    // Only the first verdict counts. Once `told` is up the page may be reading the result, so it
    // must not be written again.
    if (outcome.status == kImportInstalled || told->load()) return;
    *result = outcome;
    // The flag is raised after the result is complete, because the page starts reading as soon as
    // it sees the flag.
    told->store(true);
  };
  // There are two ways through this job. A refused package is told through `verdict`, shown by
  // Collect while the job still cleans up, and the job then ends with nothing left to show. An
  // installation skips `verdict`, stores its result after `run` returns, and keeps the task
  // running until the page releases it; only then does Collect take it.
  task.Start("Reading the package...", [result, release, told, request, run = store.import](zel::Task &t) -> std::string {
    ImportRequest asked = request;
    asked.closing = &t.closing;  // the page's task outlives the import it runs
    ImportResult outcome = run(asked, ProgressOf(t), CancelledOf(t));
    // Once told, the page may be reading the result.
    if (!told->load()) *result = std::move(outcome);
    // The bar stays at 100 % until the page has shown it, reloads its list or is off screen.
    while (result->status == kImportInstalled && !release->load() && !t.cancel.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return result->status == kImportInstalled ? "" : ImportStatusTitle(result->status);
  });
  Log("importing a custom level from %s", path.c_str());
}

void CustomLevelsPage::Poll(zel::Launcher &launcher) {
  // With last_frame 41 the test fails in frame 42 and holds from frame 43 on. The starting value
  // of -2 makes it hold from frame 0. Without this release an import finishing off screen would
  // wait for a bar that nobody draws.
  if (task.state.load() == zel::Task::State::Running && import_release && last_frame + 1 < ImGui::GetFrameCount())
    import_release->store(true);
  Collect();
  // Collect has no launcher to write to, so it leaves the title here. Clearing it below makes each
  // title show once.
  if (!status_title.empty()) launcher.SetStatus(Tr(status_title), 8);
  status_title.clear();
}

bool CustomLevelsPage::Tidying() const {
  return task.state.load() == zel::Task::State::Running && import_told && import_told->load() && !import_result;
}

void CustomLevelsPage::Collect() {
  // A told verdict is taken while its job still runs. This empties import_result, so when the job
  // ends neither branch below finds anything and the outcome isn't shown twice.
  if (import_result && import_told && import_told->load()) TakeImport();
  if (task.Finish(nullptr) == zel::Task::State::Idle) return;
  if (std::shared_ptr<LinkResult> result = std::move(link_result)) {
    link_result.reset();
    listing.Invalidate(false);
    for (const std::string &line : result->log) Log("custom level link: %s", line.c_str());
    // A failed link names no packages, so removing a package later leaves its notice standing.
    Tell(LinkNotice(result->status), result->status == kImportLinked          ? result->linked_ids
                                     : result->status == kImportAlreadyLinked ? result->already_linked_ids
                                                                              : std::vector<std::string>{});
    if (notice.failed && !result->odd_name.empty()) notice.detail = OddFileDetail(result->odd_kind, result->odd_name);
    if (result->status == kImportLinked) {
      // Example: three linked ids and one limited level give "3 packages linked. Their files stay
      // where they are. 1 level has limited compatibility: it starts only with Play Anyway."
      notice.detail = Counted(result->linked_ids.size(), kLinkedOne, kLinkedMany);
      if (result->limited > 0) notice.detail += " " + Counted(result->limited, kLimitedOne, kLimitedMany);
    }
    status_title = notice.title;
  } else if (import_result) {
    TakeImport();
  }
}

void CustomLevelsPage::TakeImport() {
  // The pointer is moved out first, so a second call for the same import does nothing.
  if (std::shared_ptr<ImportResult> imported = std::move(import_result)) {
    import_result.reset();
    listing.Invalidate(false);
    for (const std::string &line : imported->log) Log("custom level import: %s", line.c_str());
    // A package that was already there counts too: its notice also stops being true when that
    // package is removed.
    const bool installed = imported->status == kImportInstalled || imported->status == kImportAlreadyInstalled;
    Tell(ImportNotice(imported->status), installed && !imported->package_id.empty()
                                             ? std::vector<std::string>{imported->package_id}
                                             : std::vector<std::string>{});
    // When odd_kind is set, `text` holds the name of the offending entry.
    if (notice.failed && !imported->odd_kind.empty()) notice.detail = OddFileDetail(imported->odd_kind, imported->text);
    if (imported->status == kImportInstalled && imported->limited > 0)
      notice.detail = Counted(imported->limited, kLimitedOne, kLimitedMany);
    status_title = notice.title;
  }
}

void CustomLevelsPage::RunPending(zel::Ui &ui) {
  // Returning here loses nothing: the requests stay pending until a call finds the listing quiet.
  if (ListingRunning()) return;
  if (pending_rescan) {
    // The request is taken out before the work, so it runs once and a failure is not repeated
    // every frame.
    const std::string id = std::move(*pending_rescan);
    pending_rescan.reset();
    const bool ok = RescanLevelPackage(user_data, id);
    Log("custom level %s: rescan %s", id.c_str(), ok ? "requested" : "not possible");
    listing.Invalidate(false);
  }
  if (pending_relocation) {
    // The pair is moved into a local of its own, so `id` and `folder` stay valid after the reset.
    const auto [id, folder] = std::move(*pending_relocation);
    pending_relocation.reset();
    std::string error;
    const bool ok = RelocateLevelPackage(user_data, id, PathFromUtf8(folder), error,
                                         hooks.game_data ? hooks.game_data() : std::filesystem::path());
    Log("custom level %s %s %s%s%s", id.c_str(), ok ? "relocated to" : "not relocated to", folder.c_str(),
        error.empty() ? "" : ": ", error.c_str());
    ui.SetStatus(ok ? Tr(std::string("Folder relocated. Saves were kept."))
                    : Tr(std::string("The folder could not be relocated: ")) + TrMessage(error),
                 8);
    listing.Invalidate(false);
  }
  // Removals wait like the others: a listing job rewriting the package's records would bring
  // its folder back.
  for (const bool unlink : {false, true}) {
    // This is a reference, so the reset below clears the page's member and not a copy.
    std::optional<std::string> &pending = unlink ? pending_unlink : pending_delete;
    if (!pending) continue;
    const std::string id = std::move(*pending);
    pending.reset();
    std::string error;
    const bool ok = unlink ? UnlinkLevelPackage(user_data, id, error) : DeleteLevelPackage(user_data, id, error);
    Log("custom level %s %s%s%s", id.c_str(),
        unlink ? (ok ? "unlinked" : "not unlinked") : (ok ? "removed" : "not removed"), error.empty() ? "" : ": ",
        error.c_str());
    if (ok) {
      // Only a notice that tells of this package goes; one about another package stays.
      if (std::find(notice_packages.begin(), notice_packages.end(), id) != notice_packages.end()) Tell(Notice{});
      ui.SetStatus(Tr(std::string(unlink ? "Folder unlinked. Its files and your saves were kept."
                                         : "Custom level removed. Saves were kept.")),
                   8);
      listing.Forget(id);
    } else {
      ui.SetStatus(Tr(std::string(unlink ? "The folder could not be unlinked: "
                                         : "The custom level could not be removed: ")) +
                       TrMessage(error),
                   8);
    }
    listing.Invalidate(false);
  }
}

void CustomLevelsPage::DrawImport(zel::Ui &ui) {
  ui.EndRows();
  // While the job removes what a told import left, the buttons wait for it.
  const bool tidying = Tidying();
  if (!tidying && ui.TaskProgress(task)) {
    // The release is given only after TaskProgress has drawn the bar in this frame, so a full bar
    // is seen before the job ends and the buttons return.
    if (task.fraction() >= 1.0f && import_release) import_release->store(true);
  } else {
    ImGui::BeginDisabled(tidying);
    // A label's position is cast to LevelPick below, so the order here has to follow that enum's
    // values.
    const char *labels[] = {"Import ZIP / 7z / RAR", "Import Folder", "Link External Folder"};
    const ImGuiStyle &style = ImGui::GetStyle();
    float widest = 0;
    // The translated labels are measured, so whether the buttons share a line can change with the
    // language.
    for (const char *label : labels) widest = std::max(widest, ImGui::CalcTextSize(Tr(label)).x);
    widest += 2 * style.FramePadding.x;
    // Example: 620 available with a spacing of 10 gives (620 - 20) / 3 = 200 each. If the widest
    // label with its padding needs more than 200, the buttons are stacked, each stretched to the
    // right edge.
    const float each = (ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3;
    const bool one_line = widest <= each;
    for (int pick = 0; pick < 3; ++pick) {
      if (pick > 0 && one_line) ImGui::SameLine();
      // The hook is tested after the button, so the button is drawn even when no hook is set.
      if (ImGui::Button(Tr(labels[pick]), ImVec2(one_line ? each : -FLT_MIN, 0)) && hooks.browse)
        hooks.browse(static_cast<LevelPick>(pick));
    }
    ImGui::EndDisabled();
  }
  DrawNotice(ui);
  ui.Help(kImportHelp);
  ui.Help(kLinkHelp);
  ui.Spacer(4);
}

void CustomLevelsPage::DrawNotice(zel::Ui &ui) {
  if (notice.title.empty()) return;
  const zel::Theme &theme = ui.theme();
  ui.Spacer(4);
  Colored(notice.failed ? theme.warn_text : theme.accent, Tr(notice.title));
  if (!notice.detail.empty()) Colored(theme.text, Tr(notice.detail));
  bool close = false;
  if (notice.failed) {
    // Empty package and scene ask for the running log, as a failed import or link has no level of
    // its own to report.
    if (ImGui::Button(Tr("Bug Report")) && hooks.report) hooks.report("", "");
    ImGui::SameLine();
  }
  close = ImGui::Button(Tr("Close"));
  // The notice is cleared only after everything that reads it has been drawn.
  if (close) Tell(Notice{});
  ui.Spacer(4);
}

}  // namespace dvh
