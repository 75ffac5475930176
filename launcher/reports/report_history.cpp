#include "report_history.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "dvh_file_target.h"
#include "files.h"
#include "private_file.h"
#include "report_json.h"

namespace dvh {
namespace {

struct StatusWord {
  const char *word;
  const char *text;
};

constexpr std::array<StatusWord, 8> kStatuses = {{
    {"new", "New"},
    {"investigating", "Investigating"},
    {"awaiting_player_test", "Awaiting player test"},
    {"fixed", "Fixed"},
    {"cannot_reproduce", "Cannot reproduce"},
    {"duplicate", "Duplicate"},
    {"not_a_bug", "Not a bug"},
    {"closed", "Closed"},
}};

constexpr std::size_t kMaxReports = 50;

std::string KnownFeedback(const std::string &text) {
  return text == kTestFixed || text == kTestNotFixed ? text : std::string();
}

void NewestFirst(std::vector<TrackedReport> &list) {
  std::stable_sort(list.begin(), list.end(), [](const TrackedReport &a, const TrackedReport &b) {
    return a.submitted_at > b.submitted_at;
  });
  if (list.size() > kMaxReports) list.resize(kMaxReports);
}

// The whole file, or nothing when it cannot be opened or read (with the cause in `error`, EFBIG
// past kHistoryMaxBytes). Read in pieces: the size the file claims is never trusted (a sparse
// file claims any, a file of /proc none), so a larger one ends the read at the bound.
std::optional<std::string> ReadWhole(const std::string &path, int &error) {
  std::FILE *file = zel::OpenFile(path, "rb");
  if (!file) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  std::size_t got = 0;
  error = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    if (got > kHistoryMaxBytes - text.size()) {
      error = EFBIG;
      break;
    }
    text.append(buffer, got);
  }
  if (!error) error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  std::fclose(file);
  if (error) return std::nullopt;
  return text;
}

// Moves `from` to `to` only when nothing is at `to`.
bool RenameNoReplace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Sets a damaged history aside without replacing an earlier damaged copy; the name it was
// moved to, or empty when it stayed.
std::string SetAside(const std::string &path) {
  if (RenameNoReplace(path, path + ".damaged")) return path + ".damaged";
  for (int n = 1; n < 1000; ++n) {
    const std::string to = path + ".damaged." + std::to_string(n);
    if (RenameNoReplace(path, to)) return to;
    if (errno != EEXIST) return {};
  }
  return {};
}

TrackedReport ReadEntry(const json::Value &item) {
  TrackedReport r;
  r.ticket = item.StringOr("ticket");
  r.receipt = item.StringOr("receipt");
  r.submitted_at = item.NumberOr("submitted_at");
  r.description = item.StringOr("description");
  r.log_file = item.StringOr("log_file");
  r.launcher_version = item.StringOr("launcher_version");
  r.game_build = item.StringOr("game_build");
  r.operating_system = item.StringOr("operating_system");
  r.status = item.StringOr("status");
  r.status_updated_at = item.NumberOr("status_updated_at");
  r.fixed_version = item.StringOr("fixed_version");
  r.player_message = item.StringOr("player_message");
  r.test_feedback = KnownFeedback(item.StringOr("test_feedback"));
  r.test_feedback_revision = r.test_feedback.empty() ? 0 : item.NumberOr("test_feedback_revision");
  r.unseen = item.BoolOr("unseen");
  const bool message_flag = item.Find("message_unseen") ? item.BoolOr("message_unseen") : r.unseen;
  r.message_unseen = message_flag && !r.player_message.empty();
  r.unavailable = item.BoolOr("unavailable");
  return r;
}

void WriteEntry(const TrackedReport &r, std::string &out) {
  auto text = [&](const char *key, const std::string &value, bool first = false) {
    if (!first) out.push_back(',');
    out += json::Quote(key);
    out.push_back(':');
    out += json::Quote(value);
  };
  auto number = [&](const char *key, std::int64_t value) {
    out += ',' + json::Quote(key) + ':' + std::to_string(value);
  };
  auto flag = [&](const char *key, bool value) {
    out += ',' + json::Quote(key) + ':' + (value ? "true" : "false");
  };
  out.push_back('{');
  text("ticket", r.ticket, true);
  text("receipt", r.receipt);
  number("submitted_at", r.submitted_at);
  text("description", r.description);
  text("log_file", r.log_file);
  text("launcher_version", r.launcher_version);
  text("game_build", r.game_build);
  text("operating_system", r.operating_system);
  text("status", r.status);
  number("status_updated_at", r.status_updated_at);
  text("fixed_version", r.fixed_version);
  text("player_message", r.player_message);
  text("test_feedback", r.test_feedback);
  number("test_feedback_revision", r.test_feedback_revision);
  flag("unseen", r.unseen);
  flag("message_unseen", r.message_unseen);
  flag("unavailable", r.unavailable);
  out.push_back('}');
}

TrackedReport *FindTicket(std::vector<TrackedReport> &list, const std::string &ticket) {
  for (TrackedReport &r : list)
    if (r.ticket == ticket) return &r;
  return nullptr;
}

}  // namespace

