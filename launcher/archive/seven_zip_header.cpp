#include "seven_zip_header.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace dvh {
namespace {

// Property ids of the 7z header.
enum : std::uint64_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kCTime = 0x12,
  kMTime = 0x14,
  kWinAttrib = 0x15,
};

// The SDK's own limits on what one folder may hold, and on the folders of the extra streams.
constexpr std::uint32_t kMostCoders = 64;
constexpr std::uint32_t kMostCoderStreams = 64;
constexpr std::uint32_t kMostAdditionalFolders = 8;
constexpr std::uint32_t kMostMainFolders = 1u << 30;

// How a step of the walk ended: On goes on; Leave hands the bytes to the SDK, which refuses them.
enum class Step { On, Leave, TooLarge, Damaged, Unsupported };

#define DVH_WALK(step)                                     \
  do {                                                     \
    if (const Step s_ = (step); s_ != Step::On) return s_; \
  } while (0)

// Reads the header as the SDK does: its numbers, bytes and skips, each failing where the SDK's
// would (past the end, or a 32-bit count the SDK does not take).
class Cursor {
 public:
  explicit Cursor(std::span<const unsigned char> bytes) : at_(bytes.data()), left_(bytes.size()) {}

  std::size_t left() const { return left_; }
  const unsigned char *at() const { return at_; }

  bool Byte(std::uint8_t &out) {
    if (left_ == 0) return false;
    out = *at_;
    Skip(1);
    return true;
  }
  // The 7z number: a first byte whose leading ones count the bytes that follow.
  bool Number(std::uint64_t &out) {
    if (left_ == 0) return false;
    const std::uint8_t first = *at_;
    const int extra = std::countl_one(first);
    if (static_cast<std::size_t>(extra) + 1 > left_) return false;
    std::uint64_t low = 0;
    for (int i = 0; i < extra; ++i) low |= static_cast<std::uint64_t>(at_[1 + i]) << (8 * i);
    // What the leading ones leave of the first byte is the number's top part.
    out =
        extra == 8 ? low : low | (static_cast<std::uint64_t>(first & (0xFFu >> (extra + 1))) << (8 * extra));
    Skip(static_cast<std::size_t>(extra) + 1);
    return true;
  }
  bool Number32(std::uint32_t &out) {
    std::uint64_t value = 0;
    if (!Number(value) || value >= 0x7FFFFFFFu) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  }
  bool Skip(std::uint64_t n) {
    if (n > left_) return false;
    at_ += n;
    left_ -= static_cast<std::size_t>(n);
    return true;
  }
  // A property's size and its bytes.
  bool SkipData() {
    std::uint64_t size = 0;
    return Number(size) && Skip(size);
  }

 private:
  const unsigned char *at_;
  std::size_t left_;
};

// The set bits among the first `count` of a bit vector, highest bit first.
std::uint32_t CountBits(const unsigned char *bits, std::uint32_t count) {
  std::uint32_t sum = 0;
  const std::uint32_t whole = count / 8;
  std::uint32_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bits + i, sizeof word);
    sum += static_cast<std::uint32_t>(std::popcount(word));
  }
  for (; i < whole; ++i) sum += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(bits[i])));
  if (const std::uint32_t rest = count % 8; rest != 0)
    sum += static_cast<std::uint32_t>(std::popcount(static_cast<unsigned>(bits[whole] >> (8 - rest))));
  return sum;
}

bool BitSet(const unsigned char *bits, std::uint32_t i) {
  return (bits[i >> 3] & (0x80u >> (i & 7))) != 0;
}

// A bit vector of `count` items after its "all defined" byte; `defined` is how many are set,
// `bits` null when all are.
bool DefinedVector(Cursor &c, std::uint32_t count, std::uint32_t &defined, const unsigned char *&bits) {
  std::uint8_t all = 0;
  if (!c.Byte(all)) return false;
  bits = nullptr;
  defined = count;
  const std::uint32_t bytes = (count + 7) / 8;
  if (bytes == 0 || all != 0) return true;
  if (bytes > c.left()) return false;
  bits = c.at();
  defined = CountBits(bits, count);
  return c.Skip(bytes);
}

