#include "game_registry.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "dvh_other_user.h"
#include "dvh_child_limits.h"
#include "dvh_unreadable_file.h"
#include "temp_dir.h"

using dvh::GameRegistry;

TEST(GameRegistry, GetDword) {
  struct Case {
    const char *file;
    bool found;
    unsigned long value;
  };
  const Case cases[] = {
      {"invertmouse=dword:00000001\n", true, 1},
      {"InvertMouse=dword:ffffffff\r\n", true, 0xFFFFFFFFul},
      {"InvertMouse=dword:A\n", true, 10},
      {"InvertMouse =dword:1\n", false, 0},
      {" InvertMouse=dword:1\n", false, 0},
      {"InvertMouseX=dword:1\n", false, 0},
      // The file as the game reads it: a later line of the name replaces an earlier one, a line
      // without digits is no value, and the value is 32 bits.
      {"InvertMouse=hex(3):01\nInvertMouse=dword:1\n", true, 1},
      {"InvertMouse=dword:1\nInvertMouse=hex(3):01\n", false, 0},
      {"InvertMouse=dword:\n", false, 0},
      {"InvertMouse=dword:123456789\n", true, 0x23456789ul},
      {"InvertMouse=dword:12zz\n", true, 0x12},
      {"InvertMouse=dword: 1\n", true, 1},
      {"InvertMouse=sz:1\n", false, 0},
      {"Other=dword:5\nInvertMouse=dword:2\nInvertMouse=dword:3", true, 3},
      {"", false, 0},
  };
  for (const Case &c : cases) {
    TempDir dir;
    WriteFile(dir / "vozeva-registry.txt", c.file);
    GameRegistry reg(dir / "vozeva-registry.txt");
    unsigned long value = 777;
    EXPECT_EQ(reg.GetDword("InvertMouse", value), c.found) << c.file;
    EXPECT_EQ(value, c.found ? c.value : 777ul) << c.file;
  }
  GameRegistry missing(std::filesystem::path("/nonexistent/vozeva-registry.txt"));
  unsigned long value = 0;
  EXPECT_FALSE(missing.GetDword("InvertMouse", value));
}

TEST(GameRegistry, GetBinary) {
  struct Case {
    const char *file;
    bool ok;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {"KeyMap=hex(3):00ff10\n", true, {0x00, 0xFF, 0x10}},
      {"keymap=hex(3):\n", true, {}},
      {"KeyMap=hex(3):0a0\n", false, {}},
      {"KeyMap=hex(3):0a0g\n", false, {}},
      {"KeyMap=hex(3):0102\nKeyMap=hex(3):0a0g\n", true, {0x01, 0x02}},
      {"KeyMap=hex(4):01020304\n", false, {}},
      {"KeyMap=hex(4):010203\n", true, {0x01, 0x02, 0x03}},
      {"KeyMap=sz:text\n", false, {}},
      {"KeyMap=hex(1):7465787400\n", false, {}},
      {"KeyMap=hex(1):74650a7400\n", true, {0x74, 0x65, 0x0a, 0x74, 0x00}},
      {"KeyMap=hex(3): a\n", false, {}},
      {"KeyMap=dword:00000001\n", false, {}},
      {"KeyMap=he\n", false, {}},
      {"KeyMap=\n", false, {}},
  };
  for (const Case &c : cases) {
    TempDir dir;
    WriteFile(dir / "r.txt", c.file);
    GameRegistry reg(dir / "r.txt");
    std::vector<unsigned char> bytes;
    EXPECT_EQ(reg.GetBinary("KeyMap", bytes), c.ok) << c.file;
    EXPECT_EQ(bytes, c.bytes) << c.file;
  }
}