const char *ReportStatusText(const std::string &status) {
  for (const StatusWord &s : kStatuses)
    if (status == s.word) return s.text;
  return nullptr;
}

void ReportHistory::Load() {
  reports.clear();
  unreadable_ = false;
  kept_cause_.clear();
  load_problem.clear();
  set_aside.clear();
  RemoveStalePrivateFiles(path_);
  std::error_code ec;
  // A link the player made to a history elsewhere is read and saved through; one to nothing, or
  // to what is no file, is neither set aside nor written over.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path_, ec))) {
    char target[PATH_MAX], why[PATH_MAX + 160];
    if (!dvh_save_target(path_.c_str(), target, sizeof target, why, sizeof why)) {
      load_problem = std::strncmp(why, "is ", 3) == 0 ? std::string("it ") + why : std::string("it cannot be read: ") + why;
      kept_cause_ = why;
      unreadable_ = true;
      return;
    }
  }
  const auto type = std::filesystem::status(path_, ec).type();
  if (type == std::filesystem::file_type::not_found) return;
  // A file that cannot be read may still hold the player's reports: it is set aside whole, as a
  // damaged one is, so that the reports sent from now on are kept in a new file. Where it cannot
  // be moved either, it is never overwritten: saves fail and the list lives in memory alone.
  std::optional<std::string> text;
  int error = 0;
  if (ec)
    load_problem = "it cannot be read: " + ec.message();
  else if (type != std::filesystem::file_type::regular)
    load_problem = "it is not a regular file";
  else if (!(text = ReadWhole(path_, error)))
    load_problem = error == EFBIG ? kHistoryTooLarge : "it cannot be read: " + std::generic_category().message(error);
  // A history past the bound was never written by this program: it stays where it is, whole.
  if (!text && error == EFBIG) {
    unreadable_ = true;
    return;
  }
  if (!text) {
    set_aside = SetAside(path_);
    unreadable_ = set_aside.empty();
    return;
  }
  const std::optional<json::Value> root = json::Parse(*text);
  const json::Value *list = root ? root->Find("reports") : nullptr;
  if (!list || list->kind != json::Kind::Array) {
    load_problem = "it holds no report history";
    set_aside = SetAside(path_);
    return;
  }
  for (const json::Value &item : list->items) {
    if (item.kind != json::Kind::Object) continue;
    TrackedReport r = ReadEntry(item);
    if (r.ticket.empty() || r.receipt.empty() || !ReportStatusText(r.status)) continue;
    reports.push_back(std::move(r));
  }
  NewestFirst(reports);
}

