// Boots the stand-in edition with one of its scenarios on the SDL3 backend (SDL's offscreen
// driver unless the test command chose another), calling the hook at every presented frame. The
// run asks for the software renderer, whose SDL renderer the hooks read back, unless it names
// another (null: the automatic choice); it stops after `frames` presented frames (0: one), with
// the host features when asked.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dvh_temp_folder.h"
#include "lx_boot.h"
#include "lx_log.h"
#include "lx_sdl.h"
#include "lx_vk_bridge.h"
#include "standin_files.h"

// The boot's status; its message in *message.
inline int boot_standin_on_sdl(const char *scenario, void (*hook)(void *), void *data, std::string *message,
                               int32_t frames = 0, const char *renderer = "software", int32_t features = 0) {
  namespace fs = std::filesystem;
  const TempFolder temp("dvh-sdl-standin");
  if (temp.path().empty()) {
    if (message) *message = "no temporary folder";
    return -1;
  }
  const fs::path root = temp.path();
  install_standin(root / "game");
  if (!std::getenv("SDL_VIDEO_DRIVER")) setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  setenv("DVH_STANDIN_SCENARIO", scenario, 1);
  lx_log_quiet(1);
  lx_vk_set_cli_overrides(renderer, nullptr);
  lx_boot_options_t o;
  const std::string g = (root / "game").string(), u = (root / "user").string();
  lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), nullptr, lx_sdl_backend(), 0);
  o.frame_hook = hook;
  o.frame_hook_data = data;
  o.frame_limit = frames;
  o.features = features;
  lx_boot_result_t result{};
  const int status = lx_boot_headless(&o, &result);
  lx_sdl_backend()->destroy(lx_sdl_backend());
  lx_log_quiet(0);
  lx_vk_set_cli_overrides(nullptr, nullptr);
  unsetenv("DVH_STANDIN_SCENARIO");
  if (message) *message = result.message;
  return status;
}
