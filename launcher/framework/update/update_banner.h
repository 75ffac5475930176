// The updater's banner: a small panel over the launcher's header band that shows the state,
// the release notes link, the download's progress and one button.
#pragma once

#include "theme.h"
#include "update_controller.h"

namespace zel::update {

// 0 nothing pressed, 1 "UPDATE NOW", 2 "RETRY", 3 "RESTART TO UPDATE". Called between
// ImGui's new frame and its render; draws nothing in Idle, NoUpdate and an automatic check.
int DrawUpdateBanner(const UpdateSnapshot &snapshot, const Theme &theme, const Fonts &fonts);

}  // namespace zel::update
