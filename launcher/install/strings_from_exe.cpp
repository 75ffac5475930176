/*
 * Builds the strings file from the string resources of a Windows executable held in memory.
 * DeriveStringTable tries the possible string blocks in ascending order; FindPeResource locates a
 * block's bytes, AppendStringBlock splits them into numbered strings and BuildStringTable
 * serialises the collected list. Strings therefore arrive in ascending id order. The located data
 * points into the executable's buffer, which must outlive its use.
 */
#include "strings_from_exe.h"

#include <algorithm>
#include <cstring>

#include "dvh_game_version.h"
#include "dvh_pe_resource.h"

namespace dvh {
namespace {

constexpr uint32_t kStringType = 6;
// Sixteen strings to a block cover the 16-bit id range: the last id is 16 x 4095 + 15 = 65535.
constexpr uint32_t kBlocks = 4096;

// On failure value is left as it was, so callers that ignore the result depend on their own
// initial 0 or on an earlier size check.
bool U16(const std::vector<uint8_t> &b, uint64_t at, uint32_t &value) {
  if (at > b.size() || b.size() - at < 2) return false;
  value = b[at] | b[at + 1] << 8;
  return true;
}

bool U32(const std::vector<uint8_t> &b, uint64_t at, uint32_t &value) {
  if (at > b.size() || b.size() - at < 4) return false;
  value = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  return true;
}

struct Section {
  uint32_t address, span, raw;
};

// The resource directory of one image: where it lies and how RVAs map to file offsets.
struct Resources {
  const std::vector<uint8_t> &image;
  std::vector<Section> sections;
  uint64_t start = 0;  // file offset of the resource directory
  uint64_t end = 0;    // end of the directory window

  // With a section at address 0x5000 and raw offset 0x2000, RVA 0x5010 maps to 0x2010. The first
  // matching section wins. The offset is not compared with the image's size; callers do that.
  bool Map(uint32_t rva, uint64_t &offset) const {
    for (const Section &s : sections) {
      if (rva >= s.address && static_cast<uint64_t>(rva) - s.address < s.span) {
        offset = static_cast<uint64_t>(rva) - s.address + s.raw;
        return true;
      }
    }
    return false;
  }
  // The walk's reader: offsets from the start of the directory, every byte inside the window.
  static int Read(void *context, uint64_t offset, void *out, uint32_t size) {
    const Resources &res = *static_cast<const Resources *>(context);
    // Comparing offset first keeps the subtraction from wrapping. The result 0 reports a failed
    // read to the walk.
    if (offset > res.end - res.start || res.end - res.start - offset < size) return 0;
    std::memcpy(out, res.image.data() + res.start + offset, size);
    return 1;
  }
};

}  // namespace

bool FindPeResource(const std::vector<uint8_t> &image, uint32_t type, uint32_t id, const uint8_t *&data,
                    uint64_t &size) {
  // The minimum of 256 bytes guarantees that the header offset at byte 60 can be read, so the
  // result of that U32 is not tested.
  if (image.size() < 256 || image[0] != 'M' || image[1] != 'Z') return false;
  uint32_t pe = 0;
  U32(image, 60, pe);
  // 24 bytes are the 4-byte signature and the 20-byte file header; the optional header follows
  // them, and the section table follows that.
  if (image.size() < static_cast<uint64_t>(pe) + 24 || image[pe] != 'P' || image[pe + 1] != 'E' ||
      image[pe + 2] != 0 || image[pe + 3] != 0)
    return false;
  uint32_t count = 0, optional = 0, magic = 0;
  U16(image, pe + 6, count);
  U16(image, pe + 20, optional);
  const uint64_t table = static_cast<uint64_t>(pe) + 24 + optional;
  if (optional < 112 || table > image.size()) return false;
  if (!U16(image, pe + 24, magic)) return false;
  uint64_t directories;
  // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
  // one; with the 24 bytes before it that makes 120 and 136.
  if (magic == 0x10B) {
    directories = static_cast<uint64_t>(pe) + 120;
  } else if (magic == 0x20B) {
    directories = static_cast<uint64_t>(pe) + 136;
  } else {
    return false;
  }
  // Entries take 8 bytes and the resource directory is the third. It must end before the section
  // table, that is, inside the optional header.
  const uint64_t entry = directories + 16;
  if (table < entry + 8) return false;
  uint32_t rva = 0, length = 0;
  if (!U32(image, entry, rva) || !U32(image, entry + 4, length) || rva == 0 || length == 0 || count == 0)
    return false;
  // Checks the whole section table at once, which is why the reads in the loop below need no
  // tests.
  if (table + 40ull * count > image.size()) return false;
  Resources res{image, {}, 0, 0};
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = table + 40ull * i;
    uint32_t vsize = 0, address = 0, rsize = 0, raw = 0;
    U32(image, at + 8, vsize);
    U32(image, at + 12, address);
    U32(image, at + 16, rsize);
    U32(image, at + 20, raw);
    // The larger of virtual and raw size is taken as the span, so an RVA covered by either one can
    // be mapped.
    res.sections.push_back({address, std::max(vsize, rsize), raw});
  }
  if (!res.Map(rva, res.start) || res.start >= image.size()) return false;
  // A directory length that passes the end of the file is clipped, not refused.
  res.end = std::min<uint64_t>(image.size(), res.start + length);
  const dvh_pe_resource_key_t type_key{nullptr, type}, id_key{nullptr, id};
  dvh_pe_resource_t found;
  if (!dvh_pe_resource_find(Resources::Read, &res, &type_key, &id_key, &found)) return false;
  // The data entry is 16 bytes, all inside the window.
  if (res.end - res.start < 16 || found.entry > res.end - res.start - 16) return false;
  const uint32_t data_rva = found.rva, data_size = found.size;
  uint64_t offset = 0;
  // The data entry holds an RVA, not an offset within the directory, so it goes through the
  // section table again. Its bytes may lie outside the directory window but not outside the image.
  if (!res.Map(data_rva, offset) || offset >= image.size() || image.size() - offset < data_size) return false;
  data = image.data() + offset;
  size = data_size;
  return true;
}

