// A few of the game's registry values in the edition's "vozeva-registry.txt", read and
// written by the launcher while the game is not running, through the game's own registry store:
// the launcher sees what the game will see, and a save keeps every line the store keeps.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dvh_reg.h"

namespace dvh {

class GameRegistry {
 public:
  GameRegistry() = default;
  explicit GameRegistry(std::filesystem::path path) : path_(std::move(path)) {}

  // The file's values as one read found them.
  class Values {
   public:
    // True with the value when the name holds a REG_DWORD of four bytes; `value` is written
    // only then. Names ignore ASCII case; a later line of a name replaces an earlier one.
    bool GetDword(const std::string &name, unsigned long &value) const;
    // True with the bytes when the name holds a value the file writes as "hex(type):" (neither
    // a four-byte DWORD nor a text); `bytes` is written only then.
    bool GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const;
    // Why a file that is there could not be read ("is a named pipe", "is larger than 4 MiB"): no
    // values then. Empty when it was read or is missing.
    const std::string &why() const { return why_; }

   private:
    friend class GameRegistry;
    std::shared_ptr<dvh_reg> store_;
    std::string why_;
  };

  // Reads the file once through the registry loader (which first removes the temporary files of
  // a save killed a day ago or more).
  Values Read() const;
  // Read().GetDword and Read().GetBinary: each reads the file again.
  bool GetDword(const std::string &name, unsigned long &value) const;
  bool GetBinary(const std::string &name, std::vector<unsigned char> &bytes) const;
  // Sets the name to the REG_DWORD `value` (cut to 32 bits) and saves the file through the
  // registry store; true when it was written (or already held exactly that). A file that is
  // there but cannot be read is never replaced: false, with the reason in `why` when given
  // ("cannot read the registry file: is a named pipe").
  bool SetDword(const std::string &name, unsigned long value, std::string *why = nullptr);

  std::filesystem::path path_;
};

}  // namespace dvh
