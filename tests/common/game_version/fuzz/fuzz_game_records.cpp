// Fuzz target: the records the game-version layer reads from outside: the restored-audio catalog
// (every sample it parses formats to a line that parses back to the same record), a game-version
// id as written in a file, and a translated edition's meta record compared with the expected one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvh_game_version.h"

namespace {

// Field by field: a key given twice leaves the first value's bytes behind the second's end.
bool same(const dvh_restored_sample_t &a, const dvh_restored_sample_t &b) {
  return a.id == b.id && !std::strcmp(a.name, b.name) && !std::strcmp(a.file, b.file) &&
         a.record == b.record && a.payload == b.payload && !std::strcmp(a.sha256, b.sha256) &&
         a.format == b.format && !std::strcmp(a.codec, b.codec) && a.channels == b.channels &&
         a.bits == b.bits && a.rate == b.rate && a.duration_ms == b.duration_ms &&
         !std::strcmp(a.replaces, b.replaces);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  dvh_restored_sample_t samples[8];
  const int count = dvh_restored_parse(text, size, samples, 8);
  if (count > 8) std::abort();
  for (int i = 0; i < count; ++i) {
    char line[1024];
    const size_t length = dvh_restored_format(&samples[i], line, sizeof line);
    if (length == 0) continue;
    if (length != std::strlen(line)) std::abort();
    // A carriage return inside a value (the catalog is the program's own text) is taken as the
    // line's end once it is the last thing written: the round trip holds without them.
    if (std::strchr(line, '\r')) continue;
    const std::string again = std::string(DVH_RESTORED_HEADER) + "\n" + line;
    dvh_restored_sample_t back[1];
    if (dvh_restored_parse(again.data(), again.size(), back, 1) != 1 || !same(back[0], samples[i]))
      std::abort();
  }

  const std::string id(text, strnlen(text, size));
  if (const dvh_game_version_t *row = dvh_game_version_by_id(id.c_str());
      row && strcasecmp(row->id, id.c_str()) != 0)
    std::abort();

  // The texts and numbers of a linked record, cut from the input.
  if (size < 32) return 0;
  uint32_t numbers[8];
  std::memcpy(numbers, data, sizeof numbers);
  const std::string rest(text + 32, size - 32);
  const size_t a = rest.find('\0'), b = a == std::string::npos ? a : rest.find('\0', a + 1);
  const std::string lift = rest.substr(0, a),
                    version = a == std::string::npos ? "" : rest.substr(a + 1, b - a - 1),
                    exe = b == std::string::npos ? "" : rest.substr(b + 1);
  const lx_lift_meta_t linked{lift.c_str(), version.c_str(), exe.c_str(), numbers[0], numbers[1], numbers[2],
                              numbers[3],   numbers[4],      numbers[5],  numbers[6], numbers[7]};
  static const std::string kDigest(64, 'a');
  const lx_lift_meta_t expected{"lift116", "en-116", kDigest.c_str(), 2,        17767,   0x5A0000,
                                0x400000,  0x401000, 0x63A000,        0x63B000, 0x640000};
  const int result = dvh_lift_meta_check(&expected, &linked);
  if (!dvh_lift_meta_result_text(result)) std::abort();
  if (result == DVH_LIFT_META_OK && (lift != "lift116" || version != "en-116")) std::abort();
  return 0;
}
