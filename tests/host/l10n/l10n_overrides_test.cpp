// The caption and TEXT-action overrides installed over the stand-in edition's overridable
// functions, called with synthetic sample records and action objects in guest memory; the
// Russian fixture tables translate the stand-in pack's "Hello there" and one tutorial text.
#include "l10n_overrides.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "../gamepad/log_capture.h"
#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "dvh_temp_folder.h"
#include "gm_memory.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "lx_contract.h"
#include "lx_l10n.h"
#include "lx_spine.h"

namespace {

const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in code page 1251
const std::string kGood =
    "\xD5\xEE\xF0\xEE\xF8\xEE. \xC2\xEE\xE7\xFC\xEC\xE8\xF2\xE5 "
    "\xE4\xF0\xF3\xE3\xE8\xE5 \xE2\xE5\xF9\xE8.";  // the tutorial text's

class Overrides : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gm_init(nullptr, 0), 1);
    g_mem_base = gm_base();
    page = gm_alloc_pages(0, 0x10000, "test");
    ASSERT_NE(page, 0u);
    std::filesystem::copy_file(DVH_STANDIN_DIR "/Stream.kva", folder.path() + "/Stream.kva");
    lx_lift_register_overrides(0);
    registry = static_cast<override_registry_t *>(lx_lift_get(0)->override_registry);
    char message[256];
    ASSERT_EQ(dvh_profile_activate(dvh_game_version_by_id("en-116"), message, sizeof message), 1) << message;
    ASSERT_EQ(guest_overrides_enable(), 1);
  }
  void TearDown() override {
    lx_overrides_reset();
    lx_overrides_set_registry(nullptr);
    dvh_profile_reset();
    lx_host_reset();
    l10n_init("cache", "C:", "", "en", nullptr);  // no language left loaded for the next test
    if (gm_ready()) gm_shutdown();
  }
  void start(const char *language) {
    l10n_init("cache", "C:", folder.path().c_str(), language, dvh_game_version_by_id("en-116"));
    l10n_install();
  }
  // The overridable function's native entry: a jump through its registry slot.
  void enter(uint32_t slot) { (*override_registry_find(registry, dvh_gva[slot])->slot)(); }

  // A caption call on a sample record whose block holds one line; eax: the block the game
  // function was handed.
  uint32_t show_caption(const char *line, uint32_t head = 0, uint32_t count = 1) {
    const uint32_t object = page + 0x100, sample = page + 0x200, block = page + 0x300;
    vz_wr32(object + 32, sample);
    vz_wr32(sample, head);
    vz_wr32(sample + 4, block);
    const uint32_t size = uint32_t(12 + std::strlen(line) + 1);
    vz_wr32(block, size);
    vz_wr32(block + 4, count);
    vz_wr32(block + 8, 1);
    std::memcpy(vz_host(block + 12), line, std::strlen(line) + 1);
    g_esp = page + 0x8000;
    vz_wr32(g_esp, LX_RETURN_MARKER);
    vz_wr32(g_esp + 4, object);
    enter(L10N_SLOT_CAPTION);
    EXPECT_EQ(g_esp, page + 0x8008) << "the game function popped its argument";
    EXPECT_EQ(vz_rd32(sample + 4), block) << "the sample record has its own block back";
    return g_eax;
  }
  // A TEXT action on an object whose text is the given one; eax: the text the action was handed.
  uint32_t text_action(const char *text, uint32_t reserved = 0) {
    const uint32_t object = page + 0x1000, at = page + 0x1100;
    std::memcpy(vz_host(at), text, std::strlen(text) + 1);
    vz_wr32(object + 20, at);
    vz_wr32(object + 24, reserved);
    g_ecx = object;
    g_esp = page + 0x8000;
    vz_wr32(g_esp, LX_RETURN_MARKER);
    enter(L10N_SLOT_TEXT_ACTION);
    EXPECT_EQ(vz_rd32(object + 20), at) << "the action has its own text back";
    return g_eax;
  }
  std::string guest_text(uint32_t address) {
    char text[256];
    return guest_read_string(address, text, sizeof text) ? text : "(unreadable)";
  }

  TempFolder folder;
  uint32_t page = 0;
  override_registry_t *registry = nullptr;
};

