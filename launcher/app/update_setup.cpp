/*
 * Builds the updater's settings in one pass: fixed values first, then the AppImage lookup, then
 * the test variables, and last the override hook, so a later step can replace what an earlier one
 * set. The hook is a plain process-wide pointer without a lock, and it affects only configurations
 * made after it is set.
 */
#include "update_setup.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "path_safety.h"
#include "process_facts.h"

namespace dvh {
namespace {

#if !defined(DVH_RELEASE_API_HOST) || !defined(DVH_RELEASE_WEB_HOST) || !defined(DVH_RELEASE_OWNER) || \
    !defined(DVH_RELEASE_REPOSITORY)
#error "the build names the release service"
#endif

constexpr const char *kVersion = "0.1.4";

// An empty value counts as unset, so a test cannot blank a field this way.
std::optional<std::string> TestVariable(const char *name) {
  const char *test = std::getenv("DVH_UPDATE_TEST");
  if (!test || std::string(test) != "1") return std::nullopt;
  const char *value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

ReleaseServiceOverride s_override = nullptr;

// The checksum name is built from this one, so both change together.
std::string AssetBase(const zel::update::SemanticVersion &v) {
  return "QuillaneParkDravenholtVozevailed-v" + v.CoreString() + "-x86_64.AppImage";
}

}  // namespace

zel::update::UpdateConfig MakeUpdateConfig(const std::filesystem::path &install_dir) {
  zel::update::UpdateConfig config;
  const std::string repository = std::string(DVH_RELEASE_OWNER) + "/" + DVH_RELEASE_REPOSITORY;
  config.current_version = kVersion;
  config.release_url = std::string("https://") + DVH_RELEASE_API_HOST + "/repos/" + repository + "/releases/latest";
  config.download_prefix = std::string("https://") + DVH_RELEASE_WEB_HOST + "/" + repository + "/releases/download/";
  config.user_agent = std::string("Dravenholt-Zuduriraza-Updater/") + kVersion;
  config.install_dir = install_dir;
  // Both switches are dropped here and one "--launcher" is appended below: "--skip-launcher --x"
  // restarts as "--x --launcher", and repeated updates do not pile up switches.
  for (std::string &arg : zel::update::CurrentProcessArguments())
    if (arg != "--launcher" && arg != "--skip-launcher") config.relaunch_arguments.push_back(std::move(arg));
  config.relaunch_arguments.push_back("--launcher");
  config.package_kind = zel::update::PackageKind::AppImage;
  config.asset_name = AssetBase;
  config.checksum_asset_name = [](const zel::update::SemanticVersion &v) { return AssetBase(v) + ".sha256"; };
  std::filesystem::path image;
  if (zel::update::HasOriginalAppImage(image)) {
    config.app_image_path = config.relaunch_path = image;
    config.can_install = true;
  } else {
    config.install_unavailable_message = "Automatic installation is available in the AppImage build.";
  }
  // A string_view need not end in NUL, hence the explicit length. The flush puts each line out at
  // once even when stdout is a pipe or a file.
  config.log = [](std::string_view line) {
    std::printf("Updater: %.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
  };
  // Only the reported version changes; the user agent above keeps the built-in one.
  if (auto version = TestVariable("DVH_UPDATE_TEST_CURRENT_VERSION")) {
    config.current_version = *version;
    std::printf("Updater test mode: reporting version %s\n", version->c_str());
  }
  if (auto release = TestVariable("DVH_UPDATE_TEST_RELEASE_JSON"))
    config.test_release_json = dvh::file::PathFromUtf8(*release);
  if (auto digest = TestVariable("DVH_UPDATE_TEST_ASSET_SHA256")) config.test_asset_sha256 = *digest;
  if (s_override) s_override(config);
  return config;
}

void SetReleaseServiceOverride(ReleaseServiceOverride adjust) {
  s_override = adjust;
}

}  // namespace dvh
