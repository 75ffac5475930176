// The level-load hook and the HD loading screen over a loading window laid out in guest memory
// as the game keeps it: the order of a level load, its statistics and clean-up, the reading of
// the window, the HD art, the message plaque and the hold of blank presents.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dvh_custom_level.h"
#include "dvh_edition.h"
#include "dvh_l10n.h"
#include "dvh_play_session.h"
#include "dvh_temp_folder.h"
#include "frontend_hd.h"
#include "gm_memory.h"
#include "guest_records.h"
#include "loading_hd.h"
#include "lx_contract.h"
#include "lx_frontend.h"
#include "lx_guest_ui.h"
#include "lx_log.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Runs the level-load hook, the loading-window reader, the loading draw and the message plaque
// against fake game functions and checks what they do, in which order and what they log. The
// Loading fixture lays out class addresses, display, picture table, windows and a stack in guest
// memory, then calls the hooks through g_esp and g_ecx as the game would. The fakes and links
// append to g_events, so a test compares that list with the expected sequence; other checks count
// phrases in run.log. The globals steering the fakes are reset in SetUp, while g_loader_window
// must be set by a test before its load draws.
uint32_t class_of(uint32_t slot) {
  return 0x7F000000u + slot * 16;
}

// Slots of dvh_gva, which SetUp fills with class_of values. A guest record gets its kind from the
// class address in its first word, so slot 169 marks a progress bar with 0x7F000000 + 169 * 16 =
// 0x7F000A90.
enum : uint32_t { kPicture = 163, kStatic = 166, kProgress = 169, kLoader = 184, kMainWnd = 183 };

// What the fake game functions and the links saw, in order.
std::vector<std::string> g_events;
// What the fake load leaves in g_eax. The hook has to hand it on unchanged, and a negative value
// such as -3 ends the session as failed.
int32_t g_load_result = 0;
// Any value but 0 makes the gate refuse the load, and the hook then answers -1 without calling the
// game's load.
int g_gate_code = 0;
uint32_t g_loader_window = 0;
// Counts the game draws and messages that ran while an HD layer was set, which proves the layer
// goes up before the game's function is called and not after it.
int g_layer_seen = 0;
// Starts at -1, which is neither answer of the hold, so a test can tell "no draw ran" from "the
// draw ran and was not held".
int g_held_in_draw = -1;

void game_level_load() {
  // The suffix records that the loading flag is already up inside the game's load; a hook that
  // raised it late would change the event text and fail the order test.
  g_events.push_back(std::string("game load") + (loading_hd_level_loading() ? " (loading)" : ""));
  // The callee pops its own arguments here, 4 + 2 * 4 = 12 bytes. When the game's load runs, the
  // hook must not pop them a second time.
  g_esp += 12;  // return address and the two arguments
  g_eax = uint32_t(g_load_result);
}
void game_loader_draw() {
  g_layer_seen += lx_frontend_state.layer != nullptr;
  g_held_in_draw = loading_hd_present_held();
  g_events.push_back("game draw");
}
void game_screen_message() {
  g_layer_seen += lx_frontend_state.layer != nullptr;
  g_events.push_back("game message");
}
int gate(const char *host, const char *name, char *reason, size_t size) {
  g_events.push_back(std::string("gate ") + name + " host=" + (host[0] ? "yes" : "no"));
  // The reason is written on refusal alone. The log is expected to carry this text and not the one
  // from gate_message, so a written reason takes precedence over the message for the code.
  if (g_gate_code) std::snprintf(reason, size, "the save belongs to another level");
  return g_gate_code;
}
const char *gate_message(int code) {
  return code == 1 ? "This save is damaged and was not loaded" : nullptr;
}
int source(const char *) {
  // The answer 0 is what appears as source=retail in the expected session lines.
  return 0;
}
void scripts_begin(int reason, const char *level, const char *save) {
  // A null save adds nothing to the event, so "scripts begin 0 be.scn" also proves that no save
  // name was passed for a new game.
  g_events.push_back("scripts begin " + std::to_string(reason) + " " + level + (save ? " save" : ""));
}
void scripts_ready(int ok) {
  g_events.push_back("scripts ready " + std::to_string(ok));
}
void session_line(const char *channel, const char *line) {
  g_events.push_back(std::string(channel) + ": " + line);
}

