/*
 * Sends one POST over a new TLS connection and hands back the reply, or a failure code, in one
 * value. The URL is taken apart first, then the connection is opened, the whole request written,
 * and bytes read until the reply is complete or the peer closes. The socket is non-blocking, so a
 * TLS call that has to wait comes back to one poll helper that holds the deadline. The same parser
 * serves twice: during reading it tells whether more is needed, afterwards it yields status and
 * body.
 */
#include "https_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>

#include "launcher_text.h"

namespace dvh {
namespace {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

constexpr std::array<const char *, 5> kCaBundles = {
    "/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem"};

constexpr std::size_t kReadBuffer = 16384;
constexpr std::size_t kWriteSlice = 1 << 20;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ParsePort(std::string_view text, int &port) {
  // Five digits at most keep the value under 100000, so the int cannot overflow before the range
  // check. Leading zeros pass: "00443" gives 443.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = value;
  return true;
}

Deadline Earlier(Deadline a, Deadline b) { return std::min(a, b); }
Deadline After(std::int32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// Waits for the socket to become readable or writable until the deadline; false on a timeout
// or a failed wait. Interrupted waits go on.
bool WaitFor(int fd, short events, Deadline deadline) {
  for (;;) {
    // Worked out anew in each round, so an interrupted wait does not lengthen the total. Less than
    // a whole millisecond left counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Blocks SIGPIPE on this thread for one POST, so a peer that closed shows as a write error;
// a SIGPIPE raised meanwhile is taken away unless one was pending before.
class PipeSignalHold {
 public:
  PipeSignalHold() {
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &old_mask_);
  }
  ~PipeSignalHold() {
    // The pending signal is taken while still blocked; restoring the mask first would deliver it,
    // and the default action of SIGPIPE ends the process.
    if (!was_pending_) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec zero{0, 0};
      while (::sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  PipeSignalHold(const PipeSignalHold &) = delete;
  PipeSignalHold &operator=(const PipeSignalHold &) = delete;

 private:
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// The TLS settings every request uses: TLS 1.2 at least, a peer's close without close-notify
// as an ordinary end, the system's verification paths and the first bundle that loads.
SSL_CTX *NewClientContext(bool *bundle_loaded) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return nullptr;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // A bare close then reaches Receive as SSL_ERROR_ZERO_RETURN instead of an error. A reply with a
  // declared length is still checked for being whole by ParseHttpResponse.
  SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_default_verify_paths(ctx);
  bool loaded = false;
  for (const char *bundle : kCaBundles) {
    if (::access(bundle, R_OK) == 0 && SSL_CTX_load_verify_locations(ctx, bundle, nullptr) == 1) {
      loaded = true;
      break;
    }
  }
  // SSL_get_error also looks at this thread's error queue, so a leftover from a bundle that failed
  // to load, or from an earlier POST, would turn a plain "wait for data" into a failure.
  ERR_clear_error();
  if (bundle_loaded) *bundle_loaded = loaded;
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return ctx;
}

// A host that is an address is checked as one and sent without a server name.
std::string AddressHost(const std::string &host) {
  // "[::1]" gives "::1", an IPv4 address comes back as it is, and a host name gives an empty
  // string.
  if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return host;
  return {};
}

// Owns the socket, TLS context and TLS session of one exchange. Open has to succeed before Send,
// and Send comes before Receive; nothing resets the members for a second Open.
class Connection {
 public:
  ~Connection() {
    // SSL_set_fd does not hand the descriptor over, so it is closed separately. The checks cover
    // an Open that stopped halfway.
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }

  HttpFailure Open(const ServiceAddress &address, const HttpLimits &limits, Deadline total) {
    // Connect and handshake share this one deadline: with 8000 ms allowed and 5000 ms spent
    // connecting, 3000 ms remain for TLS.
    const Deadline deadline = Earlier(After(limits.connect_ms), total);
    if (const HttpFailure f = ConnectSocket(address, deadline); f != HttpFailure::None) return f;
    return StartTls(address, deadline);
  }

  HttpFailure Send(const std::string &data, Deadline deadline) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // After a wait, OpenSSL expects the same write repeated. As sent has not moved, pointer and
      // length come out the same. A request of 2.5 MiB goes out in slices of 1, 1 and 0.5 MiB.
      const int slice = static_cast<int>(std::min(kWriteSlice, data.size() - sent));
      const int n = SSL_write(ssl_, data.data() + sent, slice);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      const int err = SSL_get_error(ssl_, n);
      // Either direction can be asked for, since TLS may have to read protocol messages before it
      // can go on writing.
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return HttpFailure::Timeout;
        continue;
      }
      return HttpFailure::Transport;
    }
    return HttpFailure::None;
  }

  HttpFailure Receive(std::string &raw, std::size_t max_bytes, Deadline deadline,
                      const std::function<bool(const std::string &)> &complete) {
    char buffer[kReadBuffer];
    for (;;) {
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        if (raw.size() + static_cast<std::size_t>(n) > max_bytes) return HttpFailure::Transport;
        raw.append(buffer, static_cast<std::size_t>(n));
        // Ends as soon as the reply is whole, without waiting for the peer to close.
        if (complete(raw)) return HttpFailure::None;
        continue;
      }
      const int err = SSL_get_error(ssl_, n);
      // The peer's end of data is no failure here; whether the reply is whole is for the caller to
      // decide by parsing.
      if (err == SSL_ERROR_ZERO_RETURN) return HttpFailure::None;
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return HttpFailure::Timeout;
        continue;
      }
      return HttpFailure::Transport;
    }
  }

