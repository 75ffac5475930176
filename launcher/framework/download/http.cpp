/*
 * Runs one curl process per hop and turns its output, exit status and a marked stderr line into an
 * error text and a report. Transfer checks the headers, then loops: an address is parsed, offered
 * to allow_url and fetched by FetchHop, which finishes, fails or hands back a redirect target.
 * HttpGet and DownloadFile share that loop and differ in the sink they pass, a string or a
 * temporary file. An empty error text means success throughout, and the report is filled along the
 * way, so it can be read after a failure too.
 */
#include "http.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "files.h"
#include "task.h"

extern char **environ;

namespace zel {

const char *HttpErrorText(HttpError error) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point at a
  // new one.
  switch (error) {
    case HttpError::Interrupted: return "The download was interrupted.";
    case HttpError::Unreachable: return "Could not reach the server. Check your internet connection and try again.";
    case HttpError::TooSlow: return "The server took too long to answer.";
    case HttpError::NoCurl: return "curl is needed to download. Install it with your package manager.";
    case HttpError::TooMuchData: return "The server sent more data than expected.";
    case HttpError::NotSaved: return "The download could not be saved.";
    case HttpError::Cancelled: return "Cancelled.";
    case HttpError::BadHeaders: return "The request headers are not valid.";
    case HttpError::BadAddress: return "Not a valid web address.";
    case HttpError::NotAllowed: return "The download address is not allowed.";
    case HttpError::TooManyRedirects: return "The server redirected too many times.";
    case HttpError::InsecureRedirect: return "The server redirected to an insecure address.";
    case HttpError::ServerAnswered: return "The server answered %s.";
    case HttpError::CannotWrite: return "Cannot write %s.";
    case HttpError::Count: break;
  }
  return "";
}

std::string HttpErrorText(HttpError error, const std::string &value) {
  std::string text = HttpErrorText(error);
  if (const std::size_t mark = text.find("%s"); mark != std::string::npos) text.replace(mark, 2, value);
  return text;
}

namespace http_detail {
namespace {

using Clock = std::chrono::steady_clock;
using Sink = std::function<bool(const char *, std::size_t)>;

constexpr std::size_t kBuffer = 65536;
constexpr std::size_t kMaxStderr = 65535;
// Tags the --write-out line, which shares stderr with curl's own error messages.
constexpr const char *kWriteOutMark = "DORADAD ";

enum class Hop { Done = 0, Redirect = 1, Error = 2 };

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The curl process of one hop and the read ends of its pipes: whatever way the hop ends, curl
// is killed and reaped.
struct Child {
  // Set only after a successful spawn and back to -1 once reaped, so the destructor cannot signal
  // a process that has since been given the same number.
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  ~Child() {
    if (out_fd >= 0) ::close(out_fd);
    if (err_fd >= 0) ::close(err_fd);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// Rounds up to the whole seconds handed to curl: 1500 ms gives "2", 15000 ms gives "15".
std::string Seconds(std::int64_t ms) { return std::to_string(ms <= 0 ? 0 : (ms + 999) / 1000); }

void LogResult(const HttpOptions &options, const HttpReport &report, const char *event, Clock::time_point start) {
  if (!options.log) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  options.log("http " + (options.purpose.empty() ? std::string("request") : options.purpose) + ": " + event +
              " host=" + report.host + " status=" + std::to_string(report.status) +
              " error=" + std::to_string(report.exit_code) + " bytes=" + std::to_string(report.bytes) + "/" +
              std::to_string(report.expected) + " redirects=" + std::to_string(report.redirects) +
              " elapsed_ms=" + std::to_string(elapsed));
}

// A line break inside a value would end the header and turn the rest into another one, so such a
// request is refused before curl is started.
bool HeadersValid(const HttpOptions &options) {
  if (options.user_agent.find_first_of("\r\n") != std::string::npos) return false;
  for (const auto &[name, value] : options.headers) {
    if (name.empty()) return false;
    for (char c : name) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
      if (!ok) return false;
    }
    // The length 3 is needed: the literal begins with NUL, so without it the set would be empty.
    if (value.find_first_of(std::string("\0\n\r", 3)) != std::string::npos) return false;
  }
  return true;
}

// One curl run for `address`.
Hop FetchHop(const std::string &address, const ParsedUrl &url, bool same_origin, Clock::time_point start,
             const HttpOptions &options, const Sink &sink, Task *task, HttpReport &report, std::string &error,
             std::string &location) {
  // These describe the hop and start afresh each time; bytes is left alone because it counts over
  // the whole transfer.
  report.host = url.host;
  report.exit_code = 0;
  report.status = 0;
  report.expected = -1;

  // "-q" first: the user's curlrc is never read, so nothing there ("insecure", a proxy) can
  // change how an update is fetched. TLS 1.2 at least, whatever the system's defaults allow.
  std::vector<std::string> args = {"curl", "-q", "-sS", "-f", "-N", "--proto", "=" + url.scheme, "--tlsv1.2",
                                   "--connect-timeout", Seconds(options.connect_timeout_ms),
                                   "--speed-limit", "1", "--speed-time", Seconds(options.stall_timeout_ms),
                                   "-A", options.user_agent,
                                   "-w", std::string("%{stderr}") + kWriteOutMark + "%{http_code} %{redirect_url}\\n"};
  // Earlier hops have used part of the total, so curl gets the remainder: 10000 ms with 3400 spent
  // leaves 6600, passed as "7". It never goes below "1", as curl takes 0 for no limit.
  if (options.total_timeout_ms > 0) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const std::int64_t left = options.total_timeout_ms - elapsed;
    args.insert(args.end(), {"--max-time", left <= 1000 ? "1" : Seconds(left)});
  }
  if (same_origin)
    for (const auto &[name, value] : options.headers) args.insert(args.end(), {"-H", name + ": " + value});
  // After "--" curl reads no more options, whatever the address looks like.
  args.insert(args.end(), {"--", address});