// The kind of window the probe reports in front; 0 makes the probe answer that there is none. It
// counts from slot 179, so kMainWnd gives 183 - 179 = 4.
int32_t front_kind = 0;
int32_t probe(lx_guest_ui_t *record) {
  *record = {};
  record->class_kind = uint32_t(front_kind);
  record->screen = 1;
  return front_kind != 0;
}

class Loading : public ::testing::Test, public GuestRecords {
 public:
  void SetUp() override {
    // The table is shared by the whole process, so it is copied before the slots below are
    // overwritten and put back in TearDown. Without this, later tests would see addresses into
    // guest memory that is gone.
    std::memcpy(saved_gva, dvh_gva, sizeof saved_gva);
    ASSERT_EQ(open_area("loading test"), 1);
    // Covers the class slots used by the records here. A control built with slot 999 gets an
    // address that is in none of them, which makes it an unknown control.
    for (uint32_t slot = 162; slot <= 191; ++slot) dvh_gva[slot] = class_of(slot);
    // The display object behind its pointer, 640x480 as the game sets it up.
    const uint32_t display = alloc(256), holder = alloc(4);
    poke(display + 0x7c, 640), poke(display + 0x80, 480);
    poke(holder, display);
    // Two steps lead to the display: the slot holds the address of a cell, that cell holds the
    // holder's address, and the holder holds the display's. display_size follows the same chain.
    dvh_gva[340] = alloc(4);
    poke(dvh_gva[340], holder);
    // The capitals differ from the table's "be.scn" on purpose: the lookup has to ignore case to
    // arrive at li_be, while the log quotes the name as it stands here.
    dvh_gva[250] = text("BE.scn");
    dvh_gva[230] = picture_table();
    // The stack grows down, so the top is the end of the block. Calls start 16 bytes below it,
    // which leaves room for the return address and two arguments.
    stack_top = alloc(4096) + 4096;
    lx_guest_ui_set_probe(probe);
    front_kind = 0;
    lx_frontend_reset();
    lx_frontend_enable(1);
    // A 4:3 picture fits this output at 1080 / 480 = 2.25 times its size, which gives the
    // 1440x1080 expected in the log lines.
    lx_frontend_state.output_w = 1920, lx_frontend_state.output_h = 1080;
    loading_hd.game_level_load = game_level_load;
    loading_hd.game_loader_draw = game_loader_draw;
    loading_hd.game_screen_message = game_screen_message;
    saved_links = loading_links;
    loading_links = {gate, gate_message, source, scripts_begin, scripts_ready};
    g_events.clear();
    g_load_result = 0, g_gate_code = 0, g_layer_seen = 0, g_held_in_draw = -1;
    dvh_session_set_log(session_line);
    dvh_session_info_t info{};
    info.type = 1;
    dvh_session_begin(&info);
    // Cleared again because beginning the session can already log through session_line, and the
    // tests compare the list from its first entry.
    g_events.clear();
    // Each fixture has its own folder, so run.log starts fresh and the counted phrases come from
    // the current test.
    ASSERT_EQ(lx_log_open(nullptr, (std::filesystem::path(dir.path()) / "run.log").c_str()), 1);
    lx_log_quiet(1);
  }
  void TearDown() override {
    // The session ends while its log callback is still set, and the callback is dropped
    // afterwards.
    dvh_session_end();
    dvh_session_set_log(nullptr);
    loading_links = saved_links;
    loading_hd_set_art_root(nullptr);
    lx_frontend_reset();
    lx_frontend_enable(0);
    lx_log_close();
    lx_log_quiet(0);
    lx_guest_ui_set_probe(nullptr);
    gm_shutdown();
    std::memcpy(dvh_gva, saved_gva, sizeof saved_gva);
  }

