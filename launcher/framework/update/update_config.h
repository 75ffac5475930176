// The updater's configuration, and the address checks that rest on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "version.h"

namespace zel::update {

enum class PackageKind : std::int32_t {
  Archive = 0,   // a ZIP unpacked for an update helper (Windows only)
  AppImage = 1,  // the new AppImage itself, which replaces the installed one
};

// The release service's API host, its web host and the two hosts of its asset storage, as the
// build names them.
std::vector<std::string> ReleaseServiceHosts();

// Built once when the launcher opens and moved into the update controller, which only reads it.
struct UpdateConfig {
  std::string current_version;
  std::string release_url;  // the latest-release metadata
  std::string user_agent;
  std::vector<std::string> allowed_hosts = ReleaseServiceHosts();
  std::string download_prefix;  // every package and checksum address begins with it
  // When set, its answer replaces the host and prefix checks (tests point it at loopback).
  std::function<bool(const std::string &)> url_allowed;
  std::int32_t connect_timeout_ms = 15000;
  std::int32_t stall_timeout_ms = 30000;
  PackageKind package_kind = PackageKind::Archive;
  std::function<std::string(const SemanticVersion &)> asset_name;
  std::function<std::string(const SemanticVersion &)> checksum_asset_name;
  std::filesystem::path install_dir;
  std::filesystem::path app_image_path;
  std::filesystem::path relaunch_path;
  std::vector<std::string> relaunch_arguments;
  std::vector<std::string> required_files;
  bool can_install = false;
  std::string install_unavailable_message;
  std::optional<std::filesystem::path> test_release_json;
  std::optional<std::string> test_asset_sha256;
  // Tests: runs on the download job's thread once the package's digest matched, before staging,
  // so that a test sees the Verifying state for as long as it holds the call.
  std::function<void()> test_verified_hold;
  std::function<void(std::string_view line)> log;
};

// An "https://" address (scheme in any case) whose host, on port 443 only, is one of `hosts`
// exactly (ASCII case aside): no user part, no subdomains, no trailing dot.
bool UrlHostAllowed(std::string_view address, const std::vector<std::string> &hosts);
// The metadata and release-page check.
bool IsAllowedHost(const UpdateConfig &config, std::string_view address);
// The package and checksum check: an allowed host and the download prefix.
bool IsAllowedDownload(const UpdateConfig &config, std::string_view address);

}  // namespace zel::update
