/*
 * Reads and writes single named values in one registry text file through the dvh_reg store.
 * GameRegistry keeps only the path: a read loads the file into a fresh store, which a Values
 * object then answers from without touching the disk again. SetDword loads the same way, changes
 * one value in the store and saves the store back, so the other values it loaded go through the
 * save too.
 */
#include "game_registry.h"

#include <cerrno>
#include <cstring>

namespace dvh {
namespace {

std::shared_ptr<dvh_reg> NewStore() {
  // dvh_reg_free is the deleter, so copies of a Values share one store and the last of them frees
  // it.
  return std::shared_ptr<dvh_reg>(dvh_reg_new(), dvh_reg_free);
}

// Loads the file into a new store: null with the cause when a file is there that cannot be read.
std::shared_ptr<dvh_reg> Load(const std::filesystem::path &path, std::string &why) {
  std::shared_ptr<dvh_reg> store = NewStore();
  if (!store) {
    why = std::strerror(ENOMEM);
    return nullptr;
  }
  char cause[160] = "";
  if (dvh_reg_load_why(store.get(), path.c_str(), nullptr, cause, sizeof cause) < 0) {
    why = cause[0] ? cause : "it cannot be read";
    return nullptr;
  }
  return store;
}

}  // namespace

bool GameRegistry::Values::GetDword(const std::string &name, unsigned long &value) const {
  uint32_t stored = 0;
  // store_ is null in a default Values and after a failed Load; both answer as if the name were
  // absent.
  if (!store_ || !dvh_reg_get_dword(store_.get(), name.c_str(), &stored)) return false;
  value = stored;
  return true;
}

bool GameRegistry::Values::GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const {
  uint32_t type = 0, size = 0;
  const uint8_t *data = store_ ? dvh_reg_get(store_.get(), name.c_str(), &type, &size) : nullptr;
  if (!data) return false;
  if (dvh_reg_form(type, data, size) != DVH_REG_FORM_HEX) return false;
  bytes.assign(data, data + size);
  return true;
}

GameRegistry::Values GameRegistry::Read() const {
  Values values;
  values.store_ = Load(path_, values.why_);
  return values;
}

bool GameRegistry::GetDword(const std::string &name, unsigned long &value) const {
  return Read().GetDword(name, value);
}

bool GameRegistry::GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const {
  return Read().GetBinary(name, bytes);
}

bool GameRegistry::SetDword(const std::string &name, unsigned long value, std::string *why) {
  std::string cause;
  // A file that is there but cannot be read may hold the player's values: it is never replaced.
  const std::shared_ptr<dvh_reg> store = Load(path_, cause);
  if (!store) {
    if (why) *why = "cannot read the registry file: " + cause;
    return false;
  }
  if (!dvh_reg_set_dword(store.get(), name.c_str(), static_cast<uint32_t>(value))) {
    if (why) *why = "cannot write the registry file: it holds as many values as the game keeps";
    return false;
  }
  char refused[4096 + 160] = "";
  if (!dvh_reg_save_why(store.get(), path_.c_str(), refused, sizeof refused)) {
    if (why) *why = std::string("cannot write the registry file: ") + (refused[0] ? refused : std::strerror(EIO));
    return false;
  }
  // Success empties the text, so a caller that reuses one string does not show an earlier reason.
  if (why) why->clear();
  return true;
}

}  // namespace dvh
