// The generated test videos: a file read whole, with a memory source over it, and what the
// generator meant it to decode to.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "smk_header.h"

namespace smk_test {

inline std::string fixture_path(const std::string &name) {
  return std::string(DVH_SMK_FIXTURES) + "/" + name;
}

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> bytes;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
  }
  return bytes;
}

// A video in memory with its source; the source refers to the members, so it does not move.
struct Video {
  explicit Video(const std::string &name) : bytes(read_file(fixture_path(name + ".smk"))) {
    memory = {bytes.data(), uint32_t(bytes.size())};
    smk_memory_source(&source, &memory);
    parsed = smk_header_parse(bytes.data(), bytes.size(), &header);
  }
  Video(const Video &) = delete;
  Video &operator=(const Video &) = delete;
  std::vector<uint8_t> bytes;
  smk_memory_t memory{};
  smk_source_t source{};
  smk_header header{};
  int parsed = 0;
};

}  // namespace smk_test