// Skips properties up to `id`; the end of the list before it is the SDK's refusal.
Step WaitFor(Cursor &c, std::uint64_t id) {
  for (;;) {
    std::uint64_t type = 0;
    if (!c.Number(type) || type == kEnd) return Step::Leave;
    if (type == id) return Step::On;
    if (!c.SkipData()) return Step::Leave;
  }
}

// A property that loops over every item in the SDK may stand once.
Step Once(bool &seen) {
  if (seen) return Step::Damaged;
  seen = true;
  return Step::On;
}

// What the streams part of a header told of its folders.
struct Streams {
  std::uint32_t folders = 0;
  std::uint64_t substreams = 0;
  const unsigned char *folder_crcs = nullptr;  // which folders have a checksum; null: none
  bool all_folder_crcs = false;
};

// `count` numbers the walk has no use for.
bool SkipNumbers(Cursor &c, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t value = 0;
    if (!c.Number(value)) return false;
  }
  return true;
}

// The properties that close a pack or unpack part, to its end: one checksum list of `items` at
// most, the others skipped. `checksums` tells whether the list stood and, when not all items
// have one, which do.
struct Checksums {
  bool listed = false;
  const unsigned char *bits = nullptr;
};
Step ChecksumsToEnd(Cursor &c, std::uint32_t items, Checksums &checksums) {
  for (;;) {
    std::uint64_t type = 0;
    if (!c.Number(type)) return Step::Leave;
    if (type == kEnd) return Step::On;
    if (type != kCrc) {
      if (!c.SkipData()) return Step::Leave;
      continue;
    }
    DVH_WALK(Once(checksums.listed));
    std::uint32_t defined = 0;
    if (!DefinedVector(c, items, defined, checksums.bits) || !c.Skip(std::uint64_t{defined} * 4))
      return Step::Leave;
  }
}

Step PackInfo(Cursor &c) {
  std::uint64_t offset = 0;
  std::uint32_t streams = 0;
  if (!c.Number(offset) || !c.Number32(streams)) return Step::Leave;
  DVH_WALK(WaitFor(c, kSize));
  if (!SkipNumbers(c, streams)) return Step::Leave;
  Checksums checksums;
  return ChecksumsToEnd(c, streams, checksums);
}

Step Folder(Cursor &c, std::uint64_t &coder_outputs) {
  std::uint32_t coders = 0;
  if (!c.Number32(coders) || coders == 0 || coders > kMostCoders) return Step::Leave;
  std::uint64_t inputs = 0;
  for (std::uint32_t i = 0; i < coders; ++i) {
    std::uint8_t main = 0;
    if (!c.Byte(main) || (main & 0xC0) != 0 || (main & 0x0F) > 8 || !c.Skip(main & 0x0F)) return Step::Leave;
    std::uint32_t coder_inputs = 1;
    if ((main & 0x10) != 0) {
      std::uint32_t outputs = 0;
      if (!c.Number32(coder_inputs) || !c.Number32(outputs) || coder_inputs > kMostCoderStreams ||
          outputs != 1)
        return Step::Leave;
    }
    inputs += coder_inputs;
    if ((main & 0x20) != 0) {
      std::uint32_t props = 0;
      if (!c.Number32(props) || !c.Skip(props)) return Step::Leave;
    }
  }
  if (coders != 1 || inputs != 1) {
    const std::uint32_t bonds = coders - 1;
    if (inputs < bonds || inputs > kMostCoderStreams) return Step::Leave;
    std::uint32_t index = 0;
    for (std::uint32_t i = 0; i < 2 * bonds; ++i)
      if (!c.Number32(index)) return Step::Leave;
    const std::uint64_t packed = inputs - bonds;
    if (packed != 1)
      for (std::uint64_t i = 0; i < packed; ++i)
        if (!c.Number32(index)) return Step::Leave;
  }
  coder_outputs += coders;
  return Step::On;
}