  Child child;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; a stray
  // copy of a write end would hold back the end of file the loop below waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) ::close(fd);
    error = HttpErrorText(HttpError::NoCurl);
    return Hop::Error;
  }
  child.out_fd = out_pipe[0];
  child.err_fd = err_pipe[0];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // curl gets an empty stdin instead of the launcher's. The copies made at 1 and 2 do not carry
  // close-on-exec, so they stay open in curl.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[1]);
  // The pointers lead into the strings of `args`, which must stay unchanged until the spawn
  // returns.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Both write ends are closed in this process by now; otherwise the reads below would never see
  // the end of the output.
  if (spawned != 0) {
    error = HttpErrorText(HttpError::NoCurl);
    return Hop::Error;
  }
  child.pid = pid;

  const std::optional<Clock::time_point> overall =
      options.total_timeout_ms > 0 ? std::optional(start + std::chrono::milliseconds(options.total_timeout_ms))
                                   : std::nullopt;
  // The first window covers connecting plus one stall, 45 seconds with the defaults. From the
  // first body bytes on, it is the stall timeout alone. The sum is made in 64 bits so that two
  // large settings cannot overflow.
  Clock::time_point idle =
      Clock::now() + std::chrono::milliseconds(std::int64_t(options.connect_timeout_ms) + options.stall_timeout_ms);
  std::vector<char> buffer(kBuffer, 0);
  std::string held, stderr_text;
  bool streaming = false, received = false;

  auto deliver = [&](const char *data, std::size_t n) {
    // Tested before the sink sees the block: with a limit of 1000 and 900 delivered, 100 more
    // bytes pass and 101 are refused whole.
    if (options.max_bytes > 0 && report.bytes + static_cast<std::int64_t>(n) > options.max_bytes) {
      error = HttpErrorText(HttpError::TooMuchData);
      return false;
    }
    if (!sink(data, n)) {
      error = HttpErrorText(HttpError::NotSaved);
      return false;
    }
    report.bytes += static_cast<std::int64_t>(n);
    if (task) {
      // Progress counts delivered bytes, so a body that is still held does not show yet.
      task->done.store(report.bytes);
      task->total.store(options.expected_bytes > 0 ? options.expected_bytes : report.expected);
    }
    return true;
  };

