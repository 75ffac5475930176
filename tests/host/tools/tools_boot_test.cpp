// The in-game tools over the stand-in's tools scenario: a level in play booted on the virtual
// window backend, driven by scripted keys, characters, pad buttons and clicks between frames.
#include "tools_boot.h"

namespace {

// The scenario itself: its level is there through the address table, its loop runs the game's
// frame, and its window procedure sees the keys no host feature takes.
TEST(ToolsScenario, ALevelInPlayWhoseWindowProcedureSeesTheKeys) {
  ToolsBoot boot;
  float health = 0, max_health = 0;
  boot.key(3, 'A', 'a');
  boot.at(5, [&] {
    const standin_tools::Objects &o = standin_tools::objects();
    health = ToolsBoot::f32(o.player + 80);
    max_health = ToolsBoot::f32(o.player + 84);
  });
  ASSERT_EQ(boot.run(8), LX_BOOT_FRAME_PRESENTED) << boot.result.message << "\n" << boot.log.text();
  EXPECT_EQ(health, standin_tools::kHealth);
  EXPECT_EQ(max_health, standin_tools::kMaxHealth);
  EXPECT_GE(standin_tools::perception().calls, 6) << "one perception call a frame";
  const auto messages = ToolsBoot::messages();
  ASSERT_EQ(messages.size(), 3u) << boot.log.text();
  EXPECT_EQ(messages[0].message, 0x100u);
  EXPECT_EQ(messages[0].wparam, uint32_t('A'));
  EXPECT_EQ(messages[1].message, 0x102u);
  EXPECT_EQ(messages[1].wparam, uint32_t('a'));
  EXPECT_EQ(messages[2].message, 0x101u);
}

}  // namespace