Step UnpackInfo(Cursor &c, std::uint32_t most_folders, Streams &streams) {
  DVH_WALK(WaitFor(c, kFolder));
  std::uint8_t external = 0;
  if (!c.Number32(streams.folders) || streams.folders > most_folders || !c.Byte(external)) return Step::Leave;
  if (external != 0) return Step::Unsupported;
  std::uint64_t coder_outputs = 0;
  for (std::uint32_t i = 0; i < streams.folders; ++i) DVH_WALK(Folder(c, coder_outputs));
  DVH_WALK(WaitFor(c, kCodersUnpackSize));
  if (!SkipNumbers(c, coder_outputs)) return Step::Leave;
  Checksums checksums;
  DVH_WALK(ChecksumsToEnd(c, streams.folders, checksums));
  streams.folder_crcs = checksums.bits;
  streams.all_folder_crcs = checksums.listed && checksums.bits == nullptr && streams.folders != 0;
  return Step::On;
}

// `over` is set when the streams of files are more than `max_entries`; the walk goes on, since
// the SDK lists streams that no files follow as nothing.
Step SubStreamsInfo(Cursor &c, std::uint64_t max_entries, Streams &streams, bool &over) {
  // The SDK keeps these in 32 bits, wrapping as they wrap.
  std::uint32_t total = streams.folders, digests = 0, sizes_in_data = 0;
  bool counted = false;
  std::uint64_t type = 0;
  for (;;) {
    if (!c.Number(type)) return Step::Leave;
    if (type == kCrc || type == kSize || type == kEnd) break;
    if (type != kNumUnpackStream) {
      if (!c.SkipData()) return Step::Leave;
      continue;
    }
    counted = true;
    total = 0;
    digests = 0;
    for (std::uint32_t i = 0; i < streams.folders; ++i) {
      std::uint32_t n = 0;
      if (!c.Number32(n) || total > total + n) return Step::Leave;
      total += n;
      if (n != 0) sizes_in_data += n - 1;
      const bool folder_crc =
          streams.all_folder_crcs || (streams.folder_crcs != nullptr && BitSet(streams.folder_crcs, i));
      if (n != 1 || !folder_crc) digests += n;
    }
  }
  if (!counted)
    digests = streams.all_folder_crcs ? 0
              : streams.folder_crcs != nullptr
                  ? streams.folders - CountBits(streams.folder_crcs, streams.folders)
                  : streams.folders;
  streams.substreams = total;
  over = over || total > max_entries;
  if (type == kSize && (!SkipNumbers(c, sizes_in_data) || !c.Number(type))) return Step::Leave;
  bool crcs = false;
  for (;;) {
    if (type == kEnd) return Step::On;
    if (type == kCrc) {
      DVH_WALK(Once(crcs));
      std::uint32_t defined = 0;
      const unsigned char *bits = nullptr;
      if (!DefinedVector(c, digests, defined, bits) || !c.Skip(std::uint64_t{defined} * 4))
        return Step::Leave;
    } else if (!c.SkipData()) {
      return Step::Leave;
    }
    if (!c.Number(type)) return Step::Leave;
  }
}

Step StreamsInfo(Cursor &c, std::uint32_t most_folders, std::uint64_t max_entries, Streams &streams, bool &over) {
  std::uint64_t type = 0;
  if (!c.Number(type)) return Step::Leave;
  if (type == kPackInfo) {
    DVH_WALK(PackInfo(c));
    if (!c.Number(type)) return Step::Leave;
  }
  if (type == kUnpackInfo) {
    DVH_WALK(UnpackInfo(c, most_folders, streams));
    if (!c.Number(type)) return Step::Leave;
  }
  if (type == kSubStreamsInfo) {
    DVH_WALK(SubStreamsInfo(c, max_entries, streams, over));
    if (!c.Number(type)) return Step::Leave;
  } else {
    streams.substreams = streams.folders;
    over = over || streams.substreams > max_entries;
  }
  return type == kEnd ? Step::On : Step::Leave;
}

// A vector of `files` items followed by its values of `width` bytes each, here or in another
// stream.
Step ItemValues(Cursor &c, std::uint32_t files, std::uint32_t width) {
  std::uint32_t defined = 0;
  const unsigned char *bits = nullptr;
  std::uint8_t external = 0;
  if (!DefinedVector(c, files, defined, bits) || !c.Byte(external)) return Step::Leave;
  if (external != 0) {
    std::uint32_t index = 0;
    return c.Number32(index) ? Step::On : Step::Leave;
  }
  return c.Skip(std::uint64_t{defined} * width) ? Step::On : Step::Leave;
}

