#include "game_registry.h"

#include <gtest/gtest.h>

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
      {"InvertMouse=hex(3):01\nInvertMouse=dword:1\n", false, 0},
      {"InvertMouse=dword:\n", true, 0},
      {"InvertMouse=dword:123456789\n", true, 0x123456789ul},
      {"InvertMouse=dword:12zz\n", true, 0x12},
      {"InvertMouse=dword: 1\n", true, 1},
      {"InvertMouse=sz:1\n", false, 0},
      {"Other=dword:5\nInvertMouse=dword:2\nInvertMouse=dword:3", true, 2},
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
      {"KeyMap=hex(3):0a0g\n", false, {0x0A}},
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
  EXPECT_EQ(ReadAll(file),
            "Gamma=dword:00000010\nInvertMouse=dword:00000001\nKeyMap=hex(3):0102\n"
            "InvertMouse=dword:00000001\n");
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