// A block is 16 consecutive strings, each a 16-bit length followed by that many UTF-16 code units,
// with no terminator.
void AppendStringBlock(uint32_t block, const uint8_t *data, uint64_t size,
                       std::vector<ReleaseString> &strings) {
  const uint64_t units = size / 2;
  auto unit = [&](uint64_t i) { return static_cast<uint32_t>(data[2 * i] | data[2 * i + 1] << 8); };
  uint64_t position = 0;
  for (uint32_t slot = 0; slot < 16 && position < units; ++slot) {
    const uint32_t length = unit(position);
    // A length that runs past the block ends the parsing; strings already appended stay.
    if (units - position - 1 < length) return;
    if (length > 0) {
      ReleaseString s;
      // Block 2, slot 3 gives id 16 x 1 + 3 = 19. Empty slots add no string but still use up their
      // number.
      s.id = 16u * (block - 1) + slot;
      s.text.reserve(length);
      for (uint32_t k = 0; k < length; ++k) {
        const uint32_t c = unit(position + 1 + k);
        s.text += c < 256 ? static_cast<char>(c) : '?';
      }
      strings.push_back(std::move(s));
    }
    position += 1 + length;
  }
}

std::vector<uint8_t> BuildStringTable(const std::vector<ReleaseString> &strings) {
  std::vector<uint32_t> ids, lengths;
  std::vector<const char *> texts;
  uint64_t total = 0;
  for (const ReleaseString &s : strings) {
    ids.push_back(s.id);
    lengths.push_back(static_cast<uint32_t>(s.text.size()));
    // These pointers lead into strings, which stays unchanged until the table is written.
    texts.push_back(s.text.data());
    total += s.text.size();
  }
  const uint32_t count = static_cast<uint32_t>(strings.size());
  std::vector<uint8_t> file(dvh_string_table_size(count, total));
  // The buffer starts at the computed size and is then set to the length the writer returns.
  file.resize(
      dvh_string_table_write(file.data(), file.size(), ids.data(), texts.data(), lengths.data(), count));
  return file;
}

bool DeriveStringTable(const std::vector<uint8_t> &executable, const std::filesystem::path &,
                       std::vector<uint8_t> &table, std::string &error) {
  std::vector<ReleaseString> strings;
  for (uint32_t block = 1; block <= kBlocks; ++block) {
    const uint8_t *data = nullptr;
    uint64_t size = 0;
    // A missing block is normal, as ids are usually sparse. A malformed one is skipped the same
    // way, so only an empty result overall is an error.
    if (FindPeResource(executable, kStringType, block, data, size))
      AppendStringBlock(block, data, size, strings);
  }
  if (strings.empty()) {
    error = executable.size() >= 2 && executable[0] == 'M' && executable[1] == 'Z'
                ? "the executable has no string resources"
                : "the file has no readable resources";
    return false;
  }
  table = BuildStringTable(strings);
  return true;
}

}  // namespace dvh
