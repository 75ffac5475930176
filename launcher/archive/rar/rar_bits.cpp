/*
 * Supplies the RAR decoders with bits, prefix codes, a history window and filtered output. Packed
 * bytes enter through BitSource, and ReadPreCode and ReadLengths turn them into the code lengths
 * from which PrefixCode::Build makes its tables. Decoded bytes gather in Window until Flush hands
 * them to Output, which runs the queued filters over their ranges and passes the result to the
 * sink. Errors in the input and output are kept as read_failed and state, and work stops once they
 * are set.
 */
#include "rar_bits.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace dvh::rar {

const char *MethodName(Method method) {
  switch (method) {
    case Method::Rar20:
      return "Rar20";
    case Method::Rar29:
      return "Rar29";
    case Method::Rar50:
      return "Rar50";
    case Method::Rar70:
      return "Rar70";
  }
  return "Unknown";
}

const char *FilterKindName(std::uint32_t kind) {
  static const char *const kNames[] = {"E8", "E8E9", "Itanium", "Delta", "Rgb", "Audio", "Arm", "Unknown"};
  return kind < 8 ? kNames[kind] : "Unknown";
}

bool MemoryInput::ReadAt(std::uint64_t offset, void *buffer, std::size_t length) {
  // Subtracting only after offset is known to lie inside avoids a sum of offset and length that
  // could overflow.
  if (offset > bytes.size() || bytes.size() - offset < length) return false;
  if (length != 0) std::memcpy(buffer, bytes.data() + offset, length);
  return true;
}

// ---------------------------------------------------------------- bit input

BitSource::BitSource(ByteInput &in, std::uint64_t offset, std::uint64_t size)
    : input(in), file_offset(offset), remaining(size), buffer(kLive + kTail, 0) {}

// Moves the unread bytes to the front and reads as many more as fit into the live part of the
// buffer.
void BitSource::Fill() {
  if (remaining == 0 || read_failed) return;
  std::uint64_t unread = filled > pos ? filled - pos : 0;
  if (unread != 0) std::memmove(buffer.data(), buffer.data() + pos, unread);
  // base + pos stays the same across the move: 0 + 100 becomes 100 + 0.
  base += pos;
  pos = 0;
  std::uint64_t n = std::min<std::uint64_t>(remaining, kLive - unread);
  if (input.ReadAt(file_offset, buffer.data() + unread, n)) {
    file_offset += n;
    remaining -= n;
    filled = unread + n;
  } else {
    read_failed = true;
    remaining = 0;
    filled = unread;
  }
  // Whoever looks past the data finds zeros there and not bytes of an earlier fill.
  std::memset(buffer.data() + filled, 0, buffer.size() - filled);
}

// ---------------------------------------------------------------- prefix codes

bool PrefixCode::Build(const std::uint8_t *lengths, std::size_t count) {
  // Codes are kept left-aligned in 16 bits: limit[len] is the first value above the codes of that
  // length, and first[len] is where their symbols start. Lengths 1, 2, 2 give limit[1] = 32768,
  // limit[2] = 65536, first[2] = 1 and first[3] = 3.
  if (count > kMaxSymbols) return false;
  std::uint32_t counts[16] = {};
  for (std::size_t i = 0; i < count; ++i) counts[lengths[i] & 15]++;
  limit[0] = 0;
  first[0] = 0;
  first[1] = 0;
  std::uint32_t code = 0;
  for (unsigned len = 1; len < 16; ++len) {
    code += counts[len] << (16 - len);
    // Lengths that claim more codes than 16 bits hold are refused; a set that leaves codes unused
    // is accepted.
    if (code > 65536) return false;
    limit[len] = code;
    first[len + 1] = first[len] + counts[len];
  }
  // Filling through a copy leaves first intact for decoding. Symbols end up sorted by length, then
  // by value.
  std::uint32_t next[17];
  std::memcpy(next, first, sizeof(next));
  for (std::size_t i = 0; i < count; ++i) {
    unsigned len = lengths[i] & 15;
    if (len != 0) symbols[next[len]++] = std::uint16_t(i);
  }
  std::memset(quick, 0, sizeof(quick));
  // Each code of up to ten bits fills all slots that begin with it, length in the low four bits
  // and symbol above. With lengths 1, 2, 2 the first code takes slots 0-511 and the others 256
  // each. A slot left at 0 has no such code.
  for (unsigned len = 1; len <= 10; ++len) {
    std::uint32_t at = limit[len - 1] >> 6;
    std::uint32_t span = 1u << (10 - len);
    for (std::uint32_t k = first[len]; k < first[len + 1]; ++k) {
      std::uint16_t e = std::uint16_t(len + 16 * symbols[k]);
      for (std::uint32_t j = 0; j < span; ++j) quick[at++] = e;
    }
  }
  return true;
}

