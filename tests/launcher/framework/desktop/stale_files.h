// What a killed writer leaves beside its target (zel::CreateFileBeside's "TARGET.XXXXXX" and a
// suffix) and what only looks like it, for the tests of the sweeps that remove the first kind:
// PlantBeside makes them; StaleFilesLeft lists those the sweep removed or kept wrongly.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_files.h"

namespace zel_test {

struct Planted {
  std::string name;
  bool kept;
};

// Plants beside `target` (in `folder`) files whose sweep is decided by name, age and kind.
inline std::vector<Planted> PlantBeside(const std::filesystem::path &folder, const std::string &target,
                                        const std::string &suffix) {
  namespace fs = std::filesystem;
  struct Plant {
    std::string name;
    int hours;
    enum Kind { File, Folder, Link } kind;
    bool kept;
  };
  const std::string t = target + ".";
  // The suffix with its last character changed, and one character short of it: names of the
  // writer's length (or one less) that only the suffix tells apart. A target's numbered copies
  // can be named so ("TARGET.damaged.10" beside the suffix ".new").
  std::string other_suffix = suffix, short_suffix = suffix;
  if (!suffix.empty()) {
    other_suffix.back() = suffix.back() == 'x' ? 'y' : 'x';
    short_suffix.pop_back();
  }
  const Plant plants[] = {
      {t + "aB3xYz" + suffix, 25, Plant::File, false},        // a day old
      {t + "aB3xYz" + other_suffix, 48, Plant::File, true},   // as long, another suffix
      {t + "aB3xYz" + short_suffix, 48, Plant::File, true},   // one short of the suffix
      {t + "aB3xYz" + suffix + "w", 48, Plant::File, true},   // one past it
      {t + "Qw12er" + suffix, 23, Plant::File, true},         // younger: a writer may be at work
      {t + "Qw12e" + suffix, 48, Plant::File, true},          // five random characters
      {t + "Qw12erT" + suffix, 48, Plant::File, true},        // seven
      {t + "Qw-2er" + suffix, 48, Plant::File, true},         // not the letters and digits it picks
      {t + "backup.aB3xYz" + suffix, 48, Plant::File, true},  // another target's, named alike
      {t + "aB3xYz" + suffix + ".keep", 48, Plant::File, true},
      {t + "aB3xYz.other", 48, Plant::File, true},
      {"other.aB3xYz" + suffix, 48, Plant::File, true},
      {t + "dir000" + suffix, 48, Plant::Folder, true},
      {t + "link00" + suffix, 48, Plant::Link, true},
  };
  std::vector<Planted> planted;
  for (const Plant &p : plants) {
    const fs::path path = folder / p.name;
    if (p.kind == Plant::Link) {
      // The link points at a day-old file of another name: neither goes.
      fs::create_symlink(folder / ("other.aB3xYz" + suffix), path);
    } else {
      if (p.kind == Plant::Folder)
        fs::create_directory(path);
      else
        Write(path.string(), "partial");
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(p.hours));
    }
    planted.push_back({p.name, p.kept});
  }
  return planted;
}

// The planted names the sweep got wrong, each with what happened to it.
inline std::string StaleFilesLeft(const std::filesystem::path &folder, const std::vector<Planted> &planted) {
  namespace fs = std::filesystem;
  std::string wrong;
  for (const Planted &p : planted) {
    const bool there = fs::exists(fs::symlink_status(folder / p.name));
    if (there != p.kept) wrong += p.name + (there ? " kept; " : " removed; ");
  }
  return wrong;
}

}  // namespace zel_test
