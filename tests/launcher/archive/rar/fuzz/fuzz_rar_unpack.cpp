// Fuzz target: packed data straight into the unpackers. The first byte picks the
// coder and whether a second, solid entry follows; the next two the declared
// size; the rest is split between the entries.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "rar_bits.h"
#include "rar_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const auto method = static_cast<dvh::rar::Method>(data[0] & 3);
  const bool chain = (data[0] & 4) != 0;
  const std::uint64_t declared = (std::uint64_t(data[1]) << 8 | data[2]) * 16;
  std::vector<std::uint8_t> rest(data + 3, data + size);
  const std::size_t first = chain ? rest.size() / 2 : rest.size();
  dvh::rar::MemoryInput input(rest);
  dvh::rar::Unpacker unpacker;
  unpacker.window_size = 262144;
  std::uint64_t got = 0;
  std::function<bool(const std::uint8_t *, std::size_t)> sink = [&](const std::uint8_t *, std::size_t n) {
    got += n;
    return true;
  };
  for (int entry = 0; entry < (chain ? 2 : 1); ++entry) {
    const std::uint64_t offset = entry == 0 ? 0 : first;
    const std::uint64_t length = entry == 0 ? first : rest.size() - first;
    dvh::rar::BitSource source(input, offset, length);
    dvh::rar::Output output(declared, &sink);
    got = 0;
    unpacker.Unpack(method, entry == 1, source, output);
    if (got > declared) __builtin_trap();
  }
  return 0;
}