TEST(GameRegistry, SetDword) {
  TempDir dir;
  std::filesystem::path file = dir / "vozeva-registry.txt";
  WriteFile(file,
            "Gamma=dword:00000010\r\ninvertmouse=dword:00000000\r\nKeyMap=hex(3):0102\r\n"
            "INVERTMOUSE=sz:odd\r\n");
  GameRegistry reg(file);
  ASSERT_TRUE(reg.SetDword("InvertMouse", 1));
  // Written as the game writes it: one line a value, the name as first spelt, line feeds only.
  EXPECT_EQ(ReadAll(file), "Gamma=dword:00000010\ninvertmouse=dword:00000001\nKeyMap=hex(3):0102\n");
  unsigned long value = 0;
  ASSERT_TRUE(reg.GetDword("InvertMouse", value));
  EXPECT_EQ(value, 1ul);

  GameRegistry fresh(dir / "new.txt");
  ASSERT_TRUE(fresh.SetDword("InvertMouse", 0xABCDEF));
  EXPECT_EQ(ReadAll(dir / "new.txt"), "InvertMouse=dword:00ABCDEF\n");

  GameRegistry nowhere(dir / "no-folder" / "r.txt");
  EXPECT_FALSE(nowhere.SetDword("InvertMouse", 1));
  std::size_t entries = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

namespace {

std::size_t EntriesIn(const std::filesystem::path &dir) {
  std::size_t entries = 0;
  for ([[maybe_unused]] auto &e : std::filesystem::directory_iterator(dir)) ++entries;
  return entries;
}

const char kPlayerValues[] = "InvertMouse=dword:00000000\nGamma=dword:00000005\nPlayerName=sz:Edda\n";

}  // namespace

// A file that is there but cannot be read may hold the player's values: SetDword never replaces
// it and says why; the reads find nothing.
TEST(GameRegistry, SetDwordNeverReplacesAFileItCannotRead) {
  for (const DvhUnreadable &kind : kDvhUnreadable) {
    if (kind.other_owner) continue;  // the next test
    SCOPED_TRACE(kind.what);
    TempDir dir;
    const std::filesystem::path file = dir / "vozeva-registry.txt";
    ASSERT_TRUE(dvh_make_unreadable(kind, file.string(), kPlayerValues));
    const std::string before = dvh_file_snapshot(file.string());
    const std::size_t entries = EntriesIn(dir.path());
    GameRegistry reg(file);
    unsigned long value = 0;
    EXPECT_FALSE(reg.GetDword("InvertMouse", value));
    std::string why;
    EXPECT_FALSE(reg.SetDword("InvertMouse", 1, &why));
    EXPECT_EQ(why, "cannot read the registry file: " + dvh_unreadable_why(kind));
    EXPECT_FALSE(reg.SetDword("InvertMouse", 1)) << "without a place for the reason too";
    EXPECT_EQ(dvh_file_snapshot(file.string()), before);
    EXPECT_EQ(EntriesIn(dir.path()), entries) << "no temporary file stays";
  }
}

TEST(GameRegistry, SetDwordNeverReplacesAnotherOwnersPrivateFile) {
  if (const char *why = dvh_why_no_other_owner()) GTEST_SKIP() << why;
  const DvhUnreadable &kind = dvh_other_owner_kind();
  TempDir dir;
  const std::filesystem::path file = dir / "vozeva-registry.txt";
  ASSERT_TRUE(dvh_make_unreadable(kind, file.string(), kPlayerValues));
  const std::string before = dvh_file_snapshot(file.string());
  const int result = dvh_run_as_nobody([&] {
    GameRegistry reg(file);
    std::string why;
    if (reg.SetDword("InvertMouse", 1, &why)) return 1;
    return why == "cannot read the registry file: " + dvh_unreadable_why(kind) ? 0 : 2;
  });
  EXPECT_EQ(result, 0) << "1: the file was replaced, 2: another reason";
  EXPECT_EQ(dvh_file_snapshot(file.string()), before);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// A save killed between its temporary file and the rename leaves "vozeva-registry.txt.XXXXXX.tmp";
// the next read removes those a day old and keeps younger ones, which a save may still be
// writing, and every other name.
TEST(GameRegistry, ReadsSweepDayOldTemporaryFiles) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path file = dir / "vozeva-registry.txt";
  WriteFile(file, "InvertMouse=dword:00000001\n");
  const auto now = fs::file_time_type::clock::now();
  const std::chrono::minutes day = std::chrono::hours(24), minute(1);
  struct Case {
    const char *name;
    fs::file_time_type written;
    bool swept;
  };
  const Case cases[] = {
      {"vozeva-registry.txt.Ab3xZ9.tmp", now - day - minute, true},
      {"vozeva-registry.txt.Qw7rT2.tmp", now - day + minute, false},
      {"vozeva-registry.txt.Kk1.tmp", now - 2 * day, false},
      {"vozeva-registry.txt.Ab3xZ9.part", now - 2 * day, false},
      {"other.txt.Ab3xZ9.tmp", now - 2 * day, false},
  };
  for (const Case &c : cases) {
    WriteFile(dir / c.name, "partial");
    fs::last_write_time(dir / c.name, c.written);
  }
  GameRegistry reg(file);
  unsigned long value = 0;
  EXPECT_TRUE(reg.GetDword("InvertMouse", value));
  for (const Case &c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.swept) << c.name;
}

namespace {

std::string ValueLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "v%d=dword:%08X\n", i, static_cast<unsigned>(i));
    text += line;
  }
  return text;
}

}  // namespace

// One read gives every value, as the game will see them, and a file that cannot be read gives
// none with the cause.
TEST(GameRegistry, OneReadGivesTheValuesOrWhyNot) {
  TempDir dir;
  const std::filesystem::path file = dir / "vozeva-registry.txt";
  WriteFile(file, "InvertMouse=dword:00000001\nKeyMap=hex(3):0a0b\nPlayerName=sz:Edda\n");
  const GameRegistry::Values values = GameRegistry(file).Read();
  unsigned long value = 0;
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(values.GetDword("invertmouse", value));
  EXPECT_EQ(value, 1ul);
  EXPECT_TRUE(values.GetBinary("KeyMap", bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0x0a, 0x0b}));
  EXPECT_FALSE(values.GetDword("PlayerName", value));
  EXPECT_EQ(values.why(), "");
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  const GameRegistry::Values none = GameRegistry(file).Read();
  EXPECT_FALSE(none.GetDword("InvertMouse", value));
  EXPECT_FALSE(none.GetBinary("KeyMap", bytes));
  EXPECT_EQ(none.why(), "is a folder");
  EXPECT_EQ(GameRegistry(dir / "missing.txt").Read().why(), "") << "a missing file is no fault";
}

