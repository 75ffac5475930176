// The framework's SHA-256 (FIPS 180-4) and its digest texts, used by the updater to check
// downloads against published checksums. The framework carries its own so it stands alone.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zel::update {

// A streaming SHA-256 hasher; one thread at a time.
class Sha256 {
 public:
  Sha256();
  // Adds `size` bytes at `data` to the message.
  void Update(const void *data, std::uint64_t size);
  // Compresses one 64-byte block into the state.
  void Transform(const std::uint8_t *block);
  // Pads the message and returns the digest; the hasher is spent afterwards.
  std::array<std::uint8_t, 32> Final();

 private:
  std::uint32_t state_[8];
  std::uint8_t block_[64];
  std::uint64_t buffered_ = 0;
  std::uint64_t total_ = 0;
};

// True when `text` is exactly 64 hexadecimal digits (either case).
bool IsValidSha256(std::string_view text);
// `text` with A-F lowered; every other byte and the length unchanged.
std::string NormalizeSha256(std::string_view text);
// The 64 lower-case hexadecimal digits of the SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);
// The digest text of the file's contents, or empty with "Cannot read <path>." in `error`.
std::string Sha256FileHex(const std::filesystem::path &path, std::string &error);

}  // namespace zel::update
