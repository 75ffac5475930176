// Building blocks of the RAR decoders: packed-byte input read as a bit stream,
// canonical prefix codes, the sliding window and the output stream that holds
// back and transforms filtered blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace dvh::rar {

// Which coder decodes an entry's data.
enum class Method : std::uint32_t {
  Rar20 = 0,  // RAR 2.0 coder with audio mode (unpack versions 20 and 26)
  Rar29 = 1,  // RAR 2.9 coder: LZ, PPMd and filter programs (versions 29 and 36)
  Rar50 = 2,  // RAR 5.0 coder, 64 distance codes
  Rar70 = 3,  // RAR 7.0 coder, 80 distance codes
};

// "Rar20", "Rar29", "Rar50", "Rar70"; "Unknown" otherwise.
const char *MethodName(Method method);

// Random access to the bytes an entry's packed data lives in (the archive file,
// or memory in tests). Called once per 256 KiB, never per byte.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Reads exactly `length` bytes at `offset`; false on a short or failed read.
  virtual bool ReadAt(std::uint64_t offset, void *buffer, std::size_t length) = 0;
};

// Packed bytes of one entry, read ahead in pieces of up to 256 KiB, taken most
// significant bit first. Reads past the data see zero bytes (a zeroed tail), so
// decoders peek without bounds checks; they test Exhausted() once per symbol.
class BitSource {
 public:
  static constexpr std::size_t kLive = 262144;
  static constexpr std::size_t kTail = 128;

  // Covers `size` bytes at `offset` of `input`; nothing is read before Fill.
  BitSource(ByteInput &input, std::uint64_t offset, std::uint64_t size);

  // Moves the unread bytes to the front and reads ahead; a failed read sets
  // read_failed and ends the input.
  void Fill();
  // The refill rule, applied before every symbol and every byte read.
  void Refill() {
    if (filled < pos + 64) Fill();
  }
  // True once the read position lies more than 8 bytes beyond the data.
  bool Exhausted() const { return pos > filled + 8; }
  // The next 16 bits of the stream.
  unsigned Peek16() const {
    const std::uint8_t *p = buffer.data() + pos;
    std::uint32_t v = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    return (v >> (8 - bit)) & 0xFFFF;
  }
  void Skip(unsigned n) {
    bit += n;
    pos += bit >> 3;
    bit &= 7;
    // A decoder bug may not walk off the buffer: stay inside the zero tail.
    if (pos > kLive + 96) pos = kLive + 96;
  }
  // Reads n bits, n at most 16.
  unsigned Bits(unsigned n) {
    if (n == 0) return 0;
    unsigned v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  // Reads any number of bits up to 64, in pieces of 16.
  std::uint64_t LongBits(unsigned n) {
    std::uint64_t v = 0;
    while (n > 16) {
      v = (v << 16) | Bits(16);
      n -= 16;
    }
    return (v << n) | Bits(n);
  }
  // One byte at the current bit position with the refill rule; 0 and
  // `exhausted` set once the input is used up.
  unsigned Byte() {
    Refill();
    if (Exhausted()) {
      exhausted = true;
      return 0;
    }
    return Bits(8);
  }
  // Moves to the next byte boundary.
  void Align() {
    if (bit != 0) Skip(8 - bit);
  }
  // Position of the stream in bits from the start of the packed data.
  std::uint64_t BitPosition() const { return (base + pos) * 8 + bit; }
  // Packed bytes not yet consumed, in the buffer and in the file together.
  std::uint64_t Unread() const { return (filled > pos ? filled - pos : 0) + remaining; }

  ByteInput &input;
  std::uint64_t file_offset;
  std::uint64_t remaining;
  std::uint64_t base = 0;
  std::vector<std::uint8_t> buffer;
  std::uint64_t pos = 0;
  std::uint64_t filled = 0;
  unsigned bit = 0;
  bool exhausted = false;
  bool read_failed = false;
};

// A canonical prefix code of at most 320 symbols, lengths 1 to 15, decoded with
// a 10-bit quick table and, for longer codes, at most five limit compares.
struct PrefixCode {
  static constexpr std::size_t kMaxSymbols = 320;

  // Builds the code from one length per symbol (0: no code). False when the
  // lengths over-subscribe the code space; incomplete codes are accepted.
  bool Build(const std::uint8_t *lengths, std::size_t count);
  // Decodes a code longer than 10 bits from the peeked 16 bits `v`; consumes
  // its bits; -1 when nothing matches.
  int DecodeLong(BitSource &source, unsigned v) const;
  // One symbol: -1 when no code matches.
  int Decode(BitSource &source) const {
    unsigned v = source.Peek16();
    unsigned e = quick[v >> 6];
    if (e != 0) {
      source.Skip(e & 15);
      return int(e >> 4);
    }
    return DecodeLong(source, v);
  }

