// The framework's download client: HTTPS (and plain HTTP when the first address is plain) by
// running the system's curl once per hop, following redirects itself so that every address it
// fetches passes its own rules. No HTTP library is linked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zel {

class Task;

// What one transfer left: written only by the transfer, reset at its start.
struct HttpReport {
  std::int32_t status = 0;      // the last hop's HTTP status; 0 when none was read
  std::uint64_t exit_code = 0;  // the last curl run's exit status
  std::int64_t bytes = 0;       // body bytes delivered over the whole transfer
  std::int64_t expected = -1;
  std::int32_t redirects = 0;
  std::string host;  // the last hop's host, lower case
  bool timed_out = false;
  bool cancelled = false;
  bool connection_lost = false;
  bool retryable = false;
};

struct HttpOptions {
  // Sent on every hop to the first address's scheme, host and port, and to no other.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string user_agent = "ZEL-Launcher/1.1";
  std::int32_t connect_timeout_ms = 15000;
  std::int32_t stall_timeout_ms = 30000;  // how long a hop may go without body bytes
  std::int32_t total_timeout_ms = 0;      // 0 or less: none
  std::int64_t max_bytes = 0;             // 0 or less: no limit
  std::int64_t expected_bytes = 0;        // the task's progress total; 0 or less: unknown
  std::int32_t max_redirects = 5;
  std::string purpose;  // names the request in the log line ("request" when empty)
  // Asked before every address is fetched (the first and each redirect target).
  std::function<bool(const std::string &)> allow_url;
  HttpReport *report = nullptr;
  std::function<void(const std::string &)> log;
};

// Every error the download client gives, in English: a caller shows it translated. Texts with
// "%s" are filled with the HTTP status or the path they name.
enum class HttpError : int {
  Interrupted,
  Unreachable,
  TooSlow,
  NoCurl,
  TooMuchData,
  NotSaved,
  Cancelled,
  BadHeaders,
  BadAddress,
  NotAllowed,
  TooManyRedirects,
  InsecureRedirect,
  ServerAnswered,  // "%s": the status
  CannotWrite,     // "%s": the path
  Count
};
const char *HttpErrorText(HttpError error);
// The text with its "%s" replaced by `value`.
std::string HttpErrorText(HttpError error, const std::string &value);

// Fetches `url` into `body` (emptied on failure). Returns the error text, empty on success.
// `task` may be null; its cancel flag ends the transfer within about 100 ms.
std::string HttpGet(const std::string &url, std::string &body, Task *task, const HttpOptions &options);
// Fetches `url` into the file `path` through "`path`.part", moved over `path` by one rename
// only when everything went well; nothing is left of a failed download.
std::string DownloadFile(Task &task, const std::string &url, const std::string &path,
                         const HttpOptions &options);

namespace http_detail {

// An address taken apart: lower-case scheme and host, the port, path and query.
struct ParsedUrl {
  std::string scheme;
  std::string host;  // without brackets for an IPv6 address
  std::int32_t port = 0;
  std::string path;  // always begins with "/"; the fragment is dropped

  std::string Origin() const;
};

bool ParseUrl(const std::string &text, ParsedUrl &out);
// "The server answered N."; sets the report's retryable for the statuses worth retrying.
std::string StatusError(HttpReport &report);

}  // namespace http_detail
}  // namespace zel
