// Fuzz target: any bytes read as a save's script state. The decoder either refuses with a reason
// and no entries, or gives entries whose encoding reads back to the very same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dvh_script_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<dvh::script::Entry> entries;
  std::string reason;
  if (!dvh::script::DecodeState(data, size, entries, reason)) {
    if (!entries.empty() || reason.empty()) std::abort();
    return 0;
  }
  const std::vector<uint8_t> encoded = dvh::script::EncodeState(entries);
  std::vector<dvh::script::Entry> again;
  if (!dvh::script::DecodeState(encoded.data(), encoded.size(), again, reason)) std::abort();
  if (dvh::script::EncodeState(again) != encoded) std::abort();
  return 0;
}