// Expects v to be the next 16 bits and at least limit[10], as shorter codes are in the quick
// table. A value at or above limit[15] belongs to no code and gives -1.
int PrefixCode::DecodeLong(BitSource &source, unsigned v) const {
  for (unsigned len = 11; len < 16; ++len) {
    if (v < limit[len]) {
      source.Skip(len);
      std::uint32_t index = first[len] + ((v - limit[len - 1]) >> (16 - len));
      if (index >= kMaxSymbols) return -1;
      return symbols[index];
    }
  }
  return -1;
}

bool ReadPreCode(BitSource &source, PrefixCode &pre) {
  std::uint8_t lengths[20] = {};
  // One refill serves the whole loop, which takes at most 20 x 8 = 160 bits.
  source.Refill();
  for (unsigned i = 0; i < 20;) {
    unsigned length = source.Bits(4);
    if (length == 15) {
      // 15 is an escape: followed by 0 it means the length 15 itself, followed by 3 it writes 3 +
      // 2 = 5 zeros.
      unsigned zeros = source.Bits(4);
      if (zeros == 0) {
        lengths[i++] = 15;
      } else {
        for (zeros += 2; zeros > 0 && i < 20; --zeros) lengths[i++] = 0;
      }
    } else {
      lengths[i++] = std::uint8_t(length);
    }
  }
  if (source.Exhausted()) return false;
  return pre.Build(lengths, 20);
}

bool ReadLengths(BitSource &source, const PrefixCode &pre, std::uint8_t *lengths, std::size_t count,
                 bool delta) {
  std::size_t i = 0;
  while (i < count) {
    source.Refill();
    if (source.Exhausted()) return false;
    int symbol = pre.Decode(source);
    if (symbol < 0) return false;
    if (symbol < 16) {
      // With delta the array must still hold the previous lengths, since the symbol is added
      // modulo 16: 14 and 3 give 1.
      lengths[i] = delta ? std::uint8_t((symbol + lengths[i]) & 15) : std::uint8_t(symbol);
      ++i;
    } else if (symbol < 18) {
      // A repeat has no length to copy at the very start. Later runs that go past count are cut
      // short, not refused.
      if (i == 0) return false;
      unsigned n = symbol == 16 ? 3 + source.Bits(3) : 11 + source.Bits(7);
      for (; n > 0 && i < count; --n, ++i) lengths[i] = lengths[i - 1];
    } else {
      unsigned n = symbol == 18 ? 3 + source.Bits(3) : 11 + source.Bits(7);
      for (; n > 0 && i < count; --n) lengths[i++] = 0;
    }
  }
  return !source.Exhausted();
}

// ---------------------------------------------------------------- window

bool Window::Allocate(std::uint64_t new_size) {
  if (new_size != size || !data) {
    data.reset();
    size = 0;
    if (new_size != 0 && new_size <= (std::uint64_t(1) << 40)) {
      // With nothrow, a window too large for memory makes the call return false instead of
      // throwing. The bytes start uninitialised, so Copy must not read beyond what was written.
      data.reset(new (std::nothrow) std::uint8_t[new_size]);
      if (data) size = new_size;
    }
  }
  Reset();
  return data != nullptr && size != 0;
}

