// The problem-report service as every request sees it: its address, the two transports, their
// limits and the log; the installation's client id; and the outcomes of the service's replies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "https_client.h"

namespace dvh {

// The built-in address of the service; a build setting (no real service is known here).
extern const char *const kBugReportServiceUrl;
inline constexpr const char *kBugReportUrlVariable = "DVH_BUG_REPORT_URL";

// Copied into every worker. `endpoint` has no path and no trailing "/"; empty with `problem`
// saying why when there is no usable address.
struct ServiceConfig {
  std::string endpoint;
  std::string problem;
  std::function<HttpReply(const std::string &url, const std::string &json, const HttpLimits &limits)>
      post_json;
  std::function<HttpReply(const std::string &url, const unsigned char *data, std::size_t size,
                          const HttpHeaders &headers, const HttpLimits &limits)>
      post_binary;
  HttpLimits limits;
  std::function<void(const std::string &line)> log;  // safe to call from any thread
};

// A configuration over the real transports for `endpoint` (as ResolveEndpoint chose it).
ServiceConfig MakeServiceConfig(std::string_view builtin, std::string_view configured,
                                std::function<void(const std::string &)> log);

struct ResolvedEndpoint {
  std::string url;      // empty when there is a problem
  std::string problem;  // empty when the url is usable
};

// `configured` (the variable's value) when it is not empty, else `builtin`; trimmed, trailing
// slashes dropped, and it must be an "https://" address without a path.
ResolvedEndpoint ResolveEndpoint(std::string_view builtin, std::string_view configured);

// The installation's random id in `folder`/"bug_report_client_id", made and kept on first
// use; empty when none can be had. An existing file that gives no id is replaced, with a line
// to `log` (when set) saying why.
std::string LoadOrCreateClientId(const std::filesystem::path &folder,
                                 const std::function<void(const std::string &)> &log = nullptr);

enum class IncidentOutcome : std::int32_t {
  Accepted = 0,
  RecentLimit = 1,
  DailyLimit = 2,
  Unreachable = 3,
  Rejected = 4,
  ServiceError = 5,
  NotConfigured = 6,
};

enum class FeedbackOutcome : std::int32_t { Sent = 0, Stale = 1, Unreachable = 2, Failed = 3 };

IncidentOutcome IncidentOutcomeOf(int status, std::string_view error_code, HttpFailure failure);
// The title of a limit outcome, null for every other.
const char *IncidentLimitTitle(IncidentOutcome outcome);
FeedbackOutcome FeedbackOutcomeOf(int status, std::string_view error_code, HttpFailure failure);

// Exactly 64 characters of "0" to "9" and "a" to "f".
bool IsHex64(std::string_view text);

}  // namespace dvh
