// FIXME: stand-in for the shared game-profile and game-version modules (see install_edition.h).
#include "install_edition.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "dvh_hash.h"

namespace dvh {

const char *GameStateTitle(GameState state) {
  switch (state) {
    case GameState::NotInstalled: return "Game not installed";
    case GameState::Ready: return "Ready to play";
    case GameState::InvalidFiles: return "Invalid game files";
  }
  return "";
}

// Stops at the first fault, so the message names one file even when several are wrong. Ready means
// that guest.img and each target exist with the table's size; contents are not hashed, so a
// changed file of equal size still passes.
FolderCheck CheckGameFolder(const std::filesystem::path &folder, const GameProfile &profile) {
  FolderCheck check;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / "guest.img", ec)) {
    check.message = "no guest image in " + Utf8(folder);
    return check;
  }
  // From here an early return reports InvalidFiles, and Ready is set only once the whole table has
  // passed. An empty table therefore yields Ready on guest.img alone.
  check.state = GameState::InvalidFiles;
  check.checked = &profile;
  for (const InstallFile &row : profile.install_table) {
    const uint64_t size = std::filesystem::file_size(folder / row.target, ec);
    if (ec) {
      check.message = std::string("missing ") + row.target;
      return check;
    }
    if (size != row.size) {
      check.message = std::string(row.target) + " has " + std::to_string(size) + " bytes, expected " +
                      std::to_string(row.size);
      return check;
    }
  }
  check.state = GameState::Ready;
  return check;
}

std::vector<InstalledVersion> FindInstalledVersions(const std::filesystem::path &root,
                                                    std::span<const GameProfile> profiles) {
  std::vector<InstalledVersion> found;
  for (const GameProfile &profile : profiles) {
    const std::filesystem::path folder = root / "versions" / profile.version->id;
    std::error_code ec;
    // Without this skip, each profile that is not installed would be listed with the state
    // NotInstalled.
    if (!std::filesystem::is_regular_file(folder / "guest.img", ec)) continue;
    FolderCheck check = CheckGameFolder(folder, profile);
    found.push_back({&profile, folder, check.state, check.checked, std::move(check.message)});
  }
  return found;
}

std::string Sha256File(const std::filesystem::path &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  std::vector<uint8_t> buffer(1 << 20);
  dvh_sha256_t ctx;
  dvh_sha256_init(&ctx);
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    if (got > 0) dvh_sha256_update(&ctx, buffer.data(), got);
    // A short count means end of file or a read error, and only ferror tells them apart. A file of
    // exactly 1 MiB fills the first read and needs a second one, of 0 bytes, to end the loop.
    if (got < buffer.size()) {
      ok = !std::ferror(file);
      break;
    }
  }
  std::fclose(file);
  if (!ok) return "";
  char hex[DVH_SHA256_HEX_SIZE];
  dvh_sha256_hex(&ctx, hex);
  return hex;
}

std::string Utf8(const std::filesystem::path &path) { return path.string(); }

}  // namespace dvh

extern "C" uint64_t dvh_string_table_size(uint32_t count, uint64_t text_bytes) {
  // The 12 is the magic, version and count at 4 bytes each, and the 8 is each string's id and
  // length. Two strings with 5 bytes of text in all take 5 + 16 + 12 = 33 bytes.
  return text_bytes + 8ull * count + 12;
}

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
static void PutU32(uint8_t *at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

extern "C" uint64_t dvh_string_table_write(uint8_t *buffer, uint64_t capacity, const uint32_t *ids,
                                           const char *const *texts, const uint32_t *lengths,
                                           uint32_t count) {
  uint64_t text_bytes = 0;
  for (uint32_t i = 0; i < count; ++i) text_bytes += lengths[i];
  const uint64_t need = dvh_string_table_size(count, text_bytes);
  // Tested before the first store, so a refused call leaves the buffer untouched.
  if (!buffer || capacity < need) return 0;
  std::memcpy(buffer, "DVHS", 4);
  PutU32(buffer + 4, 1);
  PutU32(buffer + 8, count);
  uint64_t at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    PutU32(buffer + at, ids[i]);
    PutU32(buffer + at + 4, lengths[i]);
    // The text pointer of an empty string may be null, which memcpy does not allow even for 0
    // bytes.
    if (lengths[i]) std::memcpy(buffer + at + 8, texts[i], lengths[i]);
    at += 8ull + lengths[i];
  }
  return need;
}