// SetDword keeps every line of the file, those the game's store cannot take as they stood; with
// no room for a new name it writes nothing and says why.
TEST(GameRegistry, SetDwordKeepsEveryLine) {
  const std::string beyond = "Motto=sz:" + std::string(DVH_REG_LINE_MAX, 'm') + "\nBroken=dword:zz\n";
  struct Case {
    const char *what;
    std::string file;
    bool written;
    std::string after;
  };
  const Case cases[] = {
      {"160 values and InvertMouse among them", ValueLines(159) + "InvertMouse=dword:00000000\n" + beyond, true,
       ValueLines(159) + "InvertMouse=dword:00000001\n" + beyond},
      {"161 values", ValueLines(159) + "InvertMouse=dword:00000000\nv159=dword:0000009F\n" + beyond, true,
       ValueLines(159) + "InvertMouse=dword:00000001\nv159=dword:0000009F\n" + beyond},
      {"160 values without InvertMouse", ValueLines(160) + beyond, false, ValueLines(160) + beyond},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path file = dir / "vozeva-registry.txt";
    WriteFile(file, c.file);
    std::string why = "unset";
    EXPECT_EQ(GameRegistry(file).SetDword("InvertMouse", 1, &why), c.written);
    EXPECT_EQ(why, c.written ? "" : "cannot write the registry file: it holds as many values as the game keeps");
    EXPECT_TRUE(ReadAll(file) == c.after) << ReadAll(file).size() << " bytes";
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file stays";
  }
}

// A read that fails part-way, after some values, is a file SetDword cannot read: it writes
// nothing and says why. The reads pass the bound, or run short of memory on a long line (in a
// child under an address-space limit); a file of exactly the bound is read and written.
TEST(GameRegistry, SetDwordNeverReplacesAFileWhoseReadFailsPartWay) {
  const std::string head = "InvertMouse=dword:00000000\nGamma=dword:00000005\nPlayerName=sz:Edda\n";
  enum Kind { Bound, PastBound, Memory, ReadError };
  const struct Case {
    const char *what;
    Kind kind;
    const char *why;  // empty: written
  } cases[] = {
      {"exactly the bound", Bound, ""},
      {"past the bound", PastBound, "is larger than 4 MiB"},
      {"short of memory", Memory, std::strerror(ENOMEM)},
      // This process's memory as a file: its first page is never mapped, so its first read fails.
      {"a read error", ReadError, std::strerror(EIO)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (c.kind == Memory) continue;  // a sanitizer's shadow memory makes an address-space limit meaningless
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    if (c.kind == Memory) continue;
#endif
#endif
    TempDir dir;
    const std::filesystem::path file = dir / "vozeva-registry.txt";
    if (c.kind == Memory) {
      WriteFile(file, head + "Long=sz:" + std::string(3 << 20, 'x') + "\nLater=dword:00000002\n");
    } else if (c.kind == ReadError) {
      ASSERT_EQ(::symlink("/proc/self/mem", file.c_str()), 0);
    } else {
      // The player's values, zeros (sparse) and a last line feed.
      const off_t size = DVH_REG_FILE_MAX + (c.kind == PastBound ? 1 : 0);
      WriteFile(file, head);
      ASSERT_EQ(::truncate(file.c_str(), size - 1), 0);
      std::ofstream(file, std::ios::binary | std::ios::app) << "\n";
    }
    const std::string before = dvh_file_snapshot(file.string());
    const auto attempt = [&] {
      GameRegistry reg(file);
      std::string why = "unset";
      const bool written = reg.SetDword("InvertMouse", 1, &why);
      if (*c.why == '\0') return written && why.empty() ? 0 : 1;
      if (written) return 2;
      return why == std::string("cannot read the registry file: ") + c.why ? 0 : 3;
    };
    int result = 0;
    if (c.kind != Memory) {
      result = attempt();
    } else {
      result = DvhRunShortOfMemory(attempt);
    }
    EXPECT_EQ(result, 0) << "1: not written, 2: written over the file, 3: another reason, 99: an exception";
    if (*c.why != '\0') {
      EXPECT_TRUE(dvh_file_snapshot(file.string()) == before) << "kept byte for byte";
    } else {
      EXPECT_EQ(std::filesystem::file_size(file), std::uintmax_t(DVH_REG_FILE_MAX));
      EXPECT_EQ(ReadAll(file).compare(0, 27, "InvertMouse=dword:00000001\n"), 0);
    }
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file stays";
  }
}
