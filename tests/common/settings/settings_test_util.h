// A fresh folder holding the settings file under test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_settings.h"
#include "dvh_temp_folder.h"

// Gives each test its own temporary folder, created in SetUp and removed in TearDown, with the
// settings file under one fixed name. Tests write and read the file as raw bytes, so line endings
// compare exactly. They change it through dvh_ini_set, then check its inode and the folder's other
// names.
class SettingsDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_folder("dvh-settings");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // Unlocked first because entries cannot be removed from a folder without write permission, and
    // a test may stop early while it is locked.
    lock_dir(false);
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path &dir() const { return dir_; }
  std::string path() const { return (dir_ / "dravenholt.ini").string(); }
  void write(const std::string &text) const { std::ofstream(path(), std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int set1(const char *key, const char *value) const {
    const char *keys[1] = {key};
    const char *values[1] = {value};
    return dvh_ini_set(path().c_str(), keys, values, 1);
  }
  ino_t inode() const {
    // Zeroed, so a missing file gives inode 0. Rewriting a file in place keeps its number;
    // renaming another over it changes it.
    struct stat st {};
    stat(path().c_str(), &st);
    return st.st_ino;
  }
  void lock_dir(bool locked) const { chmod(dir_.c_str(), locked ? 0500 : 0700); }
  // Files in the folder other than the settings file and planted test files.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != "dravenholt.ini" && name != "victim" && name != "dravenholt.ini.tmp") names.push_back(name);
    }
    return names;
  }

 private:
  std::filesystem::path dir_;
};
