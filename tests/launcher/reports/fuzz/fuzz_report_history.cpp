// Fuzz target: the local history of sent reports ("bug_reports.json"), loaded from a file of the
// fuzzer's bytes as the My reports list loads it. Whatever the file, the list holds at most 50
// usable reports, newest first; saved and loaded again it is the same list, field by field; a
// file that is no history is set aside, never lost; and the unseen ticket is one of the list's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_files.h"
#include "report_history.h"

namespace {

bool Same(const dvh::TrackedReport &a, const dvh::TrackedReport &b) {
  return a.ticket == b.ticket && a.receipt == b.receipt && a.submitted_at == b.submitted_at &&
         a.description == b.description && a.log_file == b.log_file &&
         a.launcher_version == b.launcher_version && a.game_build == b.game_build &&
         a.operating_system == b.operating_system && a.status == b.status &&
         a.status_updated_at == b.status_updated_at && a.fixed_version == b.fixed_version &&
         a.player_message == b.player_message && a.test_feedback == b.test_feedback &&
         a.test_feedback_revision == b.test_feedback_revision && a.unseen == b.unseen &&
         a.message_unseen == b.message_unseen && a.unavailable == b.unavailable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::filesystem::path folder = std::filesystem::path(dvh::fuzz::ScratchFolder()) / "history";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "bug_reports.json").string();
  dvh::fuzz::WriteFile(path, data, size);

  dvh::ReportHistory history(path);
  history.Load();
  if (history.reports.size() > 50) std::abort();
  for (std::size_t i = 0; i < history.reports.size(); ++i) {
    const dvh::TrackedReport &r = history.reports[i];
    if (r.ticket.empty() || r.receipt.empty() || !dvh::ReportStatusText(r.status)) std::abort();
    if (i && history.reports[i - 1].submitted_at < r.submitted_at) std::abort();
  }
  // Nothing read is thrown away: the file stays or is set aside beside it.
  std::size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  if (files != 1) std::abort();

  const std::string next = history.NextUnseen();
  if (next.empty() == (history.HasUnseen() || history.HasUnseenMessage())) std::abort();
  if (!next.empty()) {
    bool listed = false;
    for (const dvh::TrackedReport &r : history.reports) listed = listed || r.ticket == next;
    if (!listed) std::abort();
  }

  if (!history.Save()) std::abort();
  dvh::ReportHistory again(path);
  again.Load();
  if (again.reports.size() != history.reports.size()) std::abort();
  for (std::size_t i = 0; i < again.reports.size(); ++i)
    if (!Same(again.reports[i], history.reports[i])) std::abort();
  return 0;
}
