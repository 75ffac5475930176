/*
 * Lists the files of an ISO 9660 image when it is opened and afterwards serves their bytes by
 * extent. Open reads the volume descriptors, prefers a Joliet root to the primary one and starts
 * Walk there, which recurses through the directories and fills files. ReadAll loads a listed file
 * into memory, while Extract and ExtractTogether wrap extents as copy inputs and leave the writing
 * to CopyTogether. They share reader and the image size that Open sets, so Open has to succeed
 * first. Offsets and lengths taken from the image are checked against that size before they are
 * read.
 */
#include "iso_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "hashed_copy.h"
#include "install_text.h"
#include "utf8.h"

namespace dvh {
namespace {

constexpr uint64_t kBlock = 2048;
constexpr int kMaxDepth = 16;
// A directory's length comes from the image, so this cap of 16 MiB bounds what Walk allocates for
// one.
constexpr uint32_t kMaxDirectory = 16u << 20;
constexpr size_t kMaxFiles = 100000;
constexpr uint64_t kMaxReadAll = 1ull << 30;
constexpr uint64_t kReadStep = 1ull << 20;

// ISO 9660 stores these numbers in both byte orders, little-endian first, so reading at the
// field's start gets this half. The top byte is widened before its shift because a value of 128 or
// more would reach the sign bit of an int.
uint32_t Le32(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool Fail(std::string &error, const char *reason) {
  error = reason;
  return false;
}

using dvh::text::AppendUtf8;

// Decodes a record name; false when it cannot be installed under any name.
bool DecodeName(const uint8_t *bytes, size_t length, bool joliet, std::string &name) {
  name.clear();
  if (joliet) {
    if (length < 2) return false;
    const size_t units = length / 2;
    for (size_t i = 0; i < units; ++i) {
      uint32_t c = static_cast<uint32_t>(bytes[2 * i]) << 8 | bytes[2 * i + 1];
      // A surrogate pair becomes one code point: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600,
      // all in hex. The extra increment consumes the second unit.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
        const uint32_t low = static_cast<uint32_t>(bytes[2 * i + 2]) << 8 | bytes[2 * i + 3];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        } else {
          // The unit after a lone high surrogate is not consumed; the next pass decodes it by
          // itself.
          c = 0xFFFD;
        }
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      AppendUtf8(name, c);
    }
  } else {
    name.assign(reinterpret_cast<const char *>(bytes), length);
  }
  // Cuts the version suffix, then the dot a primary-tree name keeps when it has no extension:
  // "README.;1" becomes "README." and then "README".
  const size_t semicolon = name.find(';');
  if (semicolon != std::string::npos) name.resize(semicolon);
  if (!joliet && !name.empty() && name.back() == '.') name.pop_back();
  // The name must stay a single path component, because Walk joins it into a path with "/".
  // Testing c < 32 first also keeps NUL away from strchr, which would match its own terminator.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || std::strchr("/\\:*?\"<>|", c)) return false;
  return true;
}

}  // namespace

// Expects a fresh object: files and visited are appended to, not cleared.
bool IsoImage::Open(const std::filesystem::path &image, std::string &error) {
  if (std::string cause; !reader.Open(image, cause)) {
    error = "the file cannot be opened: " + cause;
    return false;
  }
  if (!reader.Size(size)) return Fail(error, "the file size cannot be read");
  bool primary = false;
  uint8_t primary_root[34];
  uint8_t joliet_root[34];
  std::vector<uint8_t> block(kBlock);
  // Volume descriptors start at block 16, one per block. A short image, a missing signature or the
  // terminator (type 255) ends the scan without an error; what was found up to then decides.
  for (uint64_t n = 16; n < 64; ++n) {
    if ((n + 1) * kBlock > size || !reader.ReadAt(n * kBlock, block.data(), kBlock)) break;
    if (std::memcmp(block.data() + 1, "CD001", 5) != 0 || block[0] == 255) break;
    if (block[0] == 1 && !primary) {
      primary = true;
      size_t len = 32;
      while (len > 0 && (block[40 + len - 1] == ' ' || block[40 + len - 1] == 0)) --len;
      label.assign(reinterpret_cast<const char *>(block.data() + 40), len);
      // The root's directory record is embedded in the descriptor at byte 156, in the 34-byte form
      // Walk meets elsewhere: extent at 2, length at 10.
      std::memcpy(primary_root, block.data() + 156, 34);
    } else if (block[0] == 2 && block[88] == 0x25 && block[89] == 0x2F &&
               (block[90] == 0x40 || block[90] == 0x43 || block[90] == 0x45)) {
      // A supplementary descriptor counts as Joliet only with one of its three UCS-2 escape
      // sequences. The last such descriptor wins, whereas the first primary one does.
      joliet = true;
      std::memcpy(joliet_root, block.data() + 156, 34);
    }
  }
  if (!primary) return Fail(error, "not an ISO 9660 disc image");
  const uint8_t *root = joliet ? joliet_root : primary_root;
  return Walk(Le32(root + 2), Le32(root + 10), "", 0, error);
}

// Depth-first, so a subdirectory's files come before the records that follow it in its parent. Any
// failure below stops the entire listing.
bool IsoImage::Walk(uint32_t extent, uint32_t length, const std::string &prefix, int depth,
                    std::string &error) {
  // An extent may be entered only once, so a record that points back to an ancestor ends the walk
  // instead of recursing without end.
  if (depth > kMaxDepth || length > kMaxDirectory ||
      std::find(visited.begin(), visited.end(), extent) != visited.end())
    return Fail(error, "the directory tree is damaged");
  if (keep_going && !keep_going()) return Fail(error, "cancelled");
  visited.push_back(extent);
  // Widened first, since extent 0x200000 already lies at 4 GiB.
  const uint64_t offset = static_cast<uint64_t>(extent) * kBlock;
  std::vector<uint8_t> data(length);
  if (offset > size || length > size - offset || !reader.ReadAt(offset, data.data(), length))
    return Fail(error, "a directory lies outside the image (truncated file?)");
  uint64_t pos = 0;
  std::string name;
  while (pos < length) {
    const uint8_t record = data[pos];
    if (record == 0) {
      // Records do not cross blocks, so a zero length byte means padding up to the next block:
      // from position 2010 the walk goes on at 2048.
      pos = (pos / kBlock + 1) * kBlock;
      continue;
    }
    // The fixed part takes 33 bytes and a name at least one. A smaller record could also leave pos
    // nearly still or expose fields beyond its end.
    if (record < 34 || pos + record > length) return Fail(error, "a directory record is damaged");
    const uint8_t *r = data.data() + pos;
    const uint8_t name_length = r[32];
    if (record < name_length + 33u) return Fail(error, "a directory record is damaged");
    // The one-byte names 0 and 1 stand for the directory itself and its parent. They must be
    // skipped before DecodeName, which would refuse them and fail the image.
    if (name_length == 1 && (r[33] == 0 || r[33] == 1)) {
      pos += record;
      continue;
    }
    if (!DecodeName(r + 33, name_length, joliet, name))
      return Fail(error, "the image holds a file name that cannot be installed");
    const std::string child = prefix.empty() ? name : prefix + "/" + name;
    if (r[25] & 2) {
      if (!Walk(Le32(r + 2), Le32(r + 10), child, depth + 1, error)) return false;
    } else {
      if (files.size() >= kMaxFiles) return Fail(error, "the image lists too many files");
      files.push_back({child, Le32(r + 2), Le32(r + 10)});
    }
    pos += record;
  }
  return true;
}

// The pointer leads into files and holds only while that vector is unchanged.
const IsoFile *IsoImage::Find(const std::string &path) const {
  for (const IsoFile &file : files)
    if (installer::SameNameIgnoringCase(file.path, path)) return &file;
  return nullptr;
}

bool IsoImage::Read(uint64_t offset, void *buffer, uint64_t length) {
  if (offset > size || length > size - offset) return false;
  return reader.ReadAt(offset, buffer, length);
}

bool IsoImage::ReadAll(const IsoFile &file, std::vector<uint8_t> &bytes, std::string &error) {
  // The range and size are checked before resize, so a damaged length cannot trigger a huge
  // allocation.
  const uint64_t offset = static_cast<uint64_t>(file.extent) * kBlock;
  if (offset > size || file.size > size - offset || file.size > kMaxReadAll) {
    error = file.path + " lies outside the image (truncated file?)";
    return false;
  }
  bytes.clear();
  bytes.resize(file.size);
  // In steps, so that a cancel is seen within one step however large the file.
  for (uint64_t done = 0; done < file.size;) {
    if (keep_going && !keep_going()) return Fail(error, "cancelled");
    const uint64_t step = std::min(kReadStep, file.size - done);
    if (!reader.ReadAt(offset + done, bytes.data() + done, step)) {
      error = "cannot read " + file.path + " from the image";
      return false;
    }
    done += step;
  }
  return true;
}

namespace {

// One file's extent of the image, read in order.
class ExtentInput : public CopyInput {
 public:
  ExtentInput(IsoImage &image_, uint64_t offset_, uint64_t size_)
      : image(image_), offset(offset_), size(size_) {}
  bool Read(uint8_t *buffer, size_t length, size_t &got) override {
    // At the end of the extent got is 0 and the result still true; false is kept for a failed
    // read.
    got = static_cast<size_t>(std::min<uint64_t>(size - done, length));
    if (got > 0 && !image.Read(offset + done, buffer, got)) return false;
    done += got;
    return true;
  }

