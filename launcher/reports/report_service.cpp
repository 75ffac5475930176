/*
 * Settles which address reports go to and which id they carry, and sorts the service's replies
 * into outcomes. MakeServiceConfig passes the address through ResolveEndpoint and bundles the
 * result with the HTTPS transports. LoadOrCreateClientId returns the stored id when it is valid,
 * else makes and stores a new one. Both outcome functions look at a transport failure first and at
 * success next, so the later checks only sort refusals.
 */
#include "report_service.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "dvh_file_open.h"
#include "private_file.h"
#include "report_texts.h"

namespace dvh {

#ifndef DVH_BUG_REPORT_SERVICE_URL
#error "the build names the problem-report service's address"
#endif
const char *const kBugReportServiceUrl = DVH_BUG_REPORT_SERVICE_URL;

bool IsHex64(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

ResolvedEndpoint ResolveEndpoint(std::string_view builtin, std::string_view configured) {
  // The choice is made before trimming: a configured value of blanks alone still displaces the
  // built-in one and ends as "not configured".
  std::string text(TrimBlanks(configured.empty() ? builtin : configured));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return {"", "The bug report service is not configured."};
  ServiceAddress address;
  if (!ParseServiceAddress(text, address) || address.path != "/")
    return {"", "The bug report service address is not valid."};
  return {text, ""};
}

ServiceConfig MakeServiceConfig(std::string_view builtin, std::string_view configured,
                                std::function<void(const std::string &)> log) {
  const ResolvedEndpoint endpoint = ResolveEndpoint(builtin, configured);
  ServiceConfig config;
  config.endpoint = endpoint.url;
  // The transports are set even when the endpoint is empty, so a caller has to look at the
  // endpoint or the problem before it posts.
  config.problem = endpoint.problem;
  config.post_json = PostJsonOverHttps;
  config.post_binary = PostBinaryOverHttps;
  config.log = std::move(log);
  return config;
}

std::string LoadOrCreateClientId(const std::filesystem::path &folder,
                                 const std::function<void(const std::string &)> &log) {
  if (folder.empty()) return {};
  const std::filesystem::path file = folder / "bug_report_client_id";
  RemoveStalePrivateFiles(file.string());
  // Why an existing file gives no id; empty while there is no file at all.
  std::string unusable;
  std::error_code ec;
  // This follows links: a link to a regular file counts as regular, and one that leads nowhere as
  // not found.
  const std::filesystem::file_type type = std::filesystem::status(file, ec).type();
  if (type == std::filesystem::file_type::regular) {
    if (std::FILE *in = dvh_fopen_regular(file.c_str(), nullptr, 0)) {
      std::string text;
      char buffer[256];
      std::size_t got = 0;
      // Stops once 4096 bytes are held, far more than an id with blanks around it needs, so a huge
      // file is not read whole.
      while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0 && text.size() < 4096)
        text.append(buffer, got);
      // Taken before fclose, which may change errno.
      const int error = std::ferror(in) ? (errno ? errno : EIO) : 0;
      std::fclose(in);
      const std::string id(TrimBlanks(text));
      if (IsHex64(id)) return id;
      unusable =
          error ? "it cannot be read: " + std::generic_category().message(error) : "it holds no valid id";
    } else {
      unusable = "it cannot be read: " + std::generic_category().message(errno);
    }
  } else if (type != std::filesystem::file_type::not_found) {
    // A missing file is the ordinary first use and leaves the reason empty, which later picks the
    // log line.
    unusable = ec ? "it cannot be read: " + ec.message() : "it is not a regular file";
  }
  // Two digits for each of the 32 bytes give the 64 characters IsHex64 asks for; the byte 0xA7
  // becomes "a7".
  unsigned char bytes[32];
  std::FILE *random = std::fopen("/dev/urandom", "rb");
  if (!random) return {};
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, random);
  std::fclose(random);
  // After a short read the rest of the buffer is uninitialised, so no id is made from it.
  if (got != sizeof bytes) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id.push_back(kDigits[b >> 4]);
    id.push_back(kDigits[b & 15]);
  }
  // Written whole or not at all, private from its first byte: a crash mid-write never leaves
  // a partial id, and the id is never readable by others.
  // A file the player linked elsewhere is written through the link; one linked to nothing stays.
  std::string why;
  // An id that could not be stored is still returned. It then serves this caller alone, and a
  // later call that finds no valid file makes another.
  const bool stored = WritePrivateFile(file.string(), id, &why);
  if (!log) return id;
  if (!unusable.empty())
    log("Bug report: the client id in " + file.string() + " was " +
        (stored ? "replaced by a new one (" + unusable + ")"
                : "not usable and a new one could not be stored there (" + unusable + "): " + why));
  else if (!stored)
    log("Bug report: a new client id could not be stored in " + file.string() + ": " + why);
  return id;
}

// The error code is tested before the bare status, as it says more: 429 with
// "incident_daily_limit" is DailyLimit, and 429 with an unknown code is RecentLimit. NotConfigured
// does not come from here, since it involves no reply.
IncidentOutcome IncidentOutcomeOf(int status, std::string_view error_code, HttpFailure failure) {
  if (failure != HttpFailure::None) return IncidentOutcome::Unreachable;
  if (status == 200 || status == 201) return IncidentOutcome::Accepted;
  if (error_code == "incident_hourly_limit" || error_code == "limit") return IncidentOutcome::RecentLimit;
  if (error_code == "incident_daily_limit") return IncidentOutcome::DailyLimit;
  if (status == 429) return IncidentOutcome::RecentLimit;
  if (status == 400 || status == 413) return IncidentOutcome::Rejected;
  // Catches a refusal that names its cause under some other status, such as 422 with
  // "bad_request".
  if (error_code == "bad_request" || error_code == "too_large") return IncidentOutcome::Rejected;
  return IncidentOutcome::ServiceError;
}

const char *IncidentLimitTitle(IncidentOutcome outcome) {
  if (outcome == IncidentOutcome::RecentLimit) return "Too many reports were sent recently";
  if (outcome == IncidentOutcome::DailyLimit) return "Daily report limit reached";
  return nullptr;
}

// Unlike for a report, 201 is no success here. A 404 or 409 counts as Stale even without a known
// error code.
FeedbackOutcome FeedbackOutcomeOf(int status, std::string_view error_code, HttpFailure failure) {
  if (failure != HttpFailure::None) return FeedbackOutcome::Unreachable;
  if (status == 200) return FeedbackOutcome::Sent;
  if (error_code == "stale_request" || error_code == "already_answered" || error_code == "not_found")
    return FeedbackOutcome::Stale;
  if (status == 404 || status == 409) return FeedbackOutcome::Stale;
  return FeedbackOutcome::Failed;
}

}  // namespace dvh
