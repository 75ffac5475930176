// Booting the stand-in edition headless for the front end's scenario tests: the game files
// installed into a test folder, the boot with the features on and a hook on every presented
// frame, and the virtual backend's last frame read back.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lx_boot.h"
#include "lx_window.h"

struct Shot {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint8_t at(int32_t x, int32_t y, int c) const {
    return rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
  }
};

// The virtual backend's last frame, from its PPM dump into the folder.
inline Shot last_frame(const std::filesystem::path &folder) {
  Shot shot;
  const std::filesystem::path ppm = folder / "frame.ppm";
  if (lx_virtual_dump_ppm(ppm.c_str()) != 1) return shot;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> shot.width >> shot.height >> max;
  in.get();
  shot.rgb.resize(size_t(shot.width) * size_t(shot.height) * 3);
  in.read(reinterpret_cast<char *>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
  return shot;
}

// Boots the stand-in installed in folder/game with its user data and saves beside it.
// A request starts a custom level of the user data.
inline int boot_standin(const std::filesystem::path &folder, void (*hook)(void *), void *data,
                        lx_boot_result_t *result, dvh_custom_level_request_t *request = nullptr) {
  lx_boot_options_t o;
  const std::string g = (folder / "game").string(), u = (folder / "user").string(),
                    s = (folder / "saves").string();
  lx_boot_options_init(&o, g.c_str(), "en-116", u.c_str(), s.c_str(), nullptr, 0);
  o.features = 1;
  o.frame_limit = 1000;
  o.frame_hook = hook;
  o.frame_hook_data = data;
  o.request = request;
  return lx_boot_headless(&o, result);
}