  IsoImage &image;
  uint64_t offset, size, done = 0;
};

}  // namespace

bool IsoImage::Extract(const IsoFile &file, const std::filesystem::path &target,
                       const std::function<bool(uint64_t)> &progress, std::string &error,
                       std::string *digest) {
  const IsoFile *files[] = {&file};
  const std::filesystem::path *targets[] = {&target};
  return ExtractTogether(files, targets, 1, progress, error, digest);
}

bool IsoImage::ExtractTogether(const IsoFile *const *files, const std::filesystem::path *const *targets,
                               size_t n, const std::function<bool(uint64_t)> &progress, std::string &error,
                               std::string *digests) {
  std::vector<ExtentInput> inputs;
  std::vector<CopyJob> jobs(n);
  // The jobs keep pointers to elements of inputs, so the vector must not reallocate while it
  // grows.
  inputs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const IsoFile &file = *files[i];
    const uint64_t offset = static_cast<uint64_t>(file.extent) * kBlock;
    // Every extent is checked before CopyTogether starts, so one bad file stops the group before
    // anything is copied.
    if (offset > size || file.size > size - offset) {
      error = file.path + " lies outside the image (truncated file?)";
      return false;
    }
    inputs.emplace_back(*this, offset, file.size);
    jobs[i] = {&inputs.back(),
               *targets[i],
               "cannot create " + file.path + " in the installation folder",
               "cannot read " + file.path + " from the image",
               "cannot write " + file.path + " (disk full?)",
               "cannot finish " + file.path};
  }
  return CopyTogether(jobs.data(), n, progress, digests, error);
}

}  // namespace dvh
