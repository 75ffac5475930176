// The edition's strings file, derived from the string resources of its Windows executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dvh {

// One string taken from the executable: its Windows string id and its text, one byte per
// character (code units above 255 become "?").
struct ReleaseString {
  uint32_t id = 0;
  std::string text;
};

// Derives the strings file from the executable's bytes into table; false with a reason when the
// executable holds no string at all. staging is not used.
bool DeriveStringTable(const std::vector<uint8_t> &executable, const std::filesystem::path &staging,
                       std::vector<uint8_t> &table, std::string &error);

// The bytes of one resource by numeric type and id, first language; data points into image.
// Every field read is checked against the image; false for anything malformed.
bool FindPeResource(const std::vector<uint8_t> &image, uint32_t type, uint32_t id, const uint8_t *&data,
                    uint64_t &size);

// Appends the non-empty strings of string block number block (from 1).
void AppendStringBlock(uint32_t block, const uint8_t *data, uint64_t size,
                       std::vector<ReleaseString> &strings);

// The strings file's bytes for the strings in the order given.
std::vector<uint8_t> BuildStringTable(const std::vector<ReleaseString> &strings);

}  // namespace dvh