bool ReportHistory::Save() const {
  if (unreadable_) {
    save_problem = kept_cause_.empty() ? "the file there could not be read and is kept as it is" : kept_cause_;
    return false;
  }
  std::string text = "{\"version\":1,\"reports\":[";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    if (i) text.push_back(',');
    WriteEntry(reports[i], text);
  }
  text += "]}";

  // A history the readers would refuse is never written: every report in it would be lost to them.
  if (text.size() > kHistoryMaxBytes) {
    save_problem = "it would be larger than 16 MiB";
    return false;
  }
  // The file holds the receipts that prove a report is the player's: private from the start.
  std::string why;
  if (WritePrivateFile(path_, text, &why)) {
    save_problem.clear();
    return true;
  }
  save_problem = why.empty() ? "it could not be written" : why;
  return false;
}

bool ReportHistory::Add(TrackedReport report) {
  std::erase_if(reports, [&](const TrackedReport &r) { return r.ticket == report.ticket; });
  reports.push_back(std::move(report));
  NewestFirst(reports);
  return Save();
}

bool ReportHistory::Remove(const std::string &ticket) {
  return std::erase_if(reports, [&](const TrackedReport &r) { return r.ticket == ticket; }) > 0;
}

bool ReportHistory::MarkSeen(const std::string &ticket) {
  TrackedReport *r = FindTicket(reports, ticket);
  if (!r || (!r->unseen && !r->message_unseen)) return false;
  r->unseen = r->message_unseen = false;
  return true;
}

bool ReportHistory::HasUnseen() const {
  return std::any_of(reports.begin(), reports.end(), [](const TrackedReport &r) { return r.unseen; });
}

bool ReportHistory::HasUnseenMessage() const {
  return std::any_of(reports.begin(), reports.end(),
                     [](const TrackedReport &r) { return r.message_unseen; });
}

std::string ReportHistory::NextUnseen() const {
  const TrackedReport *best = nullptr;
  for (const TrackedReport &r : reports) {
    if (!r.unseen && !r.message_unseen) continue;
    if (!best || (r.message_unseen && !best->message_unseen) ||
        (r.message_unseen == best->message_unseen && r.status_updated_at > best->status_updated_at))
      best = &r;
  }
  return best ? best->ticket : std::string();
}

bool ReportHistory::RecordTestFeedback(const std::string &ticket, std::int64_t revision,
                                       const std::string &answer) {
  const std::string known = KnownFeedback(answer);
  TrackedReport *r = FindTicket(reports, ticket);
  if (known.empty() || !r || r->status != "awaiting_player_test" || r->status_updated_at != revision)
    return false;
  r->test_feedback = known;
  r->test_feedback_revision = revision;
  return true;
}

bool ReportHistory::Apply(const std::vector<ReportStatus> &records,
                          const std::vector<std::string> &asked) {
  bool changed = false;
  for (const ReportStatus &record : records) {
    if (!ReportStatusText(record.status)) continue;
    TrackedReport *r = FindTicket(reports, record.ticket);
    if (!r) continue;
    if (r->unavailable) {
      r->unavailable = false;
      changed = true;
    }
    if (record.status == "awaiting_player_test") {
      const std::string answer = KnownFeedback(record.test_feedback);
      if ((!answer.empty() && answer != r->test_feedback) ||
          record.status_updated_at != r->test_feedback_revision) {
        r->test_feedback = answer;
        r->test_feedback_revision = record.status_updated_at;
        changed = true;
      }
    }
    if (r->status == record.status && r->status_updated_at == record.status_updated_at &&
        r->fixed_version == record.fixed_version && r->player_message == record.player_message)
      continue;
    if (r->player_message != record.player_message) r->message_unseen = !record.player_message.empty();
    r->status = record.status;
    r->status_updated_at = record.status_updated_at;
    r->fixed_version = record.fixed_version;
    r->player_message = record.player_message;
    r->unseen = true;
    changed = true;
  }
  for (const std::string &ticket : asked) {
    const bool answered = std::any_of(records.begin(), records.end(),
                                      [&](const ReportStatus &s) { return s.ticket == ticket; });
    TrackedReport *r = answered ? nullptr : FindTicket(reports, ticket);
    if (r && !r->unavailable) {
      r->unavailable = true;
      changed = true;
    }
  }
  return changed;
}

}  // namespace dvh