  // Both pipes are drained in one loop, because curl would block on writing to a full pipe that
  // nobody reads.
  while (child.out_fd >= 0 || child.err_fd >= 0) {
    // poll ignores a negative descriptor, so a pipe already closed takes no further part.
    pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
    // The 100 ms limit makes the cancel flag and the deadlines below get their turn even while the
    // connection is silent.
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    if (task && task->cancel.load()) {
      report.cancelled = true;
      error = HttpErrorText(HttpError::Cancelled);
      return Hop::Error;
    }
    const Clock::time_point now = Clock::now();
    // Whichever deadline comes first ends the hop; returning lets Child kill curl.
    if (now >= (overall ? std::min(*overall, idle) : idle)) {
      report.timed_out = report.retryable = true;
      error = HttpErrorText(HttpError::TooSlow);
      return Hop::Error;
    }
    if (ready <= 0) continue;
    // A hang-up is read as well: bytes still in the pipe come out first, then read gives 0 and
    // this side is closed.
    if (child.out_fd >= 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      const ssize_t n = ::read(child.out_fd, buffer.data(), buffer.size());
      if (n > 0) {
        // Only body bytes push the deadline back; output on stderr does not count as progress.
        idle = Clock::now() + std::chrono::milliseconds(options.stall_timeout_ms);
        received = true;
        if (streaming) {
          if (!deliver(buffer.data(), static_cast<std::size_t>(n))) return Hop::Error;
        } else {
          held.append(buffer.data(), static_cast<std::size_t>(n));
          // The first bytes wait until the status is known; past one buffer they stream.
          if (held.size() > kBuffer) {
            if (!deliver(held.data(), held.size())) return Hop::Error;
            held.clear();
            streaming = true;
          }
        }
      } else if (n == 0 || errno != EINTR) {
        ::close(child.out_fd);
        child.out_fd = -1;
      }
    }
    if (child.err_fd >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      const ssize_t n = ::read(child.err_fd, buffer.data(), buffer.size());
      if (n > 0) {
        // Past the cap the bytes are still read but dropped, so curl cannot get stuck on stderr.
        if (stderr_text.size() <= kMaxStderr) stderr_text.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(child.err_fd);
        child.err_fd = -1;
      }
    }
  }

  int wait_status = 0;
  // Stays -1 when curl was ended by a signal, which leads to the default case below.
  int exit_status = -1;
  if (::waitpid(child.pid, &wait_status, 0) == child.pid) {
    child.pid = -1;
    if (WIFEXITED(wait_status)) exit_status = WEXITSTATUS(wait_status);
  }
  int status = 0;
  std::string target;
  // The last mark counts, as curl writes this line after the transfer. From "302 " and an address,
  // atoi stops at the space and gives 302, and the rest of the line becomes the target.
  if (const std::size_t mark = stderr_text.rfind(kWriteOutMark); mark != std::string::npos) {
    std::string line = stderr_text.substr(mark + std::string(kWriteOutMark).size());
    line = line.substr(0, line.find('\n'));
    status = std::atoi(line.c_str());
    if (const std::size_t space = line.find(' '); space != std::string::npos) target = line.substr(space + 1);
  }
  report.status = status;
  report.exit_code = exit_status < 0 ? 0 : static_cast<std::uint64_t>(exit_status);
  // Whether any body byte arrived decides between a broken download and a server that was never
  // reached.
  const char *interrupted = HttpErrorText(received ? HttpError::Interrupted : HttpError::Unreachable);

