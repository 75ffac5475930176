// The demo launcher's configuration: five pages over a settings store in memory that show
// every kind of row, widget and card, a play check and a prompt.
#pragma once

#include <functional>

#include "launcher.h"
#include "settings_store.h"

namespace zel_demo {

// What the demo's pages and checks need from the host.
struct DemoHooks {
  // The page's icon at a pixel size (index into the demo's page list); may be empty.
  std::function<ImTextureID(int page, int size)> icon;
  // Paints the header; empty gives the default gradient.
  zel::HeaderPainter header;
};

// The demo's settings keys that steer its checks.
inline constexpr const char *kBlockPlayKey = "demo_block_play";
inline constexpr const char *kAskFirstKey = "demo_ask_first";

// The question asked before playing while "Ask before playing" is on.
zel::PlayPrompt DemoPrompt(zel::SettingsStore &store);

// The configuration, reading and writing `store` (which must outlive the launcher).
zel::LauncherConfig BuildDemoConfig(zel::MemorySettings &store, zel::Theme theme, const DemoHooks &hooks);

}  // namespace zel_demo
