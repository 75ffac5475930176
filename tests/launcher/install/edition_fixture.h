// Test support: the generated fixtures, the synthetic edition table and scratch folders.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "game_profile.h"
#include "temp_files.h"

namespace dvh::test {

// A file below the generated fixtures folder.
std::filesystem::path Fixture(const std::string &relative);

// The synthetic editions of the fixtures, loaded from their table; the rows own their texts.
class Editions {
 public:
  explicit Editions(const std::filesystem::path &table = Fixture("editions.txt"));
  std::span<const GameProfile> profiles() const { return profiles_; }
  const GameProfile &at(size_t i) const { return profiles_[i]; }

 private:
  const char *Keep(const std::string &text);
  std::deque<std::string> texts_;
  std::deque<dvh_game_version_t> versions_;
  std::deque<std::vector<Disc>> discs_;
  std::deque<std::vector<InstallFile>> rows_;
  std::vector<GameProfile> profiles_;
};

// A fresh folder removed with everything in it when the object goes.
class ScratchFolder : public zel_test::TempDir {
 public:
  ScratchFolder() : zel_test::TempDir("dvh-install-test") {}
};

// An edition of 41 files in a folder, "disc" below a scratch folder: some longer than one copy
// step, one of exactly one step and one empty. A plan this large is copied in groups of files
// hashed together where the hash takes several messages at once.
struct ManyFiles {
  ManyFiles();

  ScratchFolder work;
  std::filesystem::path disc;
  std::deque<std::string> texts;
  std::vector<InstallFile> rows;
  dvh_game_version_t version{"many-1", "Many files"};
  std::vector<Disc> discs{{"Many disc", "MANY"}};
  GameProfile profile;
};

std::vector<uint8_t> ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
std::string Sha256Of(const std::vector<uint8_t> &bytes);
// The names of the SHA-256 paths this processor runs, to install under each.
std::vector<const char *> RunnableSha256Paths();
// Every regular file below folder, as "relative path" in sorted order.
std::vector<std::string> ListTree(const std::filesystem::path &folder);

// Ends the test program with "watchdog: <what> still waits after N s" when it lives longer
// than seconds, so a read that blocks fails the suite instead of hanging it.
class Watchdog {
 public:
  Watchdog(const char *what, unsigned seconds);
  ~Watchdog();
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;
};

}  // namespace dvh::test