  switch (exit_status) {
    case 0:
      if (status == 0 || status == 200) {
        // A body of at most 65536 bytes is still held here and goes out only now that the status
        // is known, so a short redirect page never reaches the sink.
        if (!held.empty() && !deliver(held.data(), held.size())) return Hop::Error;
        return Hop::Done;
      }
      // curl runs without its follow option, so a redirect ends with exit status 0 and its target
      // in the marked line. Transfer decides whether to go there.
      if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        location = target;
        if (!location.empty()) return Hop::Redirect;
      }
      error = StatusError(report);
      return Hop::Error;
    // With "-f" curl exits with 22 when the server answers 400 or above.
    case 22:
      error = StatusError(report);
      return Hop::Error;
    // The connection broke or gave no reply, so another try may succeed.
    case 18: case 52: case 55: case 56:
      report.connection_lost = report.retryable = true;
      error = interrupted;
      return Hop::Error;
    // Protocol, address, TLS and certificate failures: a repeat would meet the same one, so
    // retryable stays false.
    case 1: case 3: case 35: case 51: case 58: case 60: case 77:
      error = HttpErrorText(HttpError::Unreachable);
      return Hop::Error;
    // One of the time limits given to curl ran out before the loop's own deadline was noticed.
    case 28:
      report.timed_out = report.retryable = true;
      error = HttpErrorText(HttpError::TooSlow);
      return Hop::Error;
    default:
      report.retryable = true;
      error = interrupted;
      return Hop::Error;
  }
}

std::string Transfer(const std::string &url, const Sink &sink, Task *task, const HttpOptions &options) {
  // Stands in when the caller wants no report, so the code below needs no null checks.
  HttpReport own;
  HttpReport &report = options.report ? *options.report : own;
  report = HttpReport{};
  if (!HeadersValid(options)) return HttpErrorText(HttpError::BadHeaders);
  ParsedUrl first;
  if (!ParseUrl(url, first)) return HttpErrorText(HttpError::BadAddress);
  report.host = first.host;
  const Clock::time_point start = Clock::now();
  ParsedUrl current = first;
  std::string error;
  for (;;) {
    // Rebuilt from the parsed parts, so allow_url judges exactly the text curl is given.
    const std::string address = current.Origin() + current.path;
    if (options.allow_url && !options.allow_url(address)) {
      error = HttpErrorText(HttpError::NotAllowed);
      break;
    }
    // Compared with the first address, not the previous hop: the headers drop out at another host
    // and return if a later redirect leads back.
    const bool same_origin = current.scheme == first.scheme && current.host == first.host && current.port == first.port;
    std::string location;
    error.clear();
    const Hop hop = FetchHop(address, current, same_origin, start, options, sink, task, report, error, location);
    if (hop == Hop::Done) {
      error.clear();
      break;
    }
    if (hop == Hop::Error) break;
    // With the default of 5, five redirects are followed and the sixth ends the transfer.
    if (report.redirects >= options.max_redirects) {
      error = HttpErrorText(HttpError::TooManyRedirects);
      break;
    }
    std::string next;
    if (location.rfind("https://", 0) == 0 || location.rfind("http://", 0) == 0) {
      next = location;
    } else if (location.rfind("//", 0) == 0) {
      // Tested before the single slash, which would match this form too and take the host for a
      // path.
      next = current.scheme + ":" + location;
    } else if (location.rfind("/", 0) == 0) {
      next = current.Origin() + location;
    } else {
      // A relative target replaces the last segment, without the query: from "/a/b?x=1" the base
      // is "/a/", and "c" gives "/a/c".
      std::string base = current.path.substr(0, current.path.find('?'));
      base = base.substr(0, base.rfind('/') + 1);
      next = current.Origin() + base + location;
    }
    ParsedUrl parsed;
    if (!ParseUrl(next, parsed)) {
      error = HttpErrorText(HttpError::BadAddress);
      break;
    }
    // A transfer may move from http to https but not back, even when allow_url would accept the
    // address.
    if (current.scheme == "https" && parsed.scheme != "https") {
      error = HttpErrorText(HttpError::InsecureRedirect);
      break;
    }
    ++report.redirects;
    LogResult(options, report, "redirect", start);
    current = parsed;
  }
  LogResult(options, report, error.empty() ? "done" : "failed", start);
  return error;
}

}  // namespace

// Gives back what ParseUrl took apart: a host with a colon is an IPv6 address and regains its
// brackets, and a default port is left out, so https on 443 shows none and on 8443 ends in
// ":8443".
std::string ParsedUrl::Origin() const {
  std::string origin = scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
  if (port != (scheme == "https" ? 443 : 80)) origin += ":" + std::to_string(port);
  return origin;
}