  std::uint16_t quick[1024] = {};
  std::uint32_t limit[16] = {};
  std::uint32_t first[17] = {};
  std::uint16_t symbols[kMaxSymbols] = {};
};

// The table readers of the RAR 2.9 and RAR 5 formats: 20 pre-code lengths, then
// `count` lengths through the pre-code (with `delta`, added to the stored ones
// modulo 16). False on malformed tables or exhausted input.
bool ReadPreCode(BitSource &source, PrefixCode &pre);
bool ReadLengths(BitSource &source, const PrefixCode &pre, std::uint8_t *lengths, std::size_t count,
                 bool delta);

// A transform the output applies to a block before it reaches the sink.
struct Filter {
  enum Kind : std::uint32_t {
    E8 = 0,
    E8E9 = 1,
    Itanium = 2,
    Delta = 3,
    Rgb = 4,
    Audio = 5,
    Arm = 6,
    Unknown = 7
  };
  std::uint32_t kind = Unknown;
  std::uint64_t start = 0;   // offset of the block in the entry's unpacked stream
  std::uint32_t length = 0;  // block bytes
  std::uint32_t param0 = 0;  // channels, or row width plus 3
  std::uint32_t param1 = 0;  // position of the red byte (RGB)
  bool rar5 = false;         // from a RAR 5.0 or 7.0 stream
};

// "E8", "E8E9", ... for the kinds above; "Unknown" otherwise.
const char *FilterKindName(std::uint32_t kind);

// Undoes one standard filter on `block`, whose offset in the unpacked stream is
// `position`. False when the filter cannot be applied.
bool ApplyFilter(const Filter &filter, std::vector<std::uint8_t> &block, std::uint64_t position);

// Carries an entry's unpacked bytes to the sink, never more than `total`,
// collecting and transforming the blocks that queued filters cover.
class Output {
 public:
  enum State : int { Working = 0, Failed = 1, Refused = 2 };
  static constexpr std::size_t kMaxFilters = 8192;

  Output(std::uint64_t total_bytes, const std::function<bool(const std::uint8_t *, std::size_t)> *sink_fn)
      : total(total_bytes), sink(sink_fn) {}

  // Hands at most what is left of `total` to the sink.
  void Send(const std::uint8_t *data, std::size_t length);
  // Takes the next bytes of the unpacked stream.
  void Write(const std::uint8_t *data, std::size_t length);
  // Queues a filter; false when 8,192 are already queued.
  bool Add(const Filter &filter);
  // Drops every queued filter; a partly collected block is sent unfiltered.
  void DropFilters();

  std::uint64_t total;
  std::uint64_t position = 0;
  std::uint64_t sent = 0;
  const std::function<bool(const std::uint8_t *, std::size_t)> *sink;
  std::deque<Filter> filters;
  std::vector<std::uint8_t> block;
  int state = Working;
};

// The sliding window matches copy from. Its size need not be a power of two.
class Window {
 public:
  // Keeps memory of an equal size, else reallocates without throwing; resets
  // the positions. True when memory of a nonzero size exists.
  bool Allocate(std::uint64_t size);
  // Starts a new non-solid entry: positions reset, contents kept.
  void Reset() {
    pos = 0;
    pending = 0;
    wrapped = false;
  }
  void Put(std::uint8_t byte) {
    data[pos] = byte;
    ++pending;
    if (++pos == size) {
      pos = 0;
      wrapped = true;
    }
  }
  // Repeats `length` bytes from `distance` back; a reference before the data
  // or beyond the window writes zero bytes.
  void Copy(std::uint64_t distance, std::uint64_t length);
  // Hands the pending bytes to the output in at most two pieces.
  void Flush(Output &output);

  std::unique_ptr<std::uint8_t[]> data;
  std::uint64_t size = 0;
  std::uint64_t pos = 0;
  std::uint64_t pending = 0;
  bool wrapped = false;
};

// A ByteInput over bytes in memory.
class MemoryInput : public ByteInput {
 public:
  explicit MemoryInput(std::vector<std::uint8_t> data) : bytes(std::move(data)) {}
  bool ReadAt(std::uint64_t offset, void *buffer, std::size_t length) override;
  std::vector<std::uint8_t> bytes;
};

}  // namespace dvh::rar
