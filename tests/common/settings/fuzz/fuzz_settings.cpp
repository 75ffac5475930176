// Fuzz target: the settings file read as a record, key by key and line by line, then rewritten:
// a rewrite sets and deletes what it was asked to and keeps every other key's value, and the
// one-time migrations run on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvh_settings.h"
#include "fuzz_files.h"

namespace {

std::string value_of(const std::string &path, const char *key) {
  char value[512];
  return dvh_ini_get(path.c_str(), key, value, sizeof value) ? std::string("=") + value : "<none>";
}

// How often the text holds the word.
int mentions(const std::string &text, const char *word) {
  int count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string path = dvh::fuzz::ScratchFolder() + "/" DVH_SETTINGS_FILE_NAME;
  dvh::fuzz::WriteFile(path, data, size);

  dvh_config_t config;
  if (!dvh_config_load(path.c_str(), &config)) std::abort();
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    char key[16], value[24];
    for (int commented = 0; commented < 2; ++commented)
      if (dvh_ini_parse_line(line.c_str(), commented, key, sizeof key, value, sizeof value) &&
          (std::strlen(key) >= sizeof key || std::strlen(value) >= sizeof value))
        std::abort();
    at = end + 1;
  }

  // The keys to set and delete come from the input's size, so that each is tried.
  const dvh_setting_t &set = dvh_settings[size % DVH_SETTINGS_COUNT];
  const dvh_setting_t &deleted = dvh_settings[(size / 7 + 1) % DVH_SETTINGS_COUNT];
  const dvh_setting_t &kept = dvh_settings[(size / 3 + 2) % DVH_SETTINGS_COUNT];
  const bool distinct = &set != &deleted && &set != &kept && &deleted != &kept;
  const std::string kept_before = value_of(path, kept.key);
  const char *keys[] = {set.key, deleted.key};
  const char *values[] = {set.default_text, nullptr};
  if (dvh_ini_set(path.c_str(), keys, values, 2) && distinct) {
    // A deletion takes the key's last active line only: an earlier one may still stand.
    const bool deleted_stays = value_of(path, deleted.key) != "<none>" && mentions(text, deleted.key) < 2;
    if (value_of(path, set.key) != std::string("=") + set.default_text || deleted_stays ||
        value_of(path, kept.key) != kept_before ||
        value_of(path, "settings_version") != "=" DVH_SETTINGS_VERSION)
      std::abort();
  }

  dvh::fuzz::WriteFile(path, data, size);
  dvh_config_migrate(path.c_str());
  if (!dvh_config_load(path.c_str(), &config)) std::abort();
  dvh::fuzz::WriteFile(path, data, size);
  dvh_config_migrate_language(path.c_str());
  if (!dvh_config_load(path.c_str(), &config)) std::abort();
  return 0;
}
