// The updater's configuration for this program: its version, the release service (a build
// setting), the AppImage it can replace and how it restarts.
#pragma once

#include <filesystem>

#include "update_config.h"

namespace dvh {

// Reads the test variables only when DVH_UPDATE_TEST is exactly "1".
zel::update::UpdateConfig MakeUpdateConfig(const std::filesystem::path &install_dir);

}  // namespace dvh
