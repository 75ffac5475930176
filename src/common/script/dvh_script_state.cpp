/*
 * Turns a list of entries into a flat little-endian byte block and back. Writer appends fields
 * without checking limits, while Reader and Decoder treat each count and length as doubtful and
 * compare it with a limit and with the bytes left before memory is reserved for it. Both
 * directions must name the fields in the same order, since the block holds no field tags. A
 * Decoder serves one block: its version and its running count of values apply to all entries in
 * it.
 */
#include "dvh_script_state.h"

#include <cstring>

namespace dvh::script {

namespace {

constexpr uint32_t kMaxString = 16777216;

class Writer {
 public:
  void Byte(uint8_t b) { out.push_back(b); }
  // Shifting makes the byte order independent of the machine: 0x01020304 is written as 04 03 02
  // 01.
  void Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  void Long(uint64_t w) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  void Float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    Word(bits);
  }
  void Text(const std::string &text) {
    Word(static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }
  // The kind byte comes first and decides what follows. An integer takes 9 bytes in all, a
  // three-float value 13, a four-float value 17, and kind 0 only its kind byte. An array writes
  // its count and then whole values, each with its own kind.
  void Put(const Value &value) {
    Byte(value.kind);
    switch (value.kind) {
      case 1:
        Long(static_cast<uint64_t>(value.integer));
        break;
      case 2:
        Float(value.real[0]);
        break;
      case 3:
        Byte(value.boolean ? 1 : 0);
        break;
      case 4:
      case 5:
        Text(value.bytes);
        break;
      case 6:
        Word(static_cast<uint32_t>(value.items.size()));
        for (const Value &item : value.items) Put(item);
        break;
      case 7:
      case 8:
        for (int i = 0; i < (value.kind == 7 ? 3 : 4); ++i) Float(value.real[i]);
        break;
      case 9:
        Word(value.handle);
        break;
      default:
        break;
    }
  }

  std::vector<uint8_t> out;
};

// Reads within [data, data + size); every take checks the bytes left first.
class Reader {
 public:
  Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  // Cannot wrap below zero, because at_ moves only after a check that enough bytes are left.
  size_t Left() const { return size_ - at_; }
  bool Byte(uint8_t &b) {
    if (Left() < 1) return false;
    b = data_[at_++];
    return true;
  }
  bool Word(uint32_t &w) {
    if (Left() < 4) return false;
    w = 0;
    // The cast comes before the shift because a byte promoted to int and shifted by 24 could
    // overflow the signed type.
    for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(data_[at_ + i]) << (8 * i);
    at_ += 4;
    return true;
  }
  bool Long(uint64_t &w) {
    if (Left() < 8) return false;
    w = 0;
    for (int i = 0; i < 8; ++i) w |= static_cast<uint64_t>(data_[at_ + i]) << (8 * i);
    at_ += 8;
    return true;
  }
  bool Float(float &f) {
    uint32_t bits;
    if (!Word(bits)) return false;
    std::memcpy(&f, &bits, sizeof f);
    return true;
  }
  // A length of at most `limit` and not above the bytes left, then the bytes.
  bool Text(std::string &text, uint32_t limit) {
    uint32_t length;
    // Comparing the length with Left(), rather than adding it to at_, avoids overflow and keeps a
    // false length from causing a large allocation.
    if (!Word(length) || length > limit || length > Left()) return false;
    text.assign(reinterpret_cast<const char *>(data_ + at_), length);
    at_ += length;
    return true;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t at_ = 0;
};

class Decoder {
 public:
  Decoder(const uint8_t *data, size_t size) : in_(data, size) {}

  bool Run(std::vector<Entry> &entries, std::string &reason);

 private:
  bool Value(dvh::script::Value &value, bool in_array);
  bool Entry(dvh::script::Entry &entry, std::string &reason);

