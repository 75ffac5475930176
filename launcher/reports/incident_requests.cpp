/*
 * Sends a report package to the service as JSON and follows it with the crash dump in pieces when
 * the service expects one; other calls fetch statuses, read a sent report back and pass on a test
 * answer. FileIncident comes first: its reply gives the ticket and the receipt, and the later
 * requests prove their claim with that pair. The calls keep no state between them and block until
 * the transport in the configuration has answered, so they belong on a worker thread. Failures
 * come back as outcomes or empty optionals.
 */
#include "incident_requests.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dvh_file_open.h"
#include "report_json.h"

namespace dvh {
namespace {

// A status request carries the first 50 claims; with 60 reports the last 10 are not asked about.
constexpr std::size_t kMaxClaims = 50;
// A dump of 150000 bytes goes out as two pieces of 65536 and one of 18928.
constexpr std::uint64_t kPieceBytes = 65536;
constexpr int kAttempts = 3;

// GiveUp means that another attempt would meet the same obstacle; Retry means that the cause may
// pass.
enum class Step { Done, GiveUp, Retry };

// Gives nothing both for text that does not parse and for valid JSON of another kind, such as an
// array, so callers can look up members without testing the kind.
std::optional<json::Value> ObjectOf(const std::string &body) {
  std::optional<json::Value> value = json::Parse(body);
  if (!value || value->kind != json::Kind::Object) return std::nullopt;
  return value;
}

void Log(const ServiceConfig &config, const std::string &line) {
  if (config.log) config.log(line);
}

// Covers the JSON requests only; UploadCrashDump tests post_binary itself.
bool CanPost(const ServiceConfig &config) { return !config.endpoint.empty() && config.post_json; }

// One attempt of the upload: start, pieces from the offset the service gives, finish.
Step UploadAttempt(const ServiceConfig &config, const std::string &ticket, const std::string &receipt,
                   const CrashDump &dump) {
  std::error_code ec;
  // The size was recorded when the dump was found. If the file has changed size or gone since, its
  // bytes no longer match what the service was told, and no retry helps.
  if (std::filesystem::file_size(dump.path, ec) != dump.size || ec) return Step::GiveUp;
  const std::string claim = ClaimJson(ticket, receipt);
  const HttpReply start = config.post_json(config.endpoint + "/v1/incidents/dump/start", claim, config.limits);
  if (start.failure != HttpFailure::None) return Step::Retry;
  std::uint64_t offset = 0;
  if (start.status == 200) {
    const std::optional<json::Value> reply = ObjectOf(start.body);
    if (!reply) return Step::Retry;
    // The service must name the same size as the dump. The negative case is ruled out before the
    // cast, because converting a negative floating-point number to an unsigned integer is
    // undefined.
    const json::Value *bytes = reply->Find("bytes");
    if (!bytes || bytes->kind != json::Kind::Number || bytes->number < 0 ||
        static_cast<std::uint64_t>(bytes->number) != dump.size)
      return Step::GiveUp;
    // An earlier attempt may have finished although its last reply was lost; then nothing is sent
    // again.
    if (reply->BoolOr("complete")) return Step::Done;
    // Resumes where the service stopped: with 65536 of 150000 bytes stored, the pieces start at
    // 65536. When all bytes are stored the loop below is skipped and only the end request is sent.
    const std::int64_t stored = reply->NumberOr("stored");
    if (stored > 0 && static_cast<std::uint64_t>(stored) > dump.size) return Step::GiveUp;
    if (stored > 0) offset = static_cast<std::uint64_t>(stored);
  } else if (start.status == 400 || start.status == 404 || start.status == 413) {
    return Step::GiveUp;
  } else {
    return Step::Retry;
  }

  std::FILE *file = dvh_fopen_regular(dump.path.c_str(), nullptr, 0);
  if (!file) return Step::GiveUp;
  if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    std::fclose(file);
    return Step::GiveUp;
  }
  std::vector<unsigned char> piece(kPieceBytes);
  Step outcome = Step::Done;
  // The offset moves on only after a 200, so it counts the bytes the service has confirmed.
  while (offset < dump.size) {
    const std::uint64_t n = std::min(dump.size - offset, kPieceBytes);
    // A short read means that the file shrank or failed since its size was checked.
    if (std::fread(piece.data(), 1, n, file) != n) {
      outcome = Step::GiveUp;
      break;
    }
    const std::vector<unsigned char> frame = BuildDumpFrame(piece.data(), n);
    // The body is binary, so the claim and the position of the piece travel in the headers.
    const HttpHeaders headers = {{"X-DVH-Ticket", ticket},
                                 {"X-DVH-Receipt", receipt},
                                 {"X-DVH-Dump-Offset", std::to_string(offset)}};
    const HttpReply sent = config.post_binary(config.endpoint + "/v1/incidents/dump/chunk",
                                              frame.data(), frame.size(), headers, config.limits);
    if (sent.failure != HttpFailure::None) {
      outcome = Step::Retry;
      break;
    }
    if (sent.status == 200) {
      offset += n;
    } else {
      // After Retry the next attempt asks for the stored offset again, so confirmed pieces need
      // not be repeated.
      outcome = sent.status == 400 || sent.status == 404 || sent.status == 413 ? Step::GiveUp : Step::Retry;
      break;
    }
  }
  // Closed before the outcome is looked at, so a failed loop does not leave the file open.
  std::fclose(file);
  if (outcome != Step::Done) return outcome;

