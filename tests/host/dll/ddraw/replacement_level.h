// A custom level for the tests of replacement pictures: its scene needs replacement textures,
// and one 2 x 2 picture of one colour stands in for the game texture "t/wall".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dvh_custom_level.h"
#include "dvh_temp_folder.h"
#include "dvh_texhw.h"

namespace d3dtest {

// A 2 x 2 32-bit TGA of one colour.
inline std::string tga(uint32_t argb) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = 2, t[14] = 2, t[16] = 32, t[17] = 0x28;
  for (int p = 0; p < 4; ++p)
    for (int i = 0; i < 4; ++i) t += char(argb >> (8 * i));
  return t;
}

// Writes the level's package into root and makes it the active custom level.
inline ::testing::AssertionResult activate_level(const TempFolder &root, uint32_t argb) {
  namespace fs = std::filesystem;
  const fs::path package = fs::path(root.path()) / "custom_levels" / "pkg";
  fs::create_directories(package / "lvl");
  fs::create_directories(package / "pics");
  std::ofstream(package / "lvl" / "a.scn") << "x";
  std::ofstream(package / "pics" / "wall.tga", std::ios::binary) << tga(argb);
  std::ofstream(package / "runtime.map") << "dravenholt-runtime 1\nscene lvl/a.scn\ncompat lvl/a.scn|ready\n"
                                            "file data/texhw/t/wall.tga|pics/wall.tga\n";
  dvh_custom_level_request_t request = {};
  std::strcpy(request.package, "pkg");
  std::strcpy(request.scene, "lvl/a.scn");
  char message[256];
  if (dvh_custom_level_activate(root.path().c_str(), &request, message, sizeof message) != 1)
    return ::testing::AssertionFailure() << message;
  return ::testing::AssertionSuccess();
}

// Names texture 77 "t/wall" for the replacement table; the picture id it finds, 0 or less when none.
inline int32_t wall_picture() {
  dvh_groff_texture t{};
  std::snprintf(t.name, sizeof t.name, "%s", "t/wall");
  dvh_texhw_name(77, &t);
  return dvh_texhw_find(77);
}

}  // namespace d3dtest
