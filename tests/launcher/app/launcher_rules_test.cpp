/*
 * Checks the launcher's small decision and text functions by calling them directly, with no window
 * opened. Most tests walk a table of inputs and expected results, and print the failing input with
 * the failure. The log test is the one that keeps state: it installs a sink that appends to a
 * shared list, logs through it, then unsets it before reading the list.
 */
#include "launcher_rules.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace {

std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

void Collect(const char *line) {
  std::lock_guard<std::mutex> lock(g_lines_mutex);
  // Makes a string of its own, so the text outlives the caller's buffer.
  g_lines.emplace_back(line);
}

// Compares the key's text, not its pointer; null when no listed cheat has it, so callers check
// before dereferencing.
const dvh_cheat_info_t *CheatByKey(const char *key) {
  for (const dvh_cheat_info_t *c : dvh::LauncherCheats()) {
    if (std::string(c->key) == key) return c;
  }
  return nullptr;
}

}  // namespace

TEST(LauncherRules, ShowRuleTable) {
  struct Case {
    bool ready, show, asked, skip, opens;
  };
  // A game that is not ready opens the launcher whatever the rest says. Once ready, skip wins even
  // over asked (third row), and without skip either show or asked is enough.
  const Case cases[] = {
      {false, false, false, true, true},  {false, false, false, false, true},
      {true, true, true, true, false},    {true, false, false, true, false},
      {true, true, false, false, true},   {true, false, true, false, true},
      {true, false, false, false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(dvh::LauncherWanted(c.ready, c.show, c.asked, c.skip), c.opens)
        << "ready " << c.ready << " show " << c.show << " asked " << c.asked << " skip " << c.skip;
  }
}

TEST(LauncherRules, LogCutsAndNeedsASink) {
  g_lines.clear();
  dvh::SetLauncherLog(nullptr);
  dvh::Log("dropped %d", 1);
  EXPECT_TRUE(g_lines.empty());
  dvh::SetLauncherLog(&Collect);
  dvh::Log("installed %s in %d s", "en-116", 12);
  std::string long_text(2000, 'z');
  dvh::Log("%s", long_text.c_str());
  // Each line of a longer text of the launcher's own is a log line of its own; blank ones are
  // left out.
  dvh::LogLines("The launcher window could not be opened.\n\nSDL video: none\n");
  // A line feed inside a formatted name stays in its line: the sink shows it escaped, and no
  // line of the name's own is made.
  dvh::Log("custom level %s: pipe", "a\n[launcher] closed");
  // Unset ahead of the assertion below, which leaves the test when it fails and would otherwise
  // keep the sink installed for later tests.
  dvh::SetLauncherLog(nullptr);
  // One line each from the two formatted calls, two from the three-line text and one from the
  // level name; "dropped 1" came before the sink and is not kept.
  ASSERT_EQ(g_lines.size(), 5u);
  EXPECT_EQ(g_lines[0], "installed en-116 in 12 s");
  // Of the 2000 characters the first 1023 remain.
  EXPECT_EQ(g_lines[1], std::string(1023, 'z'));
  EXPECT_EQ(g_lines[2], "The launcher window could not be opened.");
  EXPECT_EQ(g_lines[3], "SDL video: none");
  EXPECT_EQ(g_lines[4], "custom level a\n[launcher] closed: pipe");
}

TEST(LauncherRules, PageNames) {
  const char *names[] = {"Play",     "Custom Levels", "Display",    "Graphics", "Gameplay",
                         "Controls", "Cheats",        "Bug Report", "About"};
  // The table follows the numeric order of the page ids, 0 to 8.
  for (int i = 0; i < 9; ++i) EXPECT_STREQ(dvh::PageName(static_cast<dvh::PageId>(i)), names[i]) << i;
  // Just past either end the name is an empty string, not null, which EXPECT_STREQ tells apart.
  EXPECT_STREQ(dvh::PageName(static_cast<dvh::PageId>(9)), "");
  EXPECT_STREQ(dvh::PageName(static_cast<dvh::PageId>(-1)), "");
}

TEST(LauncherRules, CheatsKeptByTheLauncher) {
  std::vector<std::string> keys;
  for (const dvh_cheat_info_t *c : dvh::LauncherCheats()) keys.emplace_back(c->key);
  const std::vector<std::string> expected = {"cheat_movement_speed",   "cheat_jump_height",
                                             "cheat_invulnerability",  "cheat_infinite_ammo",
                                             "cheat_freeze_dinosaurs", "cheat_super_health"};
  // Compares order as well as content.
  EXPECT_EQ(keys, expected);

  const dvh_cheat_info_t *speed = CheatByKey("cheat_movement_speed");
  const dvh_cheat_info_t *invulnerable = CheatByKey("cheat_invulnerability");
  ASSERT_NE(speed, nullptr);
  ASSERT_NE(invulnerable, nullptr);
  // "4" becomes "1" just as "junk" does: a refused number falls back and is not clamped.
  const std::pair<const char *, const char *> speeds[] = {
      {"2.0", "2"}, {"4", "1"}, {"junk", "1"}, {"1", "1"}};
  for (auto [text, canonical] : speeds) EXPECT_EQ(dvh::CanonicalCheatValue(*speed, text), canonical) << text;
  // Letter case is ignored for "TRUE", and an unknown word counts as off.
  const std::pair<const char *, const char *> switches[] = {
      {"TRUE", "1"}, {"yes", "1"}, {"maybe", "0"}, {"off", "0"}};
  for (auto [text, canonical] : switches)
    EXPECT_EQ(dvh::CanonicalCheatValue(*invulnerable, text), canonical) << text;
}

TEST(LauncherRules, SmallHelpers) {
  EXPECT_FALSE(dvh::Direct3DEffectsAvailable("software"));
  // The match is case-sensitive: only the exact lowercase word turns the effects off here.
  EXPECT_TRUE(dvh::Direct3DEffectsAvailable("Software"));
  EXPECT_TRUE(dvh::Direct3DEffectsAvailable(""));
  EXPECT_TRUE(dvh::Direct3DEffectsAvailable("auto"));
  std::filesystem::path self = dvh::CurrentExecutablePath();
  // Tied to the test program's file name, so renaming that program means changing this too.
  EXPECT_EQ(self.filename(), "test_launcher_base") << self;
  // This process runs from that very path and must not count itself.
  EXPECT_FALSE(dvh::OtherProcessRunning(self));
}