void Window::Copy(std::uint64_t distance, std::uint64_t length) {
  if (distance == 0 || distance > size || (!wrapped && distance > pos)) {
    // A distance outside the written history still yields length bytes, all zero, so later
    // positions stay right.
    for (std::uint64_t i = 0; i < length; ++i) Put(0);
    return;
  }
  // With size 100, pos 10 and distance 30 the source is 80, near the end of the ring.
  std::uint64_t src = pos >= distance ? pos - distance : pos + size - distance;
  std::uint8_t *d = data.get();
  if (!wrapped && distance >= 16 && pos + length + 16 <= size) {
    // Before the first wrap nothing lives past `pos`, so whole 16-byte
    // moves may run over the end of the match; each reads only bytes
    // written before it, as a byte copy would.
    std::uint8_t *out = d + pos;
    const std::uint8_t *in = d + src;
    for (std::uint64_t i = 0; i < length; i += 16) std::memcpy(out + i, in + i, 16);
    pos += length;
    pending += length;
    return;
  }
  // A match ending exactly at size must set pos to 0 and mark the wrap, which only the last loop
  // does.
  if (src + length <= size && pos + length < size) {
    std::uint8_t *out = d + pos;
    const std::uint8_t *in = d + src;
    if (distance >= length) {
      std::memcpy(out, in, length);
    } else if (length >= 8 && distance >= 16) {
      // Forward moves of 16 bytes repeat the pattern like a byte copy.
      std::uint64_t i = 0;
      for (; i + 16 <= length; i += 16) std::memcpy(out + i, in + i, 16);
      // After a wrap the bytes past the match are still history, so the rest is not copied as a
      // full 16.
      for (; i < length; ++i) out[i] = in[i];
    } else {
      // Distance 1 repeats the last byte, which works only if each byte is written before the next
      // is read.
      for (std::uint64_t i = 0; i < length; ++i) out[i] = in[i];
    }
    pos += length;
    pending += length;
    return;
  }
  for (std::uint64_t i = 0; i < length; ++i) {
    d[pos] = d[src];
    if (++src == size) src = 0;
    if (++pos == size) {
      pos = 0;
      wrapped = true;
    }
  }
  pending += length;
}

void Window::Flush(Output &output) {
  if (pending == 0) return;
  // More than a window's worth pending cannot be delivered; the decoders
  // flush long before that, so clamp rather than read stale memory twice.
  std::uint64_t count = std::min(pending, size);
  pending = 0;
  if (count <= pos) {
    output.Write(data.get() + pos - count, count);
    return;
  }
  // The older part lies at the end of the ring and goes first: size 100, pos 10 and count 30 send
  // bytes 80-99, then 0-9.
  std::uint64_t tail = count - pos;
  output.Write(data.get() + size - tail, tail);
  output.Write(data.get(), pos);
}

// ---------------------------------------------------------------- output

void Output::Send(const std::uint8_t *data, std::size_t length) {
  // Bytes beyond total are dropped without an error; without a sink they are only counted.
  std::uint64_t room = total - sent;
  std::size_t n = std::size_t(std::min<std::uint64_t>(length, room));
  if (n == 0) return;
  sent += n;
  if (sink && !(*sink)(data, n)) state = Refused;
}

bool Output::Add(const Filter &filter) {
  // Write looks only at the front of the queue, so filters must be added in the order of their
  // starts.
  if (filter.length == 0) return true;
  if (filters.size() >= kMaxFilters) return false;
  filters.push_back(filter);
  return true;
}

void Output::DropFilters() {
  filters.clear();
  if (!block.empty()) {
    // These bytes already count in position, so they go out unfiltered instead of being lost.
    Send(block.data(), block.size());
    block.clear();
  }
}

// With position 90 and a filter over 50 bytes from 100, a write of 200 sends 10 directly, collects
// and filters 50, then sends the other 140. A block may also fill over several calls.
void Output::Write(const std::uint8_t *data, std::size_t length) {
  while (length != 0 && state == Working) {
    if (filters.empty()) {
      Send(data, length);
      position += length;
      return;
    }
    const Filter &front = filters.front();
    if (front.start > position) {
      std::size_t n = std::size_t(std::min<std::uint64_t>(length, front.start - position));
      Send(data, n);
      position += n;
      data += n;
      length -= n;
      continue;
    }
    // The filter's first bytes have already been sent, so it can no longer be applied.
    if (position > front.start && block.empty()) {
      state = Failed;
      return;
    }
    std::size_t want = front.length - block.size();
    std::size_t n = std::min(want, length);
    block.insert(block.end(), data, data + n);
    position += n;
    data += n;
    length -= n;
    if (block.size() == front.length) {
      // Copied because pop_front ends the life of front. Filters over the same range run in turn
      // on one block before it is sent.
      std::uint64_t start = front.start;
      std::uint32_t len = front.length;
      while (!filters.empty() && filters.front().start == start && filters.front().length == len) {
        if (!ApplyFilter(filters.front(), block, start)) state = Failed;
        filters.pop_front();
        if (state != Working) return;
      }
      Send(block.data(), block.size());
      block.clear();
    }
  }
}

}  // namespace dvh::rar
