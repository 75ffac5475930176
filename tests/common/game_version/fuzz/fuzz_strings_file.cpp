// Fuzz target: the edition strings file. Every file the reader accepts is written again from
// the entries it delivered, byte for byte the same up to its last entry, and reads back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_game_version.h"

namespace {

struct Entries {
  std::vector<uint32_t> ids, lengths;
  std::vector<std::string> texts;
};

void collect(void *user, uint32_t id, const char *text, uint32_t length) {
  auto *entries = static_cast<Entries *>(user);
  entries->ids.push_back(id);
  entries->lengths.push_back(length);
  entries->texts.emplace_back(text, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Entries read;
  const int64_t count = dvh_string_table_read(data, size, collect, &read);
  if (count < 0) return 0;
  if (uint64_t(count) != read.ids.size()) std::abort();
  std::vector<const char *> texts;
  uint64_t total = 0;
  for (const std::string &text : read.texts) texts.push_back(text.data()), total += text.size();
  const uint64_t need = dvh_string_table_size(uint32_t(count), total);
  if (need > size) std::abort();
  std::vector<uint8_t> out(need);
  if (dvh_string_table_write(out.data(), need, read.ids.data(), texts.data(), read.lengths.data(),
                             uint32_t(count)) != need ||
      std::memcmp(out.data(), data, need) != 0)
    std::abort();
  Entries again;
  if (dvh_string_table_read(out.data(), need, collect, &again) != count || again.texts != read.texts ||
      again.ids != read.ids)
    std::abort();
  return 0;
}
