// The seed writers of the fuzz targets: programs run at build time that write each target's
// seeds through the product's own writers. Usage of each: NAME OUT.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dvh::fuzz {

// The seed folder named on the command line, emptied; ends the program when none is named.
inline std::filesystem::path SeedFolder(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT\n", argc > 0 ? argv[0] : "seed writer");
    std::exit(2);
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  return out;
}

// Writes the bytes as the whole seed, making its folder; ends the program when it cannot.
inline void WriteSeed(const std::filesystem::path &path, const std::string &bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace dvh::fuzz