  Reader in_;
  uint32_t version_ = 0;
  size_t values_ = 0;
};

bool Decoder::Value(dvh::script::Value &value, bool in_array) {
  // Counts array elements as well as slots, over the whole block and not per entry.
  if (++values_ > kMaxStateValues) return false;
  // Version 1 knows kinds 0 to 6 only, so a vector, rotation or object handle in such a block is
  // refused.
  if (!in_.Byte(value.kind) || value.kind > (version_ == 1 ? 6 : 9)) return false;
  switch (value.kind) {
    case 0:
      return true;
    case 1: {
      uint64_t bits;
      if (!in_.Long(bits)) return false;
      value.integer = static_cast<int64_t>(bits);
      return true;
    }
    case 2:
      return in_.Float(value.real[0]);
    case 3: {
      uint8_t b;
      if (!in_.Byte(b) || b > 1) return false;
      value.boolean = b == 1;
      return true;
    }
    case 4:
      return in_.Text(value.bytes, kMaxString);
    case 5:
      // Blobs and arrays are refused inside an array, as in ToValue, so this recursion never goes
      // deeper than one array and its elements.
      return !in_array && in_.Text(value.bytes, static_cast<uint32_t>(kMaxBlob));
    case 6: {
      uint32_t count;
      // Every element takes at least one byte.
      if (in_array || !in_.Word(count) || count > kMaxArray || count > in_.Left()) return false;
      value.items.resize(count);
      for (dvh::script::Value &item : value.items)
        if (!Value(item, true)) return false;
      return true;
    }
    case 7:
    case 8:
      for (int i = 0; i < (value.kind == 7 ? 3 : 4); ++i)
        if (!in_.Float(value.real[i])) return false;
      return true;
    // Only kind 9 gets here, since larger kinds were refused above. The handle is also copied to
    // integer.
    default: {
      uint32_t handle;
      if (!in_.Word(handle)) return false;
      value.handle = handle;
      value.integer = handle;
      return true;
    }
  }
}

bool Decoder::Entry(dvh::script::Entry &entry, std::string &reason) {
  uint8_t role, kind, stepping = 0;
  uint32_t slots;
  // The order of these reads is the layout itself. Version 1 has no stepping byte, so stepping
  // keeps its 0 there and slots follows the object name directly.
  if (!in_.Byte(role) || !in_.Byte(kind) || !in_.Text(entry.name, kMaxStateName) ||
      !in_.Text(entry.object, kMaxStateName) || (version_ >= 2 && !in_.Byte(stepping)) || !in_.Word(slots)) {
    reason = "it is truncated";
    return false;
  }
  if ((role != kRoleSaved && role != kRoleLevelStart) || entry.name.empty()) {
    reason = "an entry is malformed";
    return false;
  }
  entry.role = static_cast<Role>(role);
  entry.kind = static_cast<Kind>(kind);
  // Only the lowest bit counts: 1 and 3 mean on, 0 and 2 mean off.
  entry.stepping = (stepping & 1) != 0;
  // A slot needs at least five bytes, four for the name's length and one for the kind, so a count
  // above the bytes left cannot be true. Checking it here keeps resize from reserving room for it.
  if (slots > kMaxStateSlots || slots > in_.Left()) {
    reason = "an entry counts " + std::to_string(slots) + " slots";
    return false;
  }
  entry.slots.resize(slots);
  for (Slot &slot : entry.slots) {
    if (!in_.Text(slot.name, kMaxStateName) || !Value(slot.value, false)) {
      // Value gives no reason of its own; the counter standing above its limit tells that the
      // limit, not the bytes, ended the read.
      reason = values_ > kMaxStateValues ? "it holds more than " + std::to_string(kMaxStateValues) + " values"
                                         : "a slot is truncated or malformed";
      return false;
    }
  }
  return true;
}

bool Decoder::Run(std::vector<dvh::script::Entry> &entries, std::string &reason) {
  uint32_t count;
  if (!in_.Word(version_) || !in_.Word(count)) {
    reason = "it is truncated";
    return false;
  }
  if (version_ != 1 && version_ != 2) {
    reason = "its version " + std::to_string(version_) + " is not known";
    return false;
  }
  if (count > kMaxStateEntries || count > in_.Left()) {
    reason = "it counts " + std::to_string(count) + " scripts";
    return false;
  }
  entries.resize(count);
  for (dvh::script::Entry &entry : entries)
    if (!Entry(entry, reason)) return false;
  // The entries must use up the block exactly. A block of 8 bytes with count 0 is valid and gives
  // an empty list.
  if (in_.Left() != 0) {
    reason = std::to_string(in_.Left()) + " bytes follow its last entry";
    return false;
  }
  return true;
}

}  // namespace

// Field order must match Decoder::Entry. One game entry "Main" with the slot "n" = 5 takes 41
// bytes: 8 for version and count, 19 for the entry's own fields and 14 for the slot.
std::vector<uint8_t> EncodeState(const std::vector<Entry> &entries) {
  Writer out;
  out.Word(kStateVersion);
  out.Word(static_cast<uint32_t>(entries.size()));
  for (const Entry &entry : entries) {
    out.Byte(entry.role);
    out.Byte(static_cast<uint8_t>(entry.kind));
    out.Text(entry.name);
    out.Text(entry.object);
    out.Byte(entry.stepping ? 1 : 0);
    out.Word(static_cast<uint32_t>(entry.slots.size()));
    for (const Slot &slot : entry.slots) {
      out.Text(slot.name);
      out.Put(slot.value);
    }
  }
  // A member of a local object is not moved on return by itself; without std::move the whole block
  // would be copied.
  return std::move(out.out);
}

bool DecodeState(const uint8_t *data, size_t size, std::vector<Entry> &entries, std::string &reason) {
  entries.clear();
  if (size > kMaxStateBytes) {
    reason = "it is larger than 16777216 bytes";
    return false;
  }
  if (Decoder(data, size).Run(entries, reason)) return true;
  // A failed run can leave entries that are resized but only partly filled, so they are dropped
  // here.
  entries.clear();
  return false;
}

}  // namespace dvh::script
