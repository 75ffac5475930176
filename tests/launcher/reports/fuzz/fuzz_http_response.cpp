// Fuzz target: the reply reader of the reports' HTTPS client, over the received bytes as the
// client collects them. A reply it reads has the status of its first line and, when it is
// framed (chunked or with a length), the same status and body whatever bytes follow it, which
// is what lets the client stop reading there; an unframed one keeps every byte after the head.
// The bytes are also sent as the body of a chunked reply cut where the bytes say, and of one
// with a length, and each reads back exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "https_client.h"

namespace {

void CheckRaw(const std::string &raw) {
  dvh::HttpReply reply;
  bool framed = true;
  if (!dvh::ParseHttpResponse(raw, reply, &framed)) return;
  const int status = (raw[9] - '0') * 100 + (raw[10] - '0') * 10 + (raw[11] - '0');
  if (reply.status != status || reply.body.size() > raw.size()) std::abort();
  dvh::HttpReply plain;
  if (!dvh::ParseHttpResponse(raw, plain, nullptr) || plain.status != reply.status ||
      plain.body != reply.body)
    std::abort();
  if (framed) {
    dvh::HttpReply longer;
    bool still = false;
    if (!dvh::ParseHttpResponse(raw + "0\r\n\r\nHTTP/1.1 500 x\r\n\r\n", longer, &still) || !still ||
        longer.status != reply.status || longer.body != reply.body)
      std::abort();
  } else if (reply.body != raw.substr(raw.find("\r\n\r\n") + 4)) {
    std::abort();
  }
}

void CheckWritten(const std::string &body, const uint8_t *cuts, size_t cut_count) {
  std::string chunked =
      "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::size_t at = 0;
  for (size_t i = 0; at < body.size(); ++i) {
    const std::size_t n =
        std::min<std::size_t>(body.size() - at, cut_count ? 1 + cuts[i % cut_count] : body.size());
    char size_line[32];
    std::snprintf(size_line, sizeof size_line, i % 2 ? "%zX\r\n" : "%zx\r\n", n);
    chunked += size_line;
    chunked.append(body, at, n);
    chunked += "\r\n";
    at += n;
  }
  chunked += "0\r\n\r\n";
  const std::string sized =
      "HTTP/1.0 404 Not Found\r\ncontent-LENGTH: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  dvh::HttpReply reply;
  bool framed = false;
  if (!dvh::ParseHttpResponse(chunked, reply, &framed) || !framed || reply.status != 201 ||
      reply.body != body)
    std::abort();
  if (!dvh::ParseHttpResponse(sized, reply, &framed) || !framed || reply.status != 404 || reply.body != body)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string raw(reinterpret_cast<const char *>(data), size);
  CheckRaw(raw);
  CheckWritten(raw, data, size < 8 ? size : 8);
  return 0;
}