TEST_F(Overrides, CaptionBlockSwappedForTheCallAndPutBack) {
  LogCapture log;
  start("ru");
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_CAPTION]), uint32_t(OVERRIDE_REPLACED));
  const uint32_t english = page + 0x300;
  const uint32_t shown = show_caption("Hello there");
  EXPECT_NE(shown, english);
  EXPECT_EQ(guest_text(shown + 12), kPrivet);
  EXPECT_EQ(show_caption("Hello there"), shown) << "the same guest copy each time";
  EXPECT_EQ(log.count("subtitle shown translated (ru)"), 2) << log.text();

  struct Case {
    const char *what, *line;
    uint32_t head, count;
    const char *logged;  // null: the call passes through without a line
  } cases[] = {
      {"an unknown block", "Goodbye", 0, 1, "subtitle without a translation: English shown"},
      {"a sample record in use", "Hello there", 1, 1, nullptr},
      {"no line", "Hello there", 0, 0, "a sample's caption block is not readable"},
      {"33 lines", "Hello there", 0, 33, "a sample's caption block is not readable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int before = c.logged ? log.count(c.logged) : 0, lines_before = log.count("\n");
    EXPECT_EQ(show_caption(c.line, c.head, c.count), english);
    if (c.logged)
      EXPECT_EQ(log.count(c.logged), before + 1) << log.text();
    else
      EXPECT_EQ(log.count("\n"), lines_before) << log.text();
  }
  // A line whose end is not within 1024 bytes.
  const std::string long_line(1100, 'x');
  EXPECT_EQ(show_caption(long_line.c_str()), english);
  EXPECT_EQ(log.count("a sample's caption block is not readable"), 3);
  // Through an alias entry the game's function runs as it is.
  g_alias_entry = 0x401234;
  EXPECT_EQ(show_caption("Hello there"), english);
  g_alias_entry = 0;
  // Each of these lines is written at most 6 times a session.
  for (int i = 0; i < 8; ++i) {
    show_caption("Goodbye");
    show_caption("Hello there");
    show_caption("Hello there", 0, 0);
  }
  EXPECT_EQ(log.count("subtitle without a translation: English shown"), 6);
  EXPECT_EQ(log.count("subtitle shown translated (ru)"), 6);
  EXPECT_EQ(log.count("a sample's caption block is not readable"), 6);
}

TEST_F(Overrides, TutorialTextFoundUnderItsKeyAndOthersLeftEnglish) {
  LogCapture log;
  start("ru");
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_TEXT_ACTION]), uint32_t(OVERRIDE_REPLACED));
  const uint32_t english = page + 0x1100;
  const uint32_t shown = text_action("Good.  Try picking up some other items.");
  EXPECT_NE(shown, english);
  EXPECT_EQ(guest_text(shown), kGood);
  EXPECT_EQ(log.count("tutorial text translated (ru): \"Good.  Try picking up some other items.\""), 1)
      << log.text();
  // A tutorial text the interface table does not translate, and a text that is not one.
  EXPECT_EQ(text_action("Welcome to Dravenholt."), english);
  EXPECT_EQ(text_action("The bridge is out."), english);
  EXPECT_EQ(log.count("level text without a translation, English shown: \"The bridge is out.\""), 1);
  EXPECT_EQ(text_action("Good.  Try picking up some other items.", 1), english) << "+24 set: left alone";
  g_alias_entry = 0x401234;
  EXPECT_EQ(text_action("Good.  Try picking up some other items."), english);
  g_alias_entry = 0;
  for (int i = 0; i < 8; ++i) {
    text_action("Good. Try picking up some other items.");
    text_action("The bridge is out.");
  }
  EXPECT_EQ(log.count("tutorial text translated (ru): "), 6);
  EXPECT_EQ(log.count("level text without a translation, English shown: "), 6);
}

TEST_F(Overrides, InstalledOnlyForWhatTheLanguageLoadedAndRefusalsLogged) {
  start("en");
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_CAPTION]), uint32_t(OVERRIDE_UNTOUCHED));
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_TEXT_ACTION]), uint32_t(OVERRIDE_UNTOUCHED));
  // French has game text and interface text but no subtitles: only the TEXT action.
  start("fr");
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_CAPTION]), uint32_t(OVERRIDE_UNTOUCHED));
  EXPECT_EQ(lx_overrides_state(dvh_gva[L10N_SLOT_TEXT_ACTION]), uint32_t(OVERRIDE_REPLACED));
  // A second install in the same session is refused by the registry and said so.
  LogCapture log;
  start("ru");
  EXPECT_EQ(log.count("the caption override is missing: subtitles stay English"), 0) << log.text();
  EXPECT_EQ(log.count("the TEXT action override is missing: level texts stay English"), 1) << log.text();
  lx_override_counts_t counts;
  lx_overrides_counts(&counts);
  EXPECT_EQ(counts.required_refusals, 0u) << "both overrides are optional";
}

}  // namespace