  // Builds ten rows of 40 bytes, a 20-byte file name followed by a 20-byte picture path. Row 2
  // therefore has "be.scn" at t + 80 and "menu\li_be" at t + 100. Both texts must stay below 20
  // characters to leave room for the terminator.
  uint32_t picture_table() {
    static const char *rows[10][2] = {{"as.scn", "menu\\li_a1"},   {"as2.scn", "menu\\li_a2"},
                                      {"be.scn", "menu\\li_be"},   {"ij.scn", "menu\\li_ij"},
                                      {"it.scn", "menu\\li_it"},   {"jr.scn", "menu\\li_jr"},
                                      {"lab.scn", "menu\\li_lab"}, {"pv.scn", "menu\\li_pv"},
                                      {"sum.scn", "menu\\li_sum"}, {"", "menu\\li_other"}};
    const uint32_t t = alloc(400);
    for (uint32_t i = 0; i < 10; ++i) {
      std::strcpy(static_cast<char *>(gm_ptr(t + 40 * i, 20)), rows[i][0]);
      std::strcpy(static_cast<char *>(gm_ptr(t + 40 * i + 20, 20)), rows[i][1]);
    }
    return t;
  }
  void display_size(uint32_t w, uint32_t h) {
    uint32_t holder = 0, display = 0;
    std::memcpy(&holder, gm_ptr(dvh_gva[340], 4), 4);
    std::memcpy(&display, gm_ptr(holder, 4), 4);
    poke(display + 0x7c, w), poke(display + 0x80, h);
  }
  // Lays out the part shared by all controls: class at 0, flags at 8, id at 12 and the rectangle
  // at 16 to 31. Flag 4 marks a control as shown; with flags 0 the reader skips it without a
  // warning.
  uint32_t control(uint32_t slot, int32_t id, uint32_t flags, fe_rect r) {
    const uint32_t c = alloc(64);
    poke(c, class_of(slot)), poke(c + 8, flags), poke(c + 12, uint32_t(id));
    poke_rect(c + 16, r);
    return c;
  }
  // The range and value follow the rectangle directly, at 0x20, 0x24 and 0x28. The colour is a
  // 16-bit 5-6-5 value, unlike a label's.
  uint32_t bar(int32_t id, fe_rect r, int32_t lo, int32_t hi, int32_t value, uint16_t colour) {
    const uint32_t c = control(kProgress, id, 4, r);
    poke(c + 0x20, uint32_t(lo)), poke(c + 0x24, uint32_t(hi)), poke(c + 0x28, uint32_t(value));
    poke(c + 0x30, colour);
    return c;
  }
  // Offset 0x28 holds the address of the text here, where a bar keeps its value, so the class
  // decides how the field is read. The colour has blue in the high byte: 0x0000FF is read as red,
  // 0xFF0000.
  uint32_t label(int32_t id, fe_rect r, const char *s, uint32_t bgr = 0x00FFFFFF) {
    const uint32_t c = control(kStatic, id, 4, r);
    poke(c + 0x28, text(s)), poke(c + 0x30, bgr);
    return c;
  }
  // A loading window over a 640x480 picture with its controls.
  uint32_t loader(const std::vector<uint32_t> &controls) {
    std::vector<uint16_t> pixels(size_t(640) * 480);
    // Red rises by one every 16 rows and green every 11 columns. The largest values are 479 / 16 =
    // 29 and 639 / 11 = 58, so neither spills out of its 5 or 6 bits.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = uint16_t(((i / 640) / 16) << 11 | ((i % 640) / 11) << 5 | 9);
    const uint32_t object = picture(640, 480, pixels);
    // The 4 extra bytes keep the list allocation from being empty when a window has no controls.
    const uint32_t w = alloc(64), list = alloc(uint32_t(controls.size() * 4) + 4);
    poke(w, class_of(kLoader));
    for (size_t i = 0; i < controls.size(); ++i) poke(list + 4 * uint32_t(i), controls[i]);
    // The list is given by its first address and the address past its end, so equal values mean no
    // controls.
    poke(w + 0x20, list), poke(w + 0x24, list + 4 * uint32_t(controls.size()));
    poke(w + 0x2c, object);
    return w;
  }
  // Calls the replaced level load as the game would: return marker and two arguments pushed.
  int32_t level_load(const char *file, const char *level) {
    g_esp = stack_top - 16;
    poke(g_esp, LX_RETURN_MARKER);
    poke(g_esp + 4, file ? text(file) : 0);
    poke(g_esp + 8, level ? text(level) : 0);
    // The check after the call holds for refused loads too. There the fake load never runs, so the
    // hook itself has to pop the 12 bytes.
    const uint32_t before = g_esp;
    loading_hd_level_load();
    EXPECT_EQ(g_esp, before + 12) << "the return address and both arguments are popped";
    return int32_t(g_eax);
  }
  void draw(uint32_t window) {
    // The window travels in g_ecx, as the object of a member call does, and not on the stack.
    g_ecx = window;
    loading_hd_loader_draw();
  }
  void message(uint32_t id) {
    g_esp = stack_top - 16;
    // The id is the first argument, just above the slot of the return address.
    poke(g_esp + 4, id);
    loading_hd_screen_message();
  }
  // Reads the whole log from the start on every call, so counts add up over the steps of one test.
  std::string log_text() const {
    std::ifstream in(std::filesystem::path(dir.path()) / "run.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string events() {
    std::string all;
    for (const std::string &e : g_events) all += e + "\n";
    return all;
  }

  TempFolder dir{"dvh-loading"};
  uint32_t saved_gva[DVH_GVA_SLOTS];
  loading_hd_links saved_links;
  uint32_t stack_top = 0;
};

TEST_F(Loading, ALevelLoadRunsGateSessionScriptsGameLoadAndTheEndInOrder) {
  // The first load of the session gives reason=new_game; the second one below gives
  // reason=transition.
  ASSERT_EQ(level_load("data\\be.scn", "be.scn"), 0);
  const std::vector<std::string> want = {
      "gate data\\be.scn host=no",
      "level: begin reason=new_game scene=be.scn source=retail session=campaign",
      "scripts begin 0 be.scn",
      "game load (loading)",
      "level: ready scene=be.scn source=retail world_generation=1",
      "scripts ready 1",
  };
  EXPECT_EQ(g_events, want) << events();
  EXPECT_EQ(loading_hd_level_loading(), 0);

  // A failed load still ends the session (as failed) and tells the scripts.
  g_events.clear();
  g_load_result = -3;
  // With no level name the scene is taken from the last part of the file path, "jr.scn".
  EXPECT_EQ(level_load("data\\jr.scn", nullptr), -3);
  EXPECT_EQ(g_events.back(), "scripts ready 0") << events();
  EXPECT_EQ(g_events[g_events.size() - 2],
            "level: failed scene=jr.scn source=retail reason=the game's load returned -3");
  EXPECT_EQ(g_events[1], "level: begin reason=transition scene=jr.scn source=retail session=campaign")
      << events();
}

TEST_F(Loading, ARefusedLoadAnswersMinusOneWithNoSessionScriptsOrGameLoad) {
  // The code stays at 1 for the whole test, so a load that answers 0 below proves that the gate
  // was not asked at all.
  g_gate_code = 1;
  ASSERT_EQ(level_load("SAVEGAME.001", "be.scn"), 0);
  EXPECT_EQ(g_events.front(), "level: begin reason=load_save scene=be.scn source=retail session=campaign")
      << "a save with no host file skips the gate: " << events();
  g_events.clear();
  ASSERT_EQ(level_load("data\\be.scn", "be.scn"), -1);
  EXPECT_EQ(g_events, std::vector<std::string>{"gate data\\be.scn host=no"}) << events();
  const std::string log = log_text();
  EXPECT_EQ(count(log, "BLOCKED_PRECHECK: data\\be.scn was not loaded: the save belongs to another level"),
            1u)
      << log;
  // Unreadable arguments are empty names: the gate lets them pass.
  g_events.clear();
  // The frame is built by hand because level_load pushes a valid text or 0, while this case needs
  // the bare address 0x10.
  g_esp = stack_top - 16;
  poke(g_esp + 4, 0x10), poke(g_esp + 8, 0);
  loading_hd_level_load();
  EXPECT_EQ(int32_t(g_eax), 0);
  EXPECT_EQ(g_events.front(), "level: begin reason=transition scene= source=retail session=campaign")
      << events();
}

TEST_F(Loading, ASaveLoadedFromTheMainScreenTakesTheSaveReason) {
  front_kind = kMainWnd - 179;  // class kind 4: the main menu
  ASSERT_EQ(level_load("SAVEGAME.002", nullptr), 0);
  EXPECT_EQ(g_events[0], "level: begin reason=load_save scene=SAVEGAME.002 source=retail session=campaign")
      << events();
}

TEST_F(Loading, StatisticsStopAfterTheTwentyFourthLoadAndLoadsWithoutTheScreenLogNone) {
  // Two loads past the limit of 24 show that the limit is announced once and not again for each
  // further load.
  for (int i = 0; i < 26; ++i) level_load("data\\be.scn", "be.scn");
  const std::string log = log_text();
  EXPECT_EQ(count(log, "loading log limit reached"), 1u);
  EXPECT_EQ(count(log, "HD loading screen updates"), 0u) << "the HD loading screen never appeared";
  EXPECT_EQ(loading_hd.loads_logged, 24u);
}

TEST_F(Loading, TheLoadingWindowIsReadWithBarsLabelsAndLines) {
  display_size(1024, 768);
  const uint32_t w = loader({
      control(kPicture, 1, 4, {0, 0, 640, 480}),
      bar(5, {100, 400, 540, 410}, 0, 200, 50, uint16_t(31 << 11)),
      label(1, {100, 360, 540, 375}, "far above"),  // 25 above the lower bar: nearer text wins
      label(2, {100, 380, 540, 390}, "Loading world"),
      bar(6, {100, 440, 540, 450}, 10, 10, 10, uint16_t(63 << 5)),  // maximum = minimum
      label(906, {0, 0, 50, 10}, "creatures by id"),
      label(3, {0, 100, 50, 110}, "Line one", 0x0000FF),
      label(4, {0, 120, 50, 130}, "Line two"),
      label(7, {0, 140, 50, 150}, "Line three"),
      control(kStatic, 8, 0, {0, 0, 1, 1}),  // hidden: left out silently
      control(999, 9, 4, {0, 0, 1, 1}),
  });
  ld_scene s;
  char slot[32];
  ASSERT_EQ(loading_hd_read(w, 1024, 768, &s, slot, sizeof slot), 1) << log_text();
  EXPECT_STREQ(slot, "li_be");
  // Label 906 belongs to bar 6 by its id, 900 + 6, although its rectangle is far from the bar. Bar
  // 5 has no such label and takes the text just above it. Its fraction is 50 / 200 = 0.25.
  ASSERT_EQ(s.bar_count, 2);
  EXPECT_FLOAT_EQ(s.bars[0].fraction, 0.25f);
  EXPECT_STREQ(s.bars[0].label, "Loading world");
  EXPECT_EQ(s.bars[0].colour, 0xFF0000u);
  // Minimum and maximum are both 10, so the fraction must be set to 0 without dividing by the
  // empty range.
  EXPECT_FLOAT_EQ(s.bars[1].fraction, 0.f);
  EXPECT_STREQ(s.bars[1].label, "creatures by id");
  EXPECT_EQ(s.bars[1].colour, 0x00FF00u);
  ASSERT_EQ(s.line_count, 2);
  EXPECT_STREQ(s.lines[0], "Line one") << "sorted by top; the text 25 above a bar lost to the one 10 above";
  EXPECT_EQ(s.line_colours[0], 0xFF0000u);
  EXPECT_STREQ(s.lines[1], "Line two");
  const std::string log = log_text();
  // The unknown control has class slot 999; the hidden one must not add to this count. "Line
  // three" has the third-highest top, 140, and causes the other warning.
  EXPECT_EQ(count(log, "warning: left out of the HD loading screen: a control it does not know"), 1u) << log;
  EXPECT_EQ(count(log, "warning: left out of the HD loading screen: a line of text past the second free one"),
            1u);
  // Reasons of a read that cannot be made.
  EXPECT_EQ(loading_hd_read(w, 640, 480, &s, slot, sizeof slot), 0);
  // Changes the class of the same window, so this read fails for its kind and no longer for the
  // screen size. Each cause logs its own line.
  poke(w, class_of(kMainWnd));
  EXPECT_EQ(loading_hd_read(w, 1024, 768, &s, slot, sizeof slot), 0);
  EXPECT_EQ(count(log_text(),
                  "the game's own loading screen is shown: the screen is no larger than the game's 640x480"),
            1u);
  EXPECT_EQ(count(log_text(),
                  "the game's own loading screen is shown: the window in front is not the loading window"),
            1u);
}

TEST_F(Loading, FiveBarsKeepTheTopFourWithOneWarning) {
  std::vector<uint32_t> bars;
  // The bars are added from the bottom up, so the result depends on sorting by top. Bar i is
  // filled to i / 4; the lowest one, i = 4, is dropped and the last one kept shows 0.75.
  for (int i = 4; i >= 0; --i) bars.push_back(bar(i, {100, 100 + 50 * i, 500, 110 + 50 * i}, 0, 4, i, 0));
  const uint32_t w = loader(bars);
  ld_scene s;
  ASSERT_EQ(loading_hd_read(w, 1024, 768, &s, nullptr, 0), 1);
  ASSERT_EQ(s.bar_count, 4);
  EXPECT_FLOAT_EQ(s.bars[0].fraction, 0.f);
  EXPECT_FLOAT_EQ(s.bars[3].fraction, 0.75f);
  // Reading again must not repeat the warning, as the window is read on each draw of a load.
  ASSERT_EQ(loading_hd_read(w, 1024, 768, &s, nullptr, 0), 1);
  EXPECT_EQ(count(log_text(), "a progress bar past the fourth"), 1u);
}

TEST(LoadingSlots, RowsAndSlotNames) {
  const char *rows[] = {"as.scn", nullptr, "be.scn", "", "sum.scn"};
  EXPECT_EQ(ld_select("BE.SCN", rows, 5), 2);
  // A name that matches no row falls back to the last row, here index 4. With no rows at all the
  // answer is -1.
  EXPECT_EQ(ld_select("bé.scn", rows, 5), 4);
  EXPECT_EQ(ld_select("", rows, 5), 3);
  EXPECT_EQ(ld_select(nullptr, rows, 5), 3);
  EXPECT_EQ(ld_select("xx.scn", rows, 5), 4);
  EXPECT_EQ(ld_select("as.scn", rows, 0), -1);
  // The slot is the part after the last slash of either kind, and '-' or '.' in it refuses the
  // name. A size of 32 holds 31 characters and the terminator: the 32-letter name fails, the
  // 31-letter one fits.
  const struct {
    const char *path;
    int32_t size;
    int ok;
    const char *slot;
  } cases[] = {{"menu\\li_a1", 32, 1, "li_a1"},
               {"menu/li_other", 32, 1, "li_other"},
               {"menu\\li-a1", 32, 0, ""},
               {"menu\\li_a1.tga", 32, 0, ""},
               {"menu\\", 32, 0, ""},
               {"abcdefghijklmnopqrstuvwxyz012345", 32, 0, ""},
               {"abcdefghijklmnopqrstuvwxyz01234", 32, 1, "abcdefghijklmnopqrstuvwxyz01234"}};
  for (const auto &c : cases) {
    // The old content shows that a refused name empties the buffer. With a null path or size 0,
    // checked below, the buffer is left alone.
    char out[64] = "untouched";
    EXPECT_EQ(ld_slot_name(c.path, out, c.size), c.ok) << c.path;
    EXPECT_STREQ(out, c.slot) << c.path;
  }
  char out[8] = "keep";
  EXPECT_EQ(ld_slot_name(nullptr, out, 8), 0);
  EXPECT_EQ(ld_slot_name("li_a1", out, 0), 0);
  EXPECT_STREQ(out, "keep");
}

TEST_F(Loading, TheLoadingWindowIsShownInHdDuringALoadAndFreedAfterIt) {
  display_size(640, 480);
  g_loader_window = loader({bar(5, {100, 400, 540, 410}, 0, 100, 30, uint16_t(31 << 11 | 20 << 5)),
                            label(905, {100, 380, 540, 395}, "Loading the island")});
  // The game's own load draws its window three times with growing progress.
  static Loading *self;
  // A lambda used as a plain function pointer cannot capture, so the fixture is reached through a
  // static. It is assigned on each run, since an initialiser would keep the first fixture.
  self = this;
  loading_hd.game_level_load = [] {
    for (int step = 0; step < 3; ++step) {
      const uint32_t bar_control = [] {
        uint32_t list = 0, first = 0;
        std::memcpy(&list, gm_ptr(g_loader_window + 0x20, 4), 4);
        std::memcpy(&first, gm_ptr(list, 4), 4);
        return first;
      }();
      // The bar is the first control of the list, and its value goes 30, 60, 90 out of 100. The
      // last one is the 90% in the closing log line.
      poke(bar_control + 0x28, uint32_t(30 + 30 * step));
      self->draw(g_loader_window);
    }
    g_esp += 12;
    g_eax = 0;
  };
  ASSERT_EQ(level_load("data\\be.scn", "be.scn"), 0);
  EXPECT_EQ(g_layer_seen, 3) << "the layer is up while the game's draw runs: " << log_text();
  EXPECT_EQ(g_held_in_draw, 0) << "a present of the game's own draw always goes through";
  EXPECT_EQ(lx_frontend_state.layer, nullptr);
  EXPECT_EQ(loading_hd.layer, nullptr) << "the load's end frees the layer";
  const std::string log = log_text();
  EXPECT_EQ(count(log, "level \"BE.scn\": HD loading screen at 1440x1080 using li_be_0.tga (painted in "), 1u)
      << log;
  EXPECT_EQ(count(log,
                  "level \"BE.scn\" loaded: 3 HD loading screen updates (Loading the island 90%); 0 blank "
                  "presents held so far"),
            1u)
      << log;
  // After the load the hold lets at most four blank presents through.
  int held = 0;
  // Of the six calls the first four answer 1 and use up the hold; the other two answer 0. The log
  // line is written once for all four.
  for (int i = 0; i < 6; ++i) held += loading_hd_present_held();
  EXPECT_EQ(held, 4);
  EXPECT_EQ(count(log_text(), "a blank present around a level load was held: the loading picture stays up"),
            1u);
  lx_frontend_ui_frame();
  EXPECT_EQ(loading_hd_present_held(), 0) << "the UI step released the hold";
}

TEST_F(Loading, HdArtBesideTheProgramReplacesTheGamePictureForRetailLevels) {
  const std::filesystem::path root = std::filesystem::path(dir.path()) / "program";
  std::filesystem::create_directories(root / "assets" / "frontend" / "loading_hd");
  std::vector<uint8_t> rgb(size_t(400) * 300 * 3);
  // A row is 400 * 3 = 1200 bytes, so green equals the row number and wraps to 0 at row 256.
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = uint8_t(i / 1200), rgb[i + 2] = 40;
  ASSERT_NE(
      stbi_write_jpg((root / "assets/frontend/loading_hd/li_be.jpg").c_str(), 400, 300, 3, rgb.data(), 90),
      0);
  // A broken PNG of the same slot lies beside the good JPEG: the load has to warn about the first
  // and still use the second.
  std::ofstream(root / "assets/frontend/loading_hd/li_be.png") << "not a picture";
  // The closing slash is needed because the asset path is appended to this text directly, as the
  // expected warning shows.
  const std::string folder = root.string() + "/";
  loading_hd_set_art_root(folder.c_str());
  g_loader_window = loader({});
  loading_hd.game_level_load = [] {
    g_ecx = g_loader_window;
    loading_hd_loader_draw();
    g_esp += 12;
    g_eax = 0;
  };
  ASSERT_EQ(level_load("data\\be.scn", "be.scn"), 0);
  const std::string log = log_text();
  EXPECT_EQ(
      count(log, "warning: HD art " + folder +
                     "assets/frontend/loading_hd/li_be.png could not be read: the game's picture is shown"),
      1u)
      << log;
  EXPECT_EQ(
      count(log, "level \"BE.scn\": HD loading screen at 1440x1080 using li_be.jpg (400x300, painted in "),
      1u)
      << log;
  EXPECT_EQ(count(log, "(no bars)"), 1u) << log;
}

TEST_F(Loading, MessageThirtySevenIsAPlaqueOnlyOnALargerScreenWithAText) {
  message(37);  // no text for it anywhere
  EXPECT_EQ(g_events, std::vector<std::string>{"game message"});
  EXPECT_EQ(g_layer_seen, 0);
  dvh_l10n_set_lookup([](uint32_t id) -> const char * { return id == 37 ? "Game saved" : nullptr; });
  // Message 36 has no text in this lookup, so it stays with the game's own drawing even though the
  // screen is large enough.
  message(36);
  EXPECT_EQ(g_layer_seen, 0);
  message(37);
  EXPECT_EQ(g_layer_seen, 1) << log_text();
  EXPECT_EQ(lx_frontend_state.layer, nullptr) << "withdrawn after the game's message";
  EXPECT_EQ(count(log_text(), "\"Game saved\" shown on a plaque at 1440x1080 (painted in "), 1u)
      << log_text();
  // A 640x480 screen shows the game's own.
  lx_frontend_state.output_w = 640, lx_frontend_state.output_h = 480;
  message(37);
  EXPECT_EQ(g_layer_seen, 1);
  // TearDown does not reset the lookup, so it has to be removed here or later tests would still
  // find a text for message 37.
  dvh_l10n_set_lookup(nullptr);
}

}  // namespace