Step FilesInfo(Cursor &c, std::uint64_t max_entries) {
  std::uint32_t files = 0;
  if (!c.Number32(files)) return Step::Leave;
  if (files > max_entries) return Step::TooLarge;
  std::uint32_t empty_streams = 0;
  bool names = false, empties = false, attributes = false, mtimes = false, ctimes = false;
  for (;;) {
    std::uint64_t type = 0, size = 0;
    if (!c.Number(type)) return Step::Leave;
    if (type == kEnd) return Step::On;
    if (!c.Number(size) || size > c.left()) return Step::Leave;
    switch (type) {
      case kName: {
        DVH_WALK(Once(names));
        std::uint8_t external = 0;
        std::uint32_t index = 0;
        if (!c.Byte(external)) return Step::Leave;
        if (external != 0 ? !c.Number32(index) : size == 0 || !c.Skip(size - 1)) return Step::Leave;
        break;
      }
      case kEmptyStream: {
        DVH_WALK(Once(empties));
        const std::uint32_t bytes = (files + 7) / 8;
        if (bytes > c.left()) return Step::Leave;
        empty_streams = CountBits(c.at(), files);
        c.Skip(bytes);
        break;
      }
      case kEmptyFile:
        if (!c.Skip((empty_streams + 7) / 8)) return Step::Leave;
        break;
      case kWinAttrib:
        DVH_WALK(Once(attributes));
        DVH_WALK(ItemValues(c, files, 4));
        break;
      case kMTime:
        DVH_WALK(Once(mtimes));
        DVH_WALK(ItemValues(c, files, 8));
        break;
      case kCTime:
        DVH_WALK(Once(ctimes));
        DVH_WALK(ItemValues(c, files, 8));
        break;
      default:
        c.Skip(size);
    }
  }
}

Step Header(Cursor &c, std::uint64_t max_entries) {
  std::uint64_t type = 0;
  if (!c.Number(type) || type != kHeader || !c.Number(type)) return Step::Leave;
  if (type == kArchiveProperties) {
    for (;;) {
      if (!c.Number(type)) return Step::Leave;
      if (type == kEnd) break;
      if (!c.SkipData()) return Step::Leave;
    }
    if (!c.Number(type)) return Step::Leave;
  }
  if (type == kAdditionalStreamsInfo) {
    Streams additional;
    bool over = false;
    const Step step = StreamsInfo(c, kMostAdditionalFolders, max_entries, additional, over);
    if (over && step != Step::Damaged && step != Step::Unsupported) return Step::TooLarge;
    DVH_WALK(step);
    if (!c.Number(type)) return Step::Leave;
  }
  // Streams of files over the limit are too large once files follow them (the SDK then needs a
  // file for each), or where the walk cannot go on; a header that ends after them lists nothing.
  bool over = false;
  if (type == kMainStreamsInfo) {
    Streams main;
    const Step step = StreamsInfo(c, kMostMainFolders, max_entries, main, over);
    if (over && step == Step::Leave) return Step::TooLarge;
    DVH_WALK(step);
    if (!c.Number(type)) return over ? Step::TooLarge : Step::Leave;
  }
  if (type == kEnd) return Step::On;
  if (over) return Step::TooLarge;
  if (type != kFilesInfo) return Step::Leave;
  return FilesInfo(c, max_entries);
}

#undef DVH_WALK

}  // namespace

ArchiveError JudgeSevenZipHeader(std::span<const unsigned char> header, std::uint64_t max_entries) {
  Cursor c(header);
  switch (Header(c, max_entries)) {
    case Step::TooLarge:
      return ArchiveError::TooLarge;
    case Step::Damaged:
      return ArchiveError::Damaged;
    case Step::Unsupported:
      return ArchiveError::Unsupported;
    case Step::On:
    case Step::Leave:
      break;
  }
  return ArchiveError::None;
}

}  // namespace dvh