// Fills `out` step by step, so after a false its fields may be partly set and must not be used.
bool ParseUrl(const std::string &text, ParsedUrl &out) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Spaces, control characters and non-ASCII bytes must come percent-encoded. Some parsers read
    // a backslash as a slash and would see a different host.
    if (u < 0x21 || u > 0x7E || c == '\\') return false;
  }
  const std::size_t sep = text.find("://");
  if (sep == std::string::npos) return false;
  out.scheme.clear();
  for (char c : text.substr(0, sep)) out.scheme.push_back(Lower(c));
  if (out.scheme != "https" && out.scheme != "http") return false;
  std::string rest = text.substr(sep + 3);
  rest = rest.substr(0, rest.find('#'));
  const std::size_t end = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, end);
  out.path = end == std::string::npos ? "/" : rest.substr(end);
  // A query right after the host still needs a path: "?a=1" becomes "/?a=1".
  if (out.path[0] == '?') out.path = "/" + out.path;
  // Text before an "@" is a user name or password, which can make one host look like another.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string host, port_text;
  // An IPv6 host has colons of its own, so the port is looked for only after the bracket:
  // "[a::b]:8080" gives "a::b" and "8080".
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port_text = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    port_text = authority.substr(colon + 1);
  } else {
    host = authority;
  }
  if (host.empty()) return false;
  out.host.clear();
  for (char c : host) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == ':' || c == '_';
    if (!ok) return false;
    out.host.push_back(Lower(c));
  }
  out.port = out.scheme == "https" ? 443 : 80;
  // A colon with nothing after it keeps the scheme's default port.
  if (!port_text.empty()) {
    // Digits only: strtol would also take a sign, which no address's port carries.
    if (port_text.find_first_not_of("0123456789") != std::string::npos) return false;
    char *stop = nullptr;
    // strtol tells of an overflow through errno, which it never clears itself.
    errno = 0;
    const long value = std::strtol(port_text.c_str(), &stop, 10);
    if (errno != 0 || *stop != '\0' || value < 1 || value > 65535) return false;
    out.port = static_cast<std::int32_t>(value);
  }
  return true;
}

std::string StatusError(HttpReport &report) {
  const int s = report.status;
  // Timeouts, throttling and server-side failures may pass with time; any other status, such as
  // 404, sets the flag to false.
  report.retryable = s == 408 || s == 429 || s == 500 || s == 502 || s == 503 || s == 504;
  return HttpErrorText(HttpError::ServerAnswered, std::to_string(s));
}

}  // namespace http_detail

std::string HttpGet(const std::string &url, std::string &body, Task *task, const HttpOptions &options) {
  body.clear();
  std::string error = http_detail::Transfer(
      url,
      [&](const char *data, std::size_t size) {
        body.append(data, size);
        return true;
      },
      task, options);
  // Blocks may have been appended before the failure.
  if (!error.empty()) body.clear();
  return error;
}

std::string DownloadFile(Task &task, const std::string &url, const std::string &path, const HttpOptions &options) {
  const std::string cannot_write = HttpErrorText(HttpError::CannotWrite, path);
  // The parts of earlier downloads of this target that a killed process left.
  RemoveStaleBeside(path, ".part");
  std::string temp;
  std::FILE *file = CreateFileBeside(path, ".part", temp);
  if (!file) return cannot_write;
  // Tells a failed write from the other errors, as Transfer answers a refusing sink with a text
  // that names no path.
  bool write_failed = false;
  std::string error = http_detail::Transfer(
      url,
      [&](const char *data, std::size_t size) {
        if (std::fwrite(data, 1, size, file) != size) {
          write_failed = true;
          return false;
        }
        return true;
      },
      &task, options);
  // Closed whatever the outcome, and before the file is renamed or removed.
  const bool closed = CloseSynced(file);
  // A failed close counts only when the transfer went well, so a cancel or network error keeps its
  // own text.
  if (write_failed || (!closed && error.empty())) error = cannot_write;
  // The rename comes last, so `path` holds its old content until the new one is complete.
  if (error.empty() && !MoveFileOver(temp, path)) error = cannot_write;
  if (!error.empty()) RemoveFile(temp);
  return error;
}

}  // namespace zel
