// The latest release as the release service describes it, and the rules the updater applies
// to it: installable or not, which asset is which, and the SHA-256 values it publishes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "version.h"

namespace zel::update {

struct ReleaseAsset {
  std::string name;
  std::string download_url;
  std::string digest;  // "sha256:" and 64 hexadecimal digits, as published; may be empty
  std::int64_t size = 0;

  // The digest's SHA-256 in lower case, or nothing.
  std::optional<std::string> sha256() const;
};

struct Release {
  std::string tag;
  SemanticVersion version;
  bool draft = false;
  bool prerelease = false;
  std::string html_url;
  std::vector<ReleaseAsset> assets;
};

// The release of the service's answer; nothing with one message in `error` (passed empty).
std::optional<Release> ParseRelease(std::string_view text, std::string &error);
// Neither a draft nor a pre-release, by the service's flags or by its tag.
bool IsInstallableRelease(const Release &release);
// The first asset named exactly `name`, or null.
const ReleaseAsset *FindAsset(const Release &release, std::string_view name);
std::optional<std::string> ParseSha256Digest(std::string_view text);
// The digest that begins a published checksum file ("<64 digits>  <name>").
std::optional<std::string> ParseSha256File(std::string_view text);

}  // namespace zel::update
