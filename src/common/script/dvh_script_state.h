// The scripts' saved state as the save's script block holds it: a versioned little-endian binary
// of entries, one per saved script, each with its named typed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvh_script_scanner.h"
#include "dvh_script_value.h"

namespace dvh::script {

enum Role : uint8_t {
  kRoleSaved = 1,       // a script's state at the moment of the save
  kRoleLevelStart = 2,  // the game scripts' state as it was when the saved level started
};

struct Entry {
  Role role = kRoleSaved;
  Kind kind = kNone;   // 1 game, 2 level, 4 instance; written as one byte
  std::string name;    // the script's class
  std::string object;  // instance scripts: the world object's name
  std::vector<Slot> slots;
  bool stepping = false;  // instance scripts: the object's simulation step was on
};

inline constexpr uint32_t kStateVersion = 2;
inline constexpr size_t kMaxStateBytes = 16777216;
inline constexpr uint32_t kMaxStateEntries = 4096;
inline constexpr uint32_t kMaxStateSlots = 65536;
inline constexpr uint32_t kMaxStateName = 1024;
// As many values as a 16 MiB script heap could hold: a block of one-byte values could otherwise
// unpack into millions of values outside any heap.
inline constexpr size_t kMaxStateValues = 1048576;

// The payload in version 2. The caller enforces the size limit.
std::vector<uint8_t> EncodeState(const std::vector<Entry> &entries);
// Reads version 1 or 2; false with entries empty and a short reason for anything that does not
// fit the format or its limits. Never reads past size.
bool DecodeState(const uint8_t *data, size_t size, std::vector<Entry> &entries, std::string &reason);

}  // namespace dvh::script
