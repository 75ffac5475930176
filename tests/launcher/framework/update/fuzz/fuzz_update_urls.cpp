// Fuzz target: the addresses that outside data names, read by each of their checks: the
// updater's allowed hosts and download prefix, and the report service's address parser and
// endpoint choice. An address the host check lets through is "https://" on port 443 with an
// allowed host and no user part, and when the report parser reads it too, it finds that host;
// a download it allows is an allowed host under the prefix; an address the report parser
// reads, written again from its parts, reads the same; a chosen endpoint is usable as such.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_text.h"
#include "https_client.h"
#include "report_service.h"
#include "update_config.h"

namespace {

const std::vector<std::string> &Hosts() {
  static const std::vector<std::string> hosts = {"api.releases.example", "releases.example",
                                                 "objects.release-assets.example", "[::1]"};
  return hosts;
}

void CheckUpdate(const std::string &address) {
  zel::update::UpdateConfig config;
  config.allowed_hosts = Hosts();
  config.download_prefix = "https://releases.example/dravenholt/";
  const bool host = zel::update::IsAllowedHost(config, address);
  if (host != zel::update::UrlHostAllowed(address, config.allowed_hosts)) std::abort();
  if (zel::update::IsAllowedDownload(config, address) &&
      (!host || address.compare(0, config.download_prefix.size(), config.download_prefix) != 0))
    std::abort();
  if (!host) return;
  if (!dvh::fuzz::EqualFolded(std::string_view(address).substr(0, 8), "https://")) std::abort();
  const std::string_view rest = std::string_view(address).substr(8);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) std::abort();
  dvh::ServiceAddress parsed;
  if (dvh::ParseServiceAddress(address, parsed)) {
    bool allowed = false;
    for (const std::string &h : Hosts()) allowed = allowed || dvh::fuzz::EqualFolded(parsed.host, h);
    if (!allowed || parsed.port != 443) std::abort();
  }
}

void CheckService(const std::string &address) {
  dvh::ServiceAddress parsed;
  if (dvh::ParseServiceAddress(address, parsed)) {
    if (parsed.host.empty() || parsed.port < 1 || parsed.port > 65535 || parsed.path.empty() ||
        parsed.path[0] != '/')
      std::abort();
    dvh::ServiceAddress again;
    const std::string written = "https://" + parsed.host + ":" + std::to_string(parsed.port) + parsed.path;
    if (!dvh::ParseServiceAddress(written, again) || again.host != parsed.host || again.port != parsed.port ||
        again.path != parsed.path)
      std::abort();
  }
  const dvh::ResolvedEndpoint endpoint = dvh::ResolveEndpoint("https://reports.example", address);
  if (endpoint.url.empty() == endpoint.problem.empty()) std::abort();
  if (!endpoint.url.empty()) {
    dvh::ServiceAddress chosen;
    if (!dvh::ParseServiceAddress(endpoint.url, chosen) || chosen.path != "/" || endpoint.url.back() == '/')
      std::abort();
    // The endpoint, chosen again, is itself.
    if (dvh::ResolveEndpoint("", endpoint.url).url != endpoint.url) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string address(reinterpret_cast<const char *>(data), size);
  CheckUpdate(address);
  CheckService(address);
  return 0;
}