 private:
  HttpFailure ConnectSocket(const ServiceAddress &address, Deadline deadline) {
    std::string host = address.host;
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(address.port).c_str(), &hints, &list) != 0 || !list)
      return HttpFailure::Transport;
    bool timed_out = false;
    for (addrinfo *ai = list; ai && fd_ < 0; ai = ai->ai_next) {
      // Non-blocking from the start, because the deadlines rest on connect and the TLS calls
      // returning instead of waiting.
      const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
      if (fd < 0) continue;
      if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
        fd_ = fd;
        break;
      }
      if (errno != EINPROGRESS) {
        ::close(fd);
        continue;
      }
      if (!WaitFor(fd, POLLOUT, deadline)) {
        timed_out = true;
        ::close(fd);
        continue;
      }
      // Writable only means the attempt is over; SO_ERROR tells whether it succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      if (error == 0) {
        fd_ = fd;
      } else {
        ::close(fd);
      }
    }
    ::freeaddrinfo(list);
    if (fd_ >= 0) return HttpFailure::None;
    // One address that timed out is enough for Timeout, even when others were refused.
    return timed_out ? HttpFailure::Timeout : HttpFailure::Transport;
  }

  HttpFailure StartTls(const ServiceAddress &address, Deadline deadline) {
    ctx_ = NewClientContext(nullptr);
    if (!ctx_) return HttpFailure::Transport;
    ssl_ = SSL_new(ctx_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return HttpFailure::Transport;
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl_);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    // A verified chain alone does not tie the certificate to this host, so the expected address or
    // name is set here and checked during the handshake.
    const std::string ip = AddressHost(address.host);
    if (!ip.empty()) {
      if (X509_VERIFY_PARAM_set1_ip_asc(param, ip.c_str()) != 1) return HttpFailure::Transport;
    } else if (SSL_set_tlsext_host_name(ssl_, address.host.c_str()) != 1 ||
               X509_VERIFY_PARAM_set1_host(param, address.host.c_str(), 0) != 1) {
      return HttpFailure::Transport;
    }
    for (;;) {
      const int r = SSL_connect(ssl_);
      if (r == 1) return HttpFailure::None;
      const int err = SSL_get_error(ssl_, r);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!WaitFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
          return HttpFailure::Timeout;
        continue;
      }
      ERR_clear_error();
      // Tells a refused chain or name apart from other handshake failures. The result is kept in
      // the session, not in the queue cleared above.
      return SSL_get_verify_result(ssl_) != X509_V_OK ? HttpFailure::Certificate
                                                      : HttpFailure::Transport;
    }
  }

  int fd_ = -1;
  SSL_CTX *ctx_ = nullptr;
  SSL *ssl_ = nullptr;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Joins the chunks' data: a line "4", then "Wiki", then a line "0" gives "Wiki". False covers
