// Skip Intro over the real runtime: CVideoWnd::Play is a translated function that asks the
// emulated registry's "NoVideo" value, as the game's does.
#include "skip_intro.h"

#include "advapi32.h"
#include "fixes_fixture.h"

namespace fixes_test {
namespace {

class SkipIntro : public FixesFixture {
 protected:
  void SetUp() override {
    FixesFixture::SetUp();
    static const a_host_facts_t facts = {nullptr, [] { return 1; }};  // videos are played
    hle_advapi32_set_host_facts(&facts);
    g_no_video = registry_no_video;
  }
  void TearDown() override {
    hle_advapi32_set_host_facts(nullptr);
    skip_intro_set_ending_query(nullptr);
    skip_intro_configure(0);
    FixesFixture::TearDown();
  }
  // The registry's answer for "NoVideo", as the game's query reads it.
  static uint32_t registry_no_video() {
    const uint32_t at = 0x00300000u;
    if (!guest_writable(at, 64)) gm_alloc_pages(at, 0x1000, "registry query");
    rec::put_text(at, "NoVideo");
    vz_wr32(at + 16, 0);
    vz_wr32(at + 20, 4);
    const uint32_t rc =
        a_reg_query_value(A_GAME_KEY, a_gptr(at), a_gptr(0), a_gptr(0), a_gptr(at + 16), a_gptr(at + 20));
    return rc == 0 ? vz_rd32(at + 16) : 0;
  }
  uint32_t play(const char *name) {
    rec::put_text(base + 0xE000, name);
    return invoke(fn_address(FIXES_SLOT_VIDEO_PLAY), {base + 0xE000}, base + 0xE100);
  }
};

TEST_F(SkipIntro, TheIntrosTakeTheGamesNoVideoPath) {
  const struct {
    const char *name;
    bool skipped;
    const char *line;
  } cases[] = {
      {"C:\\DRAVENHOLT\\DATA\\VIDEO\\KELVOINTRO.SMK", true,
       "kelvointro.smk skipped (Skip Intro): the game's own no-video path, the main menu follows"},
      {"data/video/NewGame", true,
       "newgame.smk skipped (Skip Intro): the game's own no-video path, the level loads next"},
      {"D:/x\\kelvointro", true, nullptr},
      {"kelvointro2.smk", false, nullptr},
      {"newgame.smk.bak", false, nullptr},
      {"win.smk", false, nullptr},  // no custom level skips its ending
      {"", false, nullptr},
  };
  skip_intro_configure(1);
  ASSERT_EQ(skip_intro_install(), 1);
  EXPECT_EQ(state(kPlay), uint32_t(OVERRIDE_REPLACED));
  for (const auto &c : cases) {
    const uint32_t no_video = g_seen.no_video, plays = g_seen.plays;
    EXPECT_EQ(play(c.name), c.skipped ? 1u : 2u) << c.name;
    EXPECT_EQ(g_seen.plays, plays + 1) << "the game's Play always runs: " << c.name;
    EXPECT_EQ(g_seen.no_video, no_video + (c.skipped ? 1 : 0)) << c.name;
    if (c.line) {
      EXPECT_EQ(lines_with(c.line), 1) << c.line;
    }
  }
  EXPECT_EQ(registry_no_video(), 0u) << "the no-video answer is cleared again";
  EXPECT_EQ(lines_with("warning"), 0);

  g_seen.play_result = 0;  // the game's no-video path said otherwise
  play("kelvointro.smk");
  EXPECT_EQ(lines_with("warning: Play returned 0 for the skipped kelvointro.smk"), 1);
}

TEST_F(SkipIntro, OffReplacesNothingAndEveryVideoPlays) {
  skip_intro_configure(0);
  ASSERT_EQ(skip_intro_install(), 1);
  EXPECT_EQ(state(kPlay), uint32_t(OVERRIDE_UNTOUCHED));
  for (const char *name : {"kelvointro.smk", "newgame.smk", "win.smk"}) EXPECT_EQ(play(name), 2u) << name;
  EXPECT_EQ(g_seen.no_video, 0u);
  EXPECT_EQ(lines_with("skipped"), 0);
}

TEST_F(SkipIntro, TheCustomLevelsEndingSkipAndARefusedInstall) {
  skip_intro_configure(1);
  ASSERT_EQ(skip_intro_install(), 1);
  skip_intro_set_ending_query([] { return int32_t(1); });
  EXPECT_EQ(play("data\\video\\WIN.smk"), 1u);
  EXPECT_EQ(play("winner.smk"), 2u);
  EXPECT_EQ(lines_with("win.smk skipped: the custom level turns it off"), 1);
  // Through an alias entry the game's Play runs as it is.
  g_alias_entry = fn_address(FIXES_SLOT_VIDEO_PLAY) + 0x10;
  EXPECT_EQ(play("kelvointro.smk"), 2u);
  g_alias_entry = 0;

  // A second install finds the function replaced already: refused, and said.
  EXPECT_EQ(skip_intro_install(), 0);
  EXPECT_EQ(lines_with("warning: CVideoWnd::Play could not be hooked: Skip Intro is off"), 1);
}

}  // namespace
}  // namespace fixes_test