  const HttpReply end = config.post_json(config.endpoint + "/v1/incidents/dump/end", claim, config.limits);
  if (end.failure != HttpFailure::None) return Step::Retry;
  if (end.status == 200) return Step::Done;
  if (end.status == 400 || end.status == 404) return Step::GiveUp;
  return Step::Retry;
}

}  // namespace

std::string ClaimJson(const std::string &ticket, const std::string &receipt) {
  return "{" + json::Quote("ticket") + ":" + json::Quote(ticket) + "," + json::Quote("receipt") + ":" +
         json::Quote(receipt) + "}";
}

// Builds one flat object: the fields in the order of the package, then the dump's name and size,
// then the client id. The dump's bytes are not part of it; UploadCrashDump sends them later.
std::string IncidentRequestJson(const IncidentPackage &package, const std::string &client_id) {
  std::string out = "{";
  // The value arrives as finished JSON, so texts are quoted by the caller and a number is not, as
  // in "dump_bytes":150000. A comma is due once more than the opening brace has been written.
  auto member = [&](std::string_view key, const std::string &value_text) {
    if (out.size() > 1) out.push_back(',');
    out += json::Quote(key);
    out.push_back(':');
    out += value_text;
  };
  for (const IncidentField &f : package.fields) member(f.key, json::Quote(f.value));
  if (package.crash_dump) {
    member("dump_file", json::Quote(package.crash_dump->name));
    member("dump_bytes", std::to_string(package.crash_dump->size));
  }
  if (!client_id.empty()) member("client_id", json::Quote(client_id));
  out.push_back('}');
  return out;
}

// Puts a four-byte header before the piece, so 65536 bytes become 65540. The copy is skipped for a
// count of 0, when the pointer may be null.
std::vector<unsigned char> BuildDumpFrame(const unsigned char *bytes, std::uint64_t count) {
  std::vector<unsigned char> frame(count + 4);
  frame[0] = 0x44;  // "D"
  frame[1] = 0x49;  // "I"
  frame[2] = 0x01;
  frame[3] = 0x01;
  if (count) std::memcpy(frame.data() + 4, bytes, count);
  return frame;
}

