// The local history of sent problem reports ("bug_reports.json") behind the My reports list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

// The two answers to a test question.
inline constexpr const char *kTestFixed = "fixed";
inline constexpr const char *kTestNotFixed = "not_fixed";

// One sent report. Texts are UTF-8, stored byte for byte; `ticket` is the key.
struct TrackedReport {
  std::string ticket;
  std::string receipt;
  std::int64_t submitted_at = 0;  // ms since the Unix epoch, from the receipt
  std::string description;
  std::string log_file;
  std::string launcher_version;
  std::string game_build;
  std::string operating_system;
  std::string status = "new";          // one of the service's eight status words
  std::int64_t status_updated_at = 0;  // the status's revision: compared, never interpreted
  std::string fixed_version;
  std::string player_message;
  std::string test_feedback;  // "fixed", "not_fixed" or empty
  std::int64_t test_feedback_revision = 0;
  bool unseen = false;
  bool message_unseen = false;
  bool unavailable = false;
};

// One record of the service's answer to a status request.
struct ReportStatus {
  std::string ticket;
  std::string status;
  std::int64_t status_updated_at = 0;
  std::string fixed_version;
  std::string player_message;
  std::string test_feedback;
};

// The bound of the history file: 50 reports fill far less (a description is at most 500
// characters, and one status answer, which brings the developers' messages, at most 256 KiB, some
// 1.5 MiB however it is escaped). A larger file is one that cannot be read.
inline constexpr std::size_t kHistoryMaxBytes = 16u << 20;
// Why a history past the bound is not read.
inline constexpr const char *kHistoryTooLarge = "it is larger than 16 MiB";

// The English text of a known status word ("awaiting_player_test": "Awaiting player test"),
// null for any other word.
const char *ReportStatusText(const std::string &status);

// The history, newest report first, at most 50 after every Load and Add. Lives on the
// launcher's interface thread; only Add saves by itself.
class ReportHistory {
 public:
  explicit ReportHistory(std::string path) : path_(std::move(path)) {}

  const std::string &path() const { return path_; }
  std::vector<TrackedReport> reports;
  // What the last Load found in a file it could not take, for its owner to report (the history
  // itself writes no message): why (empty when nothing was wrong) and the name it was set aside
  // under (empty when it stayed where it was).
  std::string load_problem;
  std::string set_aside;
  // Why the last Save failed ("No space left on device", "Read-only file system"); empty after
  // one that wrote the file.
  mutable std::string save_problem;

  // Replaces the list with the file's. A file that was read and is no history is set aside
  // beside it (".damaged", or the next free numbered name); a file that exists but cannot be
  // read stays, the list loads empty and Save refuses to write over it from then on. A file past
  // kHistoryMaxBytes is such a file and is never set aside: its read stops at the bound.
  void Load();
  // Whether the last Load kept a file it could not read, which Save then refuses to write over.
  bool kept_unread() const { return unreadable_; }
  // Writes the whole list through a private temporary file renamed over the history; true
  // when the file was replaced, else false with the cause in save_problem.
  bool Save() const;
  bool Add(TrackedReport report);
  bool Remove(const std::string &ticket);
  bool MarkSeen(const std::string &ticket);
  bool HasUnseen() const;
  bool HasUnseenMessage() const;
  // The ticket to open first: an unseen message before an unseen status, then the newest
  // status revision; empty when nothing is unseen.
  std::string NextUnseen() const;
  bool RecordTestFeedback(const std::string &ticket, std::int64_t revision,
                          const std::string &answer);
  // Takes the service's records for the tickets that were asked; true when anything changed.
  bool Apply(const std::vector<ReportStatus> &records, const std::vector<std::string> &asked);

 private:
  std::string path_;
  bool unreadable_ = false;  // the file could be neither read nor set aside: never overwrite it
  std::string kept_cause_;   // why Save refuses to write over it, when a link says more
};

}  // namespace dvh
