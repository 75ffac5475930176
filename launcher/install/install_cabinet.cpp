/*
 * Parses an InstallShield 5 cabinet held in memory and hands out its files unpacked. Open takes
 * over the bytes and builds the file list once; Find and Read then work from that list and the
 * same bytes without changing either. Numbers read from the cabinet are 32-bit but held in 64
 * bits, so sums of them cannot wrap before a range check sees them.
 */
#include "install_cabinet.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "inflate_raw.h"
#include "install_text.h"

namespace dvh {
namespace {

constexpr uint32_t kSignature = 0x28635349;
constexpr uint64_t kMaxCount = 65536;
// The last field read from a record starts at 38 and is 4 bytes long, so 38 + 4 = 42 bytes must be
// present.
constexpr uint64_t kRecord = 42;
constexpr uint64_t kMaxName = 260;

bool Fail(std::string &error, const char *reason) {
  error = reason;
  return false;
}

// Reads a 32-bit number at offset when it lies inside the bytes.
bool Le32(const std::vector<uint8_t> &b, uint64_t offset, uint64_t &value) {
  // Comparing the offset first keeps the subtraction from wrapping; with 10 bytes, offset 6 passes
  // and 7 fails.
  if (offset > b.size() || b.size() - offset < 4) return false;
  const uint8_t *p = b.data() + offset;
  value = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint64_t>(p[3]) << 24;
  return true;
}

// A NUL-terminated name within 260 bytes at offset, without ".." or ":".
bool Name(const std::vector<uint8_t> &b, uint64_t offset, std::string &name) {
  if (offset >= b.size()) return false;
  const uint64_t room = std::min<uint64_t>(kMaxName, b.size() - offset);
  const void *nul = std::memchr(b.data() + offset, 0, room);
  if (!nul) return false;
  name.assign(reinterpret_cast<const char *>(b.data() + offset),
              static_cast<const uint8_t *>(nul) - (b.data() + offset));
  return name.find("..") == std::string::npos && name.find(':') == std::string::npos;
}

}  // namespace

bool Cabinet::Open(std::vector<uint8_t> data, std::string &error) {
  bytes = std::move(data);
  files.clear();
  uint64_t signature = 0, version = 0;
  if (!Le32(bytes, 0, signature) || !Le32(bytes, 4, version) || signature != kSignature ||
      (version >> 24) != 1 || (version & 0xFFFF) != 4)
    return Fail(error, "not an InstallShield 5 cabinet");
  const char *damaged = "the cabinet's file table is damaged";
  uint64_t d = 0, t = 0, folders = 0, count = 0;
  if (!Le32(bytes, 12, d) || !Le32(bytes, d + 12, t) || !Le32(bytes, d + 28, folders) ||
      !Le32(bytes, d + 40, count) || folders > kMaxCount || count > kMaxCount)
    return Fail(error, damaged);
  // The table entries and the name offsets count from g, while the data offset in a record counts
  // from the start of the cabinet.
  const uint64_t g = d + t;
  std::vector<std::string> folder_names(folders);
  for (uint64_t i = 0; i < folders; ++i) {
    uint64_t at = 0;
    if (!Le32(bytes, g + 4 * i, at) || !Name(bytes, g + at, folder_names[i]))
      return Fail(error, "the cabinet's folder names are damaged");
    for (char &c : folder_names[i])
      if (c == '\\') c = '/';
  }
  std::string name;
  for (uint64_t j = 0; j < count; ++j) {
    uint64_t at = 0, name_at = 0, folder = 0, size = 0, packed = 0, offset = 0;
    if (!Le32(bytes, g + 4 * (folders + j), at)) return Fail(error, damaged);
    const uint64_t f = g + at;
    if (f > bytes.size() || bytes.size() - f < kRecord) return Fail(error, damaged);
    // The results go unchecked because the 42-byte test above covers these reads.
    Le32(bytes, f, name_at);
    Le32(bytes, f + 4, folder);
    const uint32_t flags = bytes[f + 8] | bytes[f + 9] << 8;
    Le32(bytes, f + 10, size);
    Le32(bytes, f + 14, packed);
    Le32(bytes, f + 38, offset);
    if (folder >= folders || !Name(bytes, g + name_at, name) || name.empty() ||
        name.find_first_of("/\\") != std::string::npos || offset > bytes.size() ||
        packed > bytes.size() - offset)
      return Fail(error, damaged);
    const std::string &dir = folder_names[folder];
    // An unnamed folder adds no leading slash; folder "data\menu" with file "loader.ddf" is listed
    // as "data/menu/loader.ddf".
    files.push_back({dir.empty() ? name : dir + "/" + name, size, packed, offset, (flags & 4) != 0});
  }
  return true;
}

// The pointer leads into files, so it goes stale when Open runs again.
const CabinetFile *Cabinet::Find(const std::string &path) const {
  for (const CabinetFile &file : files)
    if (installer::SameNameIgnoringCase(file.path, path)) return &file;
  return nullptr;
}

bool Cabinet::Read(const CabinetFile &file, std::vector<uint8_t> &out, std::string &error) const {
  out.clear();
  // The listing was checked at open, but a record handed in from elsewhere is checked again.
  if (file.offset > bytes.size() || file.packed_size > bytes.size() - file.offset) {
    error = file.path + " in the cabinet is damaged";
    return false;
  }
  if (file.compressed) {
    // DEFLATE expands at most 1032 to 1, so a hostile unpacked size reserves no more than the
    // data could produce.
    out.reserve(std::min<uint64_t>(file.size, file.packed_size * 1032 + 1024));
    if (!InflateRawChunks(bytes.data() + file.offset, file.packed_size, out, file.size)) {
      error = file.path + " in the cabinet is damaged";
      return false;
    }
  } else {
    out.assign(bytes.begin() + file.offset, bytes.begin() + file.offset + file.packed_size);
  }
  // Catches a compressed file whose chunks stop early at a sync flush, which the decoder accepts,
  // and a stored file whose two sizes disagree. On failure out keeps the wrong-sized bytes.
  if (out.size() != file.size) {
    error = file.path + " in the cabinet has " + std::to_string(out.size()) + " bytes, expected " +
            std::to_string(file.size);
    return false;
  }
  return true;
}

}  // namespace dvh