// Files the report and, once it is accepted, uploads the dump before returning. A failed upload
// changes only receipt.dump; the report itself stays accepted.
IncidentReceipt FileIncident(const ServiceConfig &config, const std::filesystem::path &client_id_folder,
                             const IncidentPackage &package) {
  IncidentReceipt receipt;
  if (!CanPost(config)) {
    receipt.outcome = IncidentOutcome::NotConfigured;
    return receipt;
  }
  // Comes after the configuration check, so no client id is created for a report that cannot be
  // sent.
  const std::string client_id = LoadOrCreateClientId(client_id_folder, config.log);
  const HttpReply reply = config.post_json(config.endpoint + "/v1/incidents",
                                           IncidentRequestJson(package, client_id), config.limits);
  if (reply.failure != HttpFailure::None) {
    receipt.outcome = IncidentOutcomeOf(reply.status, "", reply.failure);
    return receipt;
  }
  const std::optional<json::Value> body = ObjectOf(reply.body);
  receipt.outcome = IncidentOutcomeOf(reply.status, body ? body->StringOr("error") : "", HttpFailure::None);
  if (receipt.outcome != IncidentOutcome::Accepted) return receipt;
  // Without a ticket nothing could refer to the report later, so such a reply does not count as
  // accepted.
  if (!body || body->StringOr("ticket").empty()) {
    receipt.outcome = IncidentOutcome::ServiceError;
    return receipt;
  }
  receipt.ticket = body->StringOr("ticket");
  // A receipt of another form is dropped and the field stays empty; the report still counts as
  // sent, but its dump is not uploaded.
  const std::string kept = body->StringOr("receipt");
  if (IsHex64(kept)) receipt.receipt = kept;
  receipt.submitted_at = body->NumberOr("submitted_at");
  Log(config, "Bug report: sent as " + receipt.ticket);
  if (package.crash_dump) {
    receipt.dump = !receipt.receipt.empty() && body->StringOr("dump") == "expected"
                       ? UploadCrashDump(config, receipt.ticket, receipt.receipt, *package.crash_dump)
                       : DumpUpload::NotUploaded;
  } else if (package.crash_dump_wanted) {
    // The player asked for a dump but the package holds none; the result says so instead of
    // passing over it.
    receipt.dump = DumpUpload::NotUploaded;
  }
  return receipt;
}

DumpUpload UploadCrashDump(const ServiceConfig &config, const std::string &ticket,
                           const std::string &receipt, const CrashDump &dump) {
  if (config.endpoint.empty() || !config.post_json || !config.post_binary) return DumpUpload::NotUploaded;
  // One wait fewer than there are attempts: 250 ms after the first, 500 ms after the second and
  // none after the third. Raising kAttempts needs another entry here.
  constexpr std::array<std::chrono::milliseconds, 2> kWaits = {std::chrono::milliseconds(250),
                                                               std::chrono::milliseconds(500)};
  Step step = Step::Retry;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    step = UploadAttempt(config, ticket, receipt, dump);
    if (step != Step::Retry) break;
    if (attempt + 1 < kAttempts) std::this_thread::sleep_for(kWaits[static_cast<std::size_t>(attempt)]);
  }
  if (step == Step::Done) {
    Log(config, "Bug report: crash report " + dump.name + " uploaded for " + ticket);
    return DumpUpload::Uploaded;
  }
  Log(config, "Bug report: crash report " + dump.name + " was not uploaded for " + ticket);
  return DumpUpload::NotUploaded;
}

// Nothing means that the service gave no usable answer; an empty list means that it answered and
// named no report.
std::optional<std::vector<ReportStatus>> FetchReportStatuses(const ServiceConfig &config,
                                                             const std::vector<TrackedReport> &reports) {
  if (!CanPost(config)) return std::nullopt;
  std::string request = "{" + json::Quote("reports") + ":[";
  for (std::size_t i = 0; i < reports.size() && i < kMaxClaims; ++i) {
    if (i) request.push_back(',');
    request += ClaimJson(reports[i].ticket, reports[i].receipt);
  }
  request += "]}";
  const HttpReply reply = config.post_json(config.endpoint + "/v1/incidents/status", request, config.limits);
  if (reply.failure != HttpFailure::None || reply.status != 200) return std::nullopt;
  const std::optional<json::Value> body = ObjectOf(reply.body);
  const json::Value *list = body ? body->Find("reports") : nullptr;
  if (!list || list->kind != json::Kind::Array) return std::nullopt;
  std::vector<ReportStatus> statuses;
  for (const json::Value &item : list->items) {
    // One malformed entry is passed over and the rest of the list is still used.
    if (item.kind != json::Kind::Object) continue;
    ReportStatus s;
    s.ticket = item.StringOr("ticket");
    s.status = item.StringOr("status");
    s.status_updated_at = item.NumberOr("status_updated_at");
    s.fixed_version = item.StringOr("fixed_version");
    s.player_message = item.StringOr("player_message");
    s.test_feedback = item.StringOr("test_feedback");
    // Only the two known answers are kept, so callers need not deal with any other text.
    if (s.test_feedback != kTestFixed && s.test_feedback != kTestNotFixed) s.test_feedback.clear();
    statuses.push_back(std::move(s));
  }
  return statuses;
}