// malformed and incomplete input alike, so during reading it means that more bytes are awaited.
// What follows the zero chunk's line is not read.
bool DecodeChunks(std::string_view body, std::string &out) {
  std::size_t pos = 0;
  for (;;) {
    const std::size_t line_end = body.find("\r\n", pos);
    if (line_end == std::string_view::npos) return false;
    const std::string_view line = body.substr(pos, line_end - pos);
    if (line.empty() || !IsHex(line[0])) return false;
    std::size_t digits = 0;
    std::uint64_t size = 0;
    while (digits < line.size() && IsHex(line[digits])) {
      if (digits == 8) return false;  // a ninth digit
      size = size * 16 + static_cast<std::uint64_t>(HexDigit(line[digits]));
      ++digits;
    }
    if (size == 0) return true;
    pos = line_end + 2;
    // The size has at most eight hex digits, so size + 2 cannot wrap in 64 bits; pos is within
    // body, as the line break before it was found there.
    if (body.size() - pos < size + 2 || body.substr(pos + size, 2) != "\r\n") return false;
    out.append(body.substr(pos, size));
    pos += size + 2;
  }
}

}  // namespace

// Takes host, optional port and path, but no query or fragment: "[::1]:8443/api" after the scheme
// gives host "[::1]", port 8443 and path "/api".
bool ParseServiceAddress(std::string_view url, ServiceAddress &address) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= 7 || url.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? "/" : rest.substr(slash);
  for (char c : path)
    if (c == ' ' || c == '#' || c == '?' || c == '\\') return false;
  if (authority.empty()) return false;
  // Host and path are written into the request head, where a line break would end the line early.
  for (char c : rest)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;

  ServiceAddress parsed;
  std::string_view port_text;
  bool has_port = false;
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close < 2) return false;
    for (char c : authority.substr(1, close - 1))
      if (!IsHex(c) && c != ':' && c != '.') return false;
    parsed.host = std::string(authority.substr(0, close + 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      port_text = after.substr(1);
      has_port = true;
    }
  } else {
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || host[0] == '-' || host[0] == '.') return false;
    for (char c : host)
      if (!IsHostCharacter(c)) return false;
    parsed.host = std::string(host);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      has_port = true;
    }
  }
  if (has_port) {
    int port = 0;
    if (!ParsePort(port_text, port)) return false;
    parsed.port = port;
  }
  parsed.path = std::string(path);
  address = std::move(parsed);
  return true;
}

bool ParseHttpResponse(const std::string &raw, HttpReply &reply, bool *framed) {
  if (framed) *framed = false;
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  // The status digits sit at positions 9 to 11: "HTTP/1.1 200" gives 200. The size check comes
  // first because these positions are read directly.
  if (raw.size() < 12 || raw.compare(0, 7, "HTTP/1.") != 0 || raw[8] != ' ' || !IsDigit(raw[9]) ||
      !IsDigit(raw[10]) || !IsDigit(raw[11]))
    return false;
  reply.body.clear();
  reply.status = (raw[9] - '0') * 100 + (raw[10] - '0') * 10 + (raw[11] - '0');
  const std::string head = Lower(std::string_view(raw).substr(0, head_end));
  const std::string_view body = std::string_view(raw).substr(head_end + 4);
  // The line break in the search text pins it to the start of a header line, so a longer name with
  // the same ending does not match. Chunked framing wins over a length when both are present.
  if (head.find("\r\ntransfer-encoding:") != std::string::npos &&
      head.find("chunked") != std::string::npos) {
    if (framed) *framed = true;
    std::string decoded;
    if (!DecodeChunks(body, decoded)) return false;
    reply.body = std::move(decoded);
    return true;
  }
  if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
    if (framed) *framed = true;
    // 17 is the length of the text searched for, so parsing starts right after the colon; strtoull
    // skips blanks and stops at the line break.
    const std::uint64_t length = std::strtoull(head.c_str() + at + 17, nullptr, 10);
    if (body.size() < length) return false;
    reply.body = std::string(body.substr(0, length));
    return true;
  }
  // Without either header the body runs until the peer closes; framed stays false, which keeps
  // Receive reading up to that point.
  reply.body = std::string(body);
  return true;
}

