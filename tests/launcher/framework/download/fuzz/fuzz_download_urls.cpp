// Fuzz target: the download client's address parser, which reads the first address and every
// redirect target a server names. An address it accepts has a lower-case "https" or "http"
// scheme, a host of the allowed characters in lower case, a port from 1 to 65535 and a path of
// printable characters that begins with "/" and holds no fragment; and the address each hop
// fetches, written from those parts, reads as the same parts with the same origin, whose port
// is written exactly when it is not the scheme's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http.h"

namespace {

using zel::http_detail::ParsedUrl;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':' || c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  ParsedUrl url;
  if (!zel::http_detail::ParseUrl(text, url)) return 0;
  if (url.scheme != "https" && url.scheme != "http") std::abort();
  if (url.host.empty() || url.port < 1 || url.port > 65535) std::abort();
  for (char c : url.host)
    if (!HostCharacter(c)) std::abort();
  if (url.path.empty() || url.path[0] != '/' || url.path.find('#') != std::string::npos) std::abort();
  for (char c : url.path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E || c == '\\') std::abort();
  }

  const std::string origin = url.Origin();
  const bool default_port = url.port == (url.scheme == "https" ? 443 : 80);
  const std::string port = ":" + std::to_string(url.port);
  // A host with a colon is written in brackets, so the origin ends in a port only when one is written.
  const bool port_written =
      origin.size() > port.size() && origin.compare(origin.size() - port.size(), port.size(), port) == 0;
  if (origin.rfind(url.scheme + "://", 0) != 0 || port_written == default_port) std::abort();
  ParsedUrl again;
  if (!zel::http_detail::ParseUrl(origin + url.path, again)) std::abort();
  if (again.scheme != url.scheme || again.host != url.host || again.port != url.port ||
      again.path != url.path || again.Origin() != origin)
    std::abort();
  return 0;
}
