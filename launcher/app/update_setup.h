// The updater's configuration for this program: its version, the release service (a build
// setting), the AppImage it can replace and how it restarts.
#pragma once

#include <filesystem>

#include "update_config.h"

namespace dvh {

// Reads the test variables only when DVH_UPDATE_TEST is exactly "1".
zel::update::UpdateConfig MakeUpdateConfig(const std::filesystem::path &install_dir);

// Changes a configuration MakeUpdateConfig has made, as its last step.
using ReleaseServiceOverride = void (*)(zel::update::UpdateConfig &config);
// A program of the tests (the stand-in) points its updater at a release service of its own
// with this, before main; the shipped program never calls it. Null removes it.
void SetReleaseServiceOverride(ReleaseServiceOverride adjust);

}  // namespace dvh