// Fills an empty package by its own keys, so the report read back has the same fields, labels and
// order as a preview. Other members of the reply are ignored.
std::optional<IncidentPackage> FetchSentReport(const ServiceConfig &config, const TrackedReport &report) {
  if (!CanPost(config)) return std::nullopt;
  const HttpReply reply = config.post_json(config.endpoint + "/v1/incidents/read",
                                           ClaimJson(report.ticket, report.receipt), config.limits);
  if (reply.failure != HttpFailure::None || reply.status != 200) return std::nullopt;
  const std::optional<json::Value> body = ObjectOf(reply.body);
  const json::Value *sent = body ? body->Find("report") : nullptr;
  if (!sent || sent->kind != json::Kind::Object) return std::nullopt;
  IncidentPackage package = EmptyIncidentPackage();
  for (IncidentField &f : package.fields) f.value = sent->StringOr(f.key);
  return package;
}

// The revision is the time of the status this launcher last knew, which ties the answer to that
// status.
std::string FeedbackRequestJson(const TrackedReport &report, const std::string &answer,
                                const ReportFacts &facts) {
  return "{" + json::Quote("ticket") + ":" + json::Quote(report.ticket) + "," + json::Quote("receipt") +
         ":" + json::Quote(report.receipt) + "," + json::Quote("revision") + ":" +
         std::to_string(report.status_updated_at) + "," + json::Quote("result") + ":" +
         json::Quote(answer) + "," + json::Quote("launcher_version") + ":" +
         json::Quote(facts.launcher_version) + "," + json::Quote("game_build") + ":" +
         json::Quote(facts.game_build) + "}";
}

FeedbackResult SendTestFeedback(const ServiceConfig &config, const TrackedReport &report,
                                const std::string &answer, const ReportFacts &facts) {
  FeedbackResult result;
  if (!CanPost(config)) {
    result = {FeedbackOutcome::Unreachable, "connect", "not_configured", ""};
    return result;
  }
  const HttpReply reply = config.post_json(config.endpoint + "/v1/incidents/feedback",
                                           FeedbackRequestJson(report, answer, facts), config.limits);
  if (reply.failure != HttpFailure::None) {
    result = {FeedbackOutcome::Unreachable, "connect", "unreachable", ""};
    return result;
  }
  result.stage = "call";
  const std::optional<json::Value> body = ObjectOf(reply.body);
  if (body) {
    result.error = body->StringOr("error");
    // Cut to 80 bytes, since the text comes from the service and may be of any length.
    result.detail = body->StringOr("detail").substr(0, 80);
  }
  result.outcome = FeedbackOutcomeOf(reply.status, result.error, HttpFailure::None);
  // A success counts only when the reply repeats the answer that was sent; a missing or different
  // one turns Sent into Failed.
  if (result.outcome == FeedbackOutcome::Sent && (!body || body->StringOr("test_feedback") != answer)) {
    result.outcome = FeedbackOutcome::Failed;
    result.error = "malformed_reply";
    result.detail = "test_feedback";
  }
  return result;
}

// The first record of a report, made without asking the service: its status is "new" as of the
// time it was sent. The receipt may be empty here if the service gave none of the right form.
TrackedReport TrackedReportOf(const IncidentPackage &package, const IncidentReceipt &receipt) {
  TrackedReport r;
  r.ticket = receipt.ticket;
  r.receipt = receipt.receipt;
  r.submitted_at = receipt.submitted_at;
  r.description = package.Value("description");
  r.log_file = package.Value("log_file");
  r.launcher_version = package.Value("launcher_version");
  r.game_build = package.Value("game_build");
  r.operating_system = package.Value("operating_system");
  r.status = "new";
  r.status_updated_at = receipt.submitted_at;
  return r;
}

}  // namespace dvh
