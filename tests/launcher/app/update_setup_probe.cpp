// Prints the updater's configuration as the program would make it, one fact a line, so that the
// tests can start it with the arguments and environment a real start has.
#include <cstdio>

#include "update_setup.h"

int main() {
  const zel::update::UpdateConfig config = dvh::MakeUpdateConfig("/opt/program");
  std::printf("version %s\nagent %s\ncan_install %d\nimage %s\nmessage %s\nrelease %s\nprefix %s\n",
              config.current_version.c_str(), config.user_agent.c_str(), config.can_install ? 1 : 0,
              config.app_image_path.c_str(), config.install_unavailable_message.c_str(), config.release_url.c_str(),
              config.download_prefix.c_str());
  for (const std::string &arg : config.relaunch_arguments) std::printf("arg %s\n", arg.c_str());
  std::printf("test_json %s\ntest_sha %s\nhosts %zu\n",
              config.test_release_json ? config.test_release_json->c_str() : "(none)",
              config.test_asset_sha256 ? config.test_asset_sha256->c_str() : "(none)", config.allowed_hosts.size());
  const zel::update::SemanticVersion v{0, 2, 0, {}, ""};
  std::printf("asset %s\nchecksum %s\n", config.asset_name(v).c_str(), config.checksum_asset_name(v).c_str());
  return 0;
}
