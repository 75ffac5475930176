// The problem reports' own HTTPS client: one HTTP/1.1 POST over a fresh TLS connection, with a
// bounded reply, under deadlines. It never follows redirects, never reuses a connection and
// never throws: every outcome comes back in the reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dvh {

// An "https://" address taken apart. An IPv6 host keeps its brackets ("[::1]").
struct ServiceAddress {
  std::string host;
  std::int32_t port = 443;
  std::string path = "/";
};

// The time and size limits of one POST. Each phase deadline is cut to the total one.
struct HttpLimits {
  std::int32_t connect_ms = 8000;  // TCP connect and TLS handshake together
  std::int32_t send_ms = 15000;
  std::int32_t receive_ms = 20000;
  std::int32_t total_ms = 30000;
  std::uint64_t max_body_bytes = 262144;
};

enum class HttpFailure : std::int32_t {
  None = 0,            // a reply was read: look at the status
  InvalidRequest = 1,  // not a valid "https://" address, or a body over 2 GiB; nothing sent
  Transport = 2,       // lookup, connect, TLS, write or read failed, or a bad or too big reply
  Timeout = 3,         // a deadline passed while waiting
  Certificate = 4,     // the server's certificate chain or name did not verify
};

struct HttpReply {
  HttpFailure failure = HttpFailure::None;
  std::int32_t status = 0;  // 0 whenever failure is not None
  std::string body;         // de-chunked; empty whenever failure is not None
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Takes an "https://" address apart; `address` is changed only on success.
bool ParseServiceAddress(std::string_view url, ServiceAddress &address);

HttpReply PostJsonOverHttps(const std::string &url, const std::string &json, const HttpLimits &limits);
HttpReply PostBinaryOverHttps(const std::string &url, const unsigned char *data, std::size_t size,
                              const HttpHeaders &headers, const HttpLimits &limits);
// The one exchange under both; blocks at most about total_ms (plus a slow name lookup).
HttpReply PostOverHttpsPosix(const std::string &url, const char *body, std::size_t body_size,
                             const std::string &content_type, const HttpHeaders &headers,
                             const HttpLimits &limits);

// Parses received bytes as an HTTP/1.x reply into `reply`'s status and body. `framed`, when
// given, tells whether the head declares where the body ends (chunked or a length).
bool ParseHttpResponse(const std::string &raw, HttpReply &reply, bool *framed);

// Makes a TLS client context as a POST does and loads a certificate store, without network;
// `detail` names the transport and the OpenSSL version.
bool ProbeHttpsClient(std::string &detail);

}  // namespace dvh