HttpReply PostOverHttpsPosix(const std::string &url, const char *body, std::size_t body_size,
                             const std::string &content_type, const HttpHeaders &headers,
                             const HttpLimits &limits) {
  HttpReply reply;
  ServiceAddress address;
  if (!ParseServiceAddress(url, address) || body_size > 2147483647u) {
    reply.failure = HttpFailure::InvalidRequest;
    return reply;
  }
  // Declared before the connection and so destroyed after it, which keeps SIGPIPE blocked while
  // the connection is torn down.
  const PipeSignalHold hold;
  const Deadline total = After(limits.total_ms);
  Connection connection;
  // Starts from a new reply, so a status or body already parsed does not come back with a failure.
  auto fail = [&](HttpFailure failure) {
    reply = HttpReply{};
    reply.failure = failure;
    return reply;
  };
  if (const HttpFailure f = connection.Open(address, limits, total); f != HttpFailure::None)
    return fail(f);

  std::string request = "POST " + address.path + " HTTP/1.1\r\nHost: " + address.host;
  if (address.port != 443) request += ":" + std::to_string(address.port);
  request += "\r\nUser-Agent: Dravenholt-Zuduriraza/0.1.4 bug-report\r\nContent-Type: " + content_type +
             "\r\nAccept: application/json\r\n";
  for (const auto &[name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body_size) + "\r\nConnection: close\r\n\r\n";
  request.append(body, body_size);

  if (const HttpFailure f = connection.Send(request, Earlier(After(limits.send_ms), total));
      f != HttpFailure::None)
    return fail(f);
  std::string raw;
  const auto framed_and_complete = [](const std::string &bytes) {
    HttpReply probe;
    bool framed = false;
    return ParseHttpResponse(bytes, probe, &framed) && framed;
  };
  // The raw cap leaves 16384 bytes for head and chunk framing: with the default limits, 262144 +
  // 16384 = 278528. The body's own limit is checked after parsing.
  if (const HttpFailure f = connection.Receive(raw, limits.max_body_bytes + kReadBuffer,
                                               Earlier(After(limits.receive_ms), total),
                                               framed_and_complete);
      f != HttpFailure::None)
    return fail(f);
  if (!ParseHttpResponse(raw, reply, nullptr) || reply.body.size() > limits.max_body_bytes)
    return fail(HttpFailure::Transport);
  return reply;
}

HttpReply PostJsonOverHttps(const std::string &url, const std::string &json, const HttpLimits &limits) {
  return PostOverHttpsPosix(url, json.data(), json.size(), "application/json", {}, limits);
}

HttpReply PostBinaryOverHttps(const std::string &url, const unsigned char *data, std::size_t size,
                              const HttpHeaders &headers, const HttpLimits &limits) {
  return PostOverHttpsPosix(url, reinterpret_cast<const char *>(data), size,
                            "application/octet-stream", headers, limits);
}

bool ProbeHttpsClient(std::string &detail) {
  bool bundle = false;
  SSL_CTX *ctx = NewClientContext(&bundle);
  detail = std::string("Bug Report transport: openssl (") + OpenSSL_version(OPENSSL_VERSION) + ")";
  if (!ctx) {
    detail += ": no TLS client context";
    return false;
  }
  X509_STORE *store = SSL_CTX_get_cert_store(ctx);
  // Counts what is already in memory; a certificate directory is read on demand and does not show
  // here. The store belongs to the context, so the count comes before the free.
  const bool certificates = bundle || (store && sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) > 0);
  SSL_CTX_free(ctx);
  if (!certificates) detail += ": no certificate store loads";
  return certificates;
}

}  // namespace dvh
