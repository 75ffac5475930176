/*
 * Supplies the release service's hosts from build definitions and decides which addresses the
 * updater may contact. The two IsAllowed functions first defer to the configured override;
 * otherwise both rest on UrlHostAllowed, and the download check adds a prefix.
 */
#include "update_config.h"

#include <algorithm>

namespace zel::update {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace

#if !defined(DVH_RELEASE_API_HOST) || !defined(DVH_RELEASE_WEB_HOST) || !defined(DVH_RELEASE_ASSET_HOSTS)
#error "the build names the release service's hosts"
#endif

std::vector<std::string> ReleaseServiceHosts() {
  std::vector<std::string> hosts = {DVH_RELEASE_API_HOST, DVH_RELEASE_WEB_HOST};
  const std::string_view assets = DVH_RELEASE_ASSET_HOSTS;
  for (std::size_t start = 0; start < assets.size();) {
    // min turns npos into the end of the text, so the last entry also ends the loop. Empty entries
    // are skipped: "a,,b" yields two hosts.
    const std::size_t end = std::min(assets.find(',', start), assets.size());
    if (end > start) hosts.emplace_back(assets.substr(start, end - start));
    start = end + 1;
  }
  return hosts;
}

bool UrlHostAllowed(std::string_view address, const std::vector<std::string> &hosts) {
  if (address.size() <= 8 || !EqualsFolded(address.substr(0, 8), "https://")) return false;
  const std::string_view rest = address.substr(8);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // With an '@' the real host would follow it, and some URL parsers read a backslash as a slash,
  // so either one refuses the address.
  if (authority.find('@') != std::string_view::npos || authority.find('\\') != std::string_view::npos)
    return false;
  std::string_view host = authority;
  if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    // "host:443" passes, while "host:8443" and a bare "host:" do not.
    if (authority.substr(colon + 1) != "443") return false;
    host = authority.substr(0, colon);
  }
  for (const std::string &allowed : hosts)
    if (EqualsFolded(host, allowed)) return true;
  return false;
}

bool IsAllowedHost(const UpdateConfig &config, std::string_view address) {
  if (config.url_allowed) return config.url_allowed(std::string(address));
  return UrlHostAllowed(address, config.allowed_hosts);
}

bool IsAllowedDownload(const UpdateConfig &config, std::string_view address) {
  if (config.url_allowed) return config.url_allowed(std::string(address));
  if (!UrlHostAllowed(address, config.allowed_hosts)) return false;
  // Compared byte for byte, so unlike the host the prefix is case-sensitive. An empty prefix
  // leaves the host check alone to decide.
  return config.download_prefix.empty() || address.substr(0, config.download_prefix.size()) == config.download_prefix;
}

}  // namespace zel::update
