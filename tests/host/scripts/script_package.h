// A custom-level package "pkg" with the scene lvl/a.scn, written under a user-data root and
// made the active custom level.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dvh_custom_level.h"

// files: the package's files by path (runtime.map among them); the scene is added.
inline void ActivatePackage(const std::string &root, const std::map<std::string, std::string> &files) {
  const std::string package = root + "/custom_levels/pkg";
  std::map<std::string, std::string> all = files;
  all.emplace("lvl/a.scn", "x");
  for (const auto &[path, bytes] : all) {
    const std::filesystem::path full = package + "/" + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
  }
  dvh_custom_level_request_t request = {};
  std::strcpy(request.package, "pkg");
  std::strcpy(request.scene, "lvl/a.scn");
  char message[256];
  ASSERT_EQ(dvh_custom_level_activate(root.c_str(), &request, message, sizeof message), 1) << message;
}
