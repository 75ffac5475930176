// The HD menus over menu records laid out in guest memory as the game's interface library keeps
// them: the frame cycle, the reader's classes and give-ups, the edits written back at window
// centring, the save hooks and the host services.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dvh_edition.h"
#include "dvh_temp_folder.h"
#include "dvh_tr.h"
#include "dvh_vpath.h"
#include "fake_pads.h"
#include "frontend_hd.h"
#include "gm_memory.h"
#include "guest_records.h"
#include "hle_binding.h"
#include "lx_contract.h"
#include "lx_features.h"
#include "lx_frontend.h"
#include "lx_guest_ui.h"
#include "lx_log.h"
#include "standin_menu_art.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

// Method tables of the game's classes by address-table slot: numbers no object lies at.
uint32_t class_of(uint32_t slot) {
  // Slots lie 16 apart, so two slots can never share a value: slot 162 gives 0x7F000A20 and slot
  // 163 gives 0x7F000A30.
  return 0x7F000000u + slot * 16;
}

// Indices into dvh_gva, not class values. A record's class is its first word, which control() and
// window() set to class_of(slot), the same value SetUp writes into the table. A new entry must
// stay within 162 to 191, the range SetUp fills, or its records will match nothing.
enum : uint32_t {
  kButton = 162,
  kPicture = 163,
  kList = 164,
  kCheck = 165,
  kStatic = 166,
  kSlider = 167,
  kEdit = 168,
  kProgress = 169,
  kHidden = 170,
  kGameView = 173,
  kControlsWnd = 176,
  kLoadWnd = 177,
  kSaveWnd = 179,
  kMainWnd = 183,
  kDirectLoadWnd = 185,
  kOptionsWnd = 187,
  kAudioWnd = 189,
};

// Lets the library look at a record through the test's address table and the guest memory reader.
// SetUp installs it and TearDown takes it out again, so it is in force just while guest memory is
// open.
int32_t model_probe(lx_guest_ui_t *record) {
  return guest_ui_model_probe(dvh_gva, guest_ui_read32, nullptr, record);
}

// Fixture that builds the object graph the reader walks: address table, root, manager, window
// array, windows, controls. The helpers are public because save_list_window, a free function,
// builds its records through them.
class Menus : public ::testing::Test, public GuestRecords {
 public:
  void SetUp() override {
    // The address table is shared by the whole test program. It is copied before the first write,
    // so that TearDown, which googletest runs even after a failed assertion here, has the old
    // contents to put back.
    std::memcpy(saved_gva, dvh_gva, sizeof saved_gva);
    ASSERT_EQ(open_area("menus test"), 1);
    // Fills the slots between the named ones too, so no class slot in the range keeps a value from
    // outside the test.
    for (uint32_t slot = 162; slot <= 191; ++slot) dvh_gva[slot] = class_of(slot);
    root = alloc(16);
    // Slot 247 is reached in two steps: the slot holds the address of a word, and that word holds
    // the root. The manager is then found at root + 8.
    dvh_gva[247] = alloc(4);
    poke(dvh_gva[247], root);
    manager = alloc(128);
    poke(root + 8, manager);
    // Slot 249 holds the frozen game picture. Zero means there is none; MenusSaves puts one in
    // after this SetUp has run.
    dvh_gva[249] = 0;
    lx_guest_ui_set_probe(model_probe);
    lx_frontend_reset();
    ASSERT_EQ(lx_log_open(nullptr, (std::filesystem::path(dir.path()) / "run.log").c_str()), 1);
    lx_log_quiet(1);
  }
  // Undoes SetUp: the frontend is reset while the log and guest memory are still open, then those
  // are closed, and the address table is restored last.
  void TearDown() override {
    lx_frontend_reset();
    lx_log_close();
    lx_log_quiet(0);
    lx_guest_ui_set_probe(nullptr);
    gm_shutdown();
    std::memcpy(dvh_gva, saved_gva, sizeof saved_gva);
  }

  uint32_t plain_picture(int32_t w, int32_t h, uint16_t colour) {
    return picture(w, h, std::vector<uint16_t>(size_t(w) * size_t(h), colour));
  }
  // A control: class, id, flags (4 shown, 2 enabled), rectangle, and words at byte offsets.
  uint32_t control(uint32_t slot, int32_t id, uint32_t flags, fe_rect r,
                   std::initializer_list<std::pair<uint32_t, uint32_t>> words = {}) {
    const uint32_t c = alloc(160);
    poke(c, class_of(slot)), poke(c + 8, flags), poke(c + 12, uint32_t(id));
    poke_rect(c + 16, r);
    // The extra words are written last, so a caller can also override the class, flags, id or
    // rectangle set above.
    for (const auto &w : words) poke(c + w.first, w.second);
    return c;
  }
  uint32_t window(uint32_t slot, fe_rect r, const std::vector<uint32_t> &controls,
                  std::initializer_list<std::pair<uint32_t, uint32_t>> words = {}) {
    // The control list is a begin and end address pair. The 4 spare bytes keep the block from
    // being empty when there are no controls, in which case begin equals end.
    const uint32_t w = alloc(96), vector = alloc(uint32_t(controls.size() * 4) + 4);
    poke(w, class_of(slot));
    poke_rect(w + 16, r);
    for (size_t i = 0; i < controls.size(); ++i) poke(vector + 4 * uint32_t(i), controls[i]);
    poke(w + 32, vector), poke(w + 36, vector + 4 * uint32_t(controls.size()));
    for (const auto &word : words) poke(w + word.first, word.second);
    return w;
  }
  // Replaces the manager's window list with a new begin and end pair at +56 and +60. An earlier
  // array is simply no longer referred to, so a test may call this again to change screens, and
  // windows built before can be put in again.
  void stack(const std::vector<uint32_t> &windows) {
    const uint32_t array = alloc(uint32_t(windows.size() * 4) + 4);
    for (size_t i = 0; i < windows.size(); ++i) poke(array + 4 * uint32_t(i), windows[i]);
    poke(manager + 56, array), poke(manager + 60, array + 4 * uint32_t(windows.size()));
  }
  // A picture button with its four state pictures drawn with a caption.
  uint32_t button(int32_t id, fe_rect r, const char *caption, uint32_t state = 0, uint32_t flags = 6) {
    const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    uint32_t pictures[4];
    // The state numbers 0 to 3 index the pictures at +44, +48, +52 and +56, while the word at +40
    // holds the current state. Each picture has exactly the control's size.
    for (int s = 0; s < 4; ++s) pictures[s] = picture(w, h, standin_art::button(w, h, caption, s));
    return control(kButton, id, flags, r,
                   {{40, state}, {44, pictures[0]}, {48, pictures[1]}, {52, pictures[2]}, {56, pictures[3]}});
  }
  uint32_t main_menu(int footer_lines = 2) {
    // The art's record is kept in the member so a test can damage the window's word at +44 and
    // later put the good picture back.
    art = picture(640, 480, standin_art::main_art(footer_lines));
    std::vector<uint32_t> buttons;
    const char *captions[4] = {"NEW GAME", "LOAD", "OPTIONS", "EXIT"};
    // Rows are 60 apart and 40 high: button 0 covers y 150 to 190 and button 3 covers y 330 to
    // 370. Ids run from 1000 to 1003 in list order, which the tests rely on when they index the
    // widgets.
    for (int i = 0; i < 4; ++i)
      buttons.push_back(button(1000 + i, {230, 150 + 60 * i, 410, 190 + 60 * i}, captions[i]));
    return window(kMainWnd, {0, 0, 640, 480}, buttons, {{44, art}});
  }
  // Reads the log from its start on each call, so counts taken from it cover the whole test so far
  // and not just the latest step.
  std::string log_text() const {
    std::ifstream in(std::filesystem::path(dir.path()) / "run.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Paints the scene (read for a 1440x1080 layer) and writes it over black into the build
  // folder, to be looked at.
  static void write_png(const fe_scene &s, const char *name) {
    std::vector<uint32_t> layer(size_t(1440) * 1080, 0);
    // A failed ASSERT here returns from this helper alone; the calling test goes on.
    ASSERT_EQ(fe_paint(frontend_hd_painter(nullptr), &s, layer.data(), 1440, {0, 0, 1440, 1080}, 4), 1);
    std::vector<uint8_t> rgb(layer.size() * 3);
    // Layer pixels are 0xAARRGGBB. The shifts 16, 8 and 0 pick red, green and blue in the order
    // the PNG writer wants, and the alpha is dropped.
    for (size_t i = 0; i < layer.size(); ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + size_t(c)] = uint8_t(layer[i] >> (16 - 8 * c));
    const std::filesystem::path out = std::filesystem::path(DVH_TEST_BINARY_DIR) / "host" / "frontend";
    std::filesystem::create_directories(out);
    EXPECT_NE(stbi_write_png((out / name).c_str(), 1440, 1080, 3, rgb.data(), 1440 * 3), 0);
  }
  // Reads the stack into a scene the way the frame cycle does.
  bool read(fe_scene &scene) { return frontend_hd_read_scene_for(&scene, 640, 480, 1440, 1080) != 0; }

  TempFolder dir{"dvh-menus"};
  uint32_t saved_gva[DVH_GVA_SLOTS];
  uint32_t root = 0, manager = 0, art = 0;
  std::unique_ptr<fe_scene> scene_storage = std::make_unique<fe_scene>();
  // Members are initialised in the order they are declared, so this reference has to stay below
  // scene_storage; above it, it would be bound before the scene exists.
  fe_scene &scene = *scene_storage;
};

// The second case is reduced under the cap and keeps its 3:2 shape: 6000x4000 is 24,000,000
// pixels, 5170x3447 is 17,820,990. The last two show the lower bound: 800x400 is wide enough but
// not 480 high, so it gets the full 640x480 as well.
TEST(MenusLayer, SizesFollowTheViewUnderTheCap) {
  struct Case {
    int32_t display_w, display_h, w, h;
  } cases[] = {
      {1440, 1080, 1440, 1080}, {6000, 4000, 5170, 3447}, {320, 200, 640, 480}, {800, 400, 640, 480}};
  for (const Case &c : cases) {
    int32_t w = 0, h = 0;
    frontend_hd_layer_size(640, 480, c.display_w, c.display_h, &w, &h);
    EXPECT_EQ(w, c.w) << c.display_w << "x" << c.display_h;
    EXPECT_EQ(h, c.h) << c.display_w << "x" << c.display_h;
  }
}

TEST_F(Menus, AMainMenuFrameIsPaintedAtTheViewAndASecondOneRepaintsNothing) {
  stack({main_menu()});
  // The 4:3 game screen in a 1920x1080 display gives a view 1080 high and 1080 x 4 / 3 = 1440
  // wide, a scale of 1080 / 480 = 2.25.
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1) << log_text();
  EXPECT_EQ(lx_frontend_state.layer_w, 1440);
  EXPECT_EQ(lx_frontend_state.layer_h, 1080);
  const uint32_t *layer = lx_frontend_state.layer;
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(lx_frontend_state.pointer, nullptr) << "the manager shows no cursor";
  // The layer covers the view: the art's sky is there, opaque.
  EXPECT_EQ(layer[100 * 1440 + 100] >> 24, 0xFFu);
  lx_frontend_frame_done();
  // Ending the frame withdraws the layer that was handed over, but the buffer itself stays in
  // frontend_hd for the next frame.
  EXPECT_EQ(lx_frontend_state.layer, nullptr);

  uint32_t *pixels = frontend_hd.layer;
  pixels[5] = 0x12345678u;  // a mark a repaint would cover
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  EXPECT_EQ(lx_frontend_state.layer, pixels) << "the same layer is handed over again";
  EXPECT_EQ(pixels[5], 0x12345678u) << "an unchanged scene paints nothing";
  lx_frontend_frame_done();
  const std::string log = log_text();
  EXPECT_EQ(count(log, "HD menus at 1440x1080 over the 640x480 game screen (canvas scale 2.250)"), 1u) << log;
  EXPECT_NE(log.find("painting threads"), std::string::npos) << log;

  // A pressed button is the only change: the repaint leaves the mark.
  const uint32_t menu = peek(peek(manager + 56));
  const uint32_t first_button = peek(peek(menu + 32));
  // The word at +40 is the button's state. At scale 2.25 the button covers about x 517 to 923 and
  // y 337 to 428 of the layer, so the mark at pixel 5 of row 0 lies well outside the part to be
  // repainted.
  poke(first_button + 40, 2);
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  EXPECT_EQ(pixels[5], 0x12345678u) << "the repaint stays in the button's rectangle";
  lx_frontend_frame_done();
}

// Three scenes in turn: a main menu with some labels translated, a plaque with an engraved title,
// and a footer that cannot be replaced. Each loads its own table and resets it afterwards, because
// the translations are global and TearDown does not clear them.
TEST_F(Menus, LabelsAndTheFooterAreSetInTheChosenLanguageOverRepairedPictures) {
  // After the heading line each row is a key, a tab and the translation. The footer's line break
  // is written as a backslash and an n, since a real one would end the row.
  const std::string table =
      "# Dravenholt Zuduriraza interface text 1\nMenu::NEW GAME\tNOUVELLE PARTIE\n"
      "Menu::LOAD\tCHARGER\nFooter::Copyright notice\tTous droits\\nréservés\n";
  ASSERT_GT(dvh_tr_load(table.data(), table.size(), 1252), 0);
  const uint32_t menu = main_menu(2);
  const uint32_t stray = button(1500, {20, 20, 200, 60}, "STRAY");  // no row in the label table
  // Offset 12 is the fourth entry of the control array, so the stray button becomes widget 3.
  poke(peek(menu + 32) + 12, stray);                                // in place of EXIT
  stack({menu});
  ASSERT_TRUE(read(scene)) << log_text();
  ASSERT_GE(scene.widget_count, 4);
  const fe_widget &new_game = scene.widgets[0];
  EXPECT_EQ(new_game.lettering, 1);
  EXPECT_STREQ(fe_scene_str(&scene, new_game.text), "NOUVELLE PARTIE");
  EXPECT_GT(new_game.lettering_rect.x0, 230) << "moved to the button's place";
  // The widget carries both pictures: the one to draw, with its lettering taken out, and the
  // released one it was made from.
  EXPECT_NE(new_game.picture, scene.widgets[0].released_picture);
  EXPECT_EQ(scene.widgets[1].lettering, 1);
  EXPECT_EQ(scene.widgets[2].lettering, 0) << "OPTIONS has no translation and no release label";
  EXPECT_EQ(scene.widgets[3].lettering, 0);
  // A picture record holds the guest address of its pixels at +24. The untouched button must point
  // straight at those pixels, which shows that no repaired copy was made for it.
  EXPECT_EQ(scene.widgets[3].picture, gm_ptr(peek(peek(stray + 44) + 24), 2)) << "its own picture";
  EXPECT_NE(scene.backdrop, reinterpret_cast<const uint16_t *>(gm_ptr(peek(art + 24), 2)))
      << "the repaired art";
  EXPECT_STRNE(fe_scene_str(&scene, scene.footer_text), "");
  EXPECT_EQ(scene.footer_rect.x0, 66);
  write_png(scene, "menus_labels_fr.png");
  // NEW GAME, LOAD and the footer make 3. OPTIONS and the stray button do not count, as their
  // pictures are used unchanged.
  const int32_t repaired = fe_labels_repaired();
  EXPECT_EQ(repaired, 3) << "two buttons and the footer";
  ASSERT_TRUE(read(scene));
  EXPECT_EQ(fe_labels_repaired(), repaired) << "repaired once, then taken from the cache";
  const std::string log = log_text();
  EXPECT_NE(log.find("\"Menu::NEW GAME\": lettering "), std::string::npos) << log;
  EXPECT_NE(log.find("taken out, \"NOUVELLE PARTIE\" set in its place"), std::string::npos) << log;
  dvh_tr_reset();

  // The Sound window's plaque: its engraved title taken out and set again.
  const std::string titles = "# Dravenholt Zuduriraza interface text 1\nTitle::SOUND\tSON\n";
  ASSERT_GT(dvh_tr_load(titles.data(), titles.size(), 1252), 0);
  const uint32_t plaque = control(kPicture, -1, 6, {160, 140, 480, 340},
                                  {{36, picture(320, 200, standin_art::plaque("SOUND", 78, 32))}, {32, 0}});
  stack({window(kAudioWnd, {160, 140, 480, 340}, {plaque})});
  ASSERT_TRUE(read(scene));
  ASSERT_EQ(scene.widget_count, 1);
  EXPECT_EQ(scene.widgets[0].lettering, 2);
  EXPECT_STREQ(fe_scene_str(&scene, scene.widgets[0].text), "SON");
  // The title's place runs from x 26 to 130 on the plaque. With the plaque at x 160 that is 186 to
  // 290 on the game screen, and 2 pixels of slack are allowed on either side.
  EXPECT_GE(scene.widgets[0].lettering_rect.x0, 160 + 26 - 2) << "inside the title's place on the plaque";
  EXPECT_LE(scene.widgets[0].lettering_rect.x1, 160 + 130 + 2);
  dvh_tr_reset();

  // A footer of three lines is not replaced.
  release_all();
  ASSERT_GT(dvh_tr_load(table.data(), table.size(), 1252), 0);
  // The table is the same as in the first part, so the third footer line in the art is what makes
  // the difference: the footer text stays empty and the log says why.
  stack({main_menu(3)});
  ASSERT_TRUE(read(scene));
  EXPECT_STREQ(fe_scene_str(&scene, scene.footer_text), "");
  EXPECT_NE(log_text().find("\"Footer\": its picture's lettering was not found"), std::string::npos);
  dvh_tr_reset();
}

TEST_F(Menus, ThePointerFollowsTheGameCursorPicture) {
  stack({main_menu()});
  std::vector<uint16_t> arrow(16 * 16, 0xF81F);
  // Row 0 and column 0 keep the key colour. Row y is white from x 1 to 1 + y / 2, so row 1 has one
  // white pixel and row 15 has eight.
  for (int y = 1; y < 16; ++y)  // the first pixel is the key colour
    for (int x = 1; x <= 1 + y / 2; ++x) arrow[size_t(y) * 16 + size_t(x)] = 0xFFFF;
  // The manager's cursor fields: +32 says whether the cursor is shown, +36 is the index of the
  // current cursor, and the picture records start at +40, 4 bytes each. Index 2 is therefore the
  // word at +48.
  poke(manager + 32, 1);
  poke(manager + 36, 2);
  poke(manager + 40 + 8, picture(16, 16, arrow));
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  // No cursor position without the window system: no pointer, but its picture is made.
  EXPECT_EQ(lx_frontend_state.pointer, nullptr);
  // 16 x 2.25 x 0.7 is 25.2, rounded up to 26.
  EXPECT_EQ(frontend_hd.pointer_size, 26) << "ceil(16 x 2.25 x 0.7)";
  EXPECT_EQ(frontend_hd.hot_x, 2);
  // Row 20, column 5 goes back to about row 12, column 3 of the 16x16 arrow, which is white from x
  // 1 to 7 there. Pixel 25 below is the end of row 0, where the source holds nothing but the key
  // colour.
  EXPECT_GT(frontend_hd.pointer_pixels[26 * 20 + 5] >> 24, 0x80u) << "inside the arrow";
  EXPECT_EQ(frontend_hd.pointer_pixels[25] >> 24, 0u) << "keyed out";
  const uint32_t generation = frontend_hd.pointer_generation;
  lx_frontend_frame_done();
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  EXPECT_EQ(frontend_hd.pointer_generation, generation) << "the same picture and scale keep the pointer";
  lx_frontend_frame_done();
  // With the game's cursor at (100, 200) the pointer's hot spot lands on it in layer pixels.
  lx_features_window_t system = {};
  // The lambda captures nothing, so it converts to a plain function pointer. The rest of the table
  // stays zero.
  system.cursor_get = [](int32_t *x, int32_t *y) -> int32_t {
    *x = 100, *y = 200;
    return 1;
  };
  lx_features_set_window(&system);
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  EXPECT_EQ(lx_frontend_state.pointer, frontend_hd.pointer_pixels);
  EXPECT_EQ(lx_frontend_state.pointer_size, 26);
  // The cursor is scaled to the layer and the hot spot taken off: 100 x 1440 / 640 = 225 gives x
  // 223, and 200 x 1080 / 480 = 450 gives y 448.
  EXPECT_EQ(lx_frontend_state.pointer_x, 100 * 1440 / 640 - 2);
  EXPECT_EQ(lx_frontend_state.pointer_y, 200 * 1080 / 480 - 2);
  lx_frontend_frame_done();
  EXPECT_EQ(lx_frontend_state.pointer, nullptr) << "the frame's pointer ends with it";
  poke(manager + 32, 0);  // the game hides its cursor
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  EXPECT_EQ(lx_frontend_state.pointer, nullptr);
  lx_frontend_frame_done();
  // The table is a local of this test, so it is withdrawn before the test ends.
  lx_features_set_window(nullptr);
  poke(manager + 32, 1);
  poke(manager + 36, 5);  // an empty cursor slot: the drawn arrow
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  // One step up means the drawn arrow was made once; an image of 0 tells that the pointer does not
  // come from a picture of the game.
  EXPECT_EQ(frontend_hd.pointer_generation, generation + 1);
  EXPECT_EQ(frontend_hd.pointer_image, 0u);
  lx_frontend_frame_done();
}

TEST_F(Menus, TheGameOwnMenuShowsWithOneReportPerReason) {
  // The main menu's art is not 640x480.
  const uint32_t menu = main_menu();
  poke(menu + 44, plain_picture(320, 240, 0x1234));
  stack({menu});
  // Each of the three frames is refused, but a reason that repeats from frame to frame is logged
  // once.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 0);
    lx_frontend_frame_done();
  }
  EXPECT_EQ(count(log_text(), "the game's own 640x480 menu is shown: the main screen's art cannot be read"),
            1u)
      << log_text();
  // A shown frame, then the same failure: logged again.
  poke(menu + 44, art);
  // A frame that is shown ends the run of failures, so when the same reason comes back it counts
  // as news and the total rises to 2.
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  lx_frontend_frame_done();
  poke(menu + 44, 0);
  EXPECT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 0);
  EXPECT_EQ(count(log_text(), "the main screen's art cannot be read"), 2u);
  // Alternating reasons: never more than 8 lines, then the limit line once.
  const uint32_t progress = control(kProgress, 7, 6, {0, 0, 10, 10});
  // The list's end lies one byte after its beginning, which cannot be a whole number of 12-byte
  // item records, so the reader has to refuse it.
  const uint32_t bad_list = control(kList, 8, 6, {0, 0, 50, 50}, {{36, 0x1000}, {40, 0x1001}, {76, 10}});
  const uint32_t with_progress = window(kOptionsWnd, {100, 100, 400, 300}, {progress});
  const uint32_t with_list = window(kOptionsWnd, {100, 100, 400, 300}, {bad_list});
  poke(menu + 44, art);
  // The reason changes on each pass, so suppressing repeats does not help and the limit has to.
  // The two lines logged above count towards the 8, which leaves six for these twelve frames.
  for (int i = 0; i < 12; ++i) {
    stack({menu, i % 2 ? with_progress : with_list});
    lx_frontend_frame(640, 480, 1920, 1080);
    lx_frontend_frame_done();
  }
  const std::string log = log_text();
  EXPECT_EQ(count(log, "the game's own 640x480 menu is shown:"), 8u) << log;
  EXPECT_EQ(count(log, "frontend log limit reached"), 1u) << log;
  EXPECT_NE(log.find("shown: a progress bar"), std::string::npos) << log;
}

TEST_F(Menus, IdleFramesReleaseTheLayerAndTheNextMenuRepaintsFully) {
  stack({main_menu()});
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  lx_frontend_frame_done();
  // A frame of another size counts as idle. The counter has to reach 120: these 119 keep the
  // layer, and the single call after the loop frees it.
  for (int i = 0; i < 119; ++i) {
    EXPECT_EQ(lx_frontend_frame(800, 600, 1920, 1080), 0) << "not a 640x480 frame";
    lx_frontend_frame_done();
  }
  EXPECT_NE(frontend_hd.layer, nullptr) << "119 idle frames keep it";
  lx_frontend_frame(800, 600, 1920, 1080);
  EXPECT_EQ(frontend_hd.layer, nullptr) << "the 120th frees it";
  // The previous scene describes what a layer already holds. Once the layer is freed that no
  // longer applies, so the next menu has to be painted in full and not as a set of changes.
  EXPECT_EQ(frontend_hd.previous_valid, 0);
  ASSERT_EQ(lx_frontend_frame(640, 480, 1920, 1080), 1);
  lx_frontend_frame_done();
  // The size line is written when a layer is made, so the second one proves a new layer and not a
  // reused one.
  EXPECT_EQ(count(log_text(), "HD menus at 1440x1080"), 2u);
}

TEST_F(Menus, TheReaderTurnsEachControlClassIntoItsWidget) {
  const uint32_t thumb = plain_picture(12, 20, 0x7BEF);
  const uint32_t items = alloc(12 * 3);
  // Item records are 12 bytes long, with the address of the text in the first word.
  poke(items, text("first")), poke(items + 12, text("second")), poke(items + 24, text("third"));
  const std::vector<uint32_t> controls = {
      button(1001, {20, 20, 120, 60}, "OK", 0, 4),  // shown, not enabled: its fourth picture
      control(kCheck, 1010, 4, {20, 70, 40, 90},
              {{40, 1}, {44, plain_picture(20, 20, 1)}}),  // disabled: left out
      control(kCheck, 1011, 6, {20, 100, 40, 120}, {{40, 3}, {56, plain_picture(20, 20, 0x1F)}}),
      control(kSlider, 1012, 6, {50, 130, 250, 150}, {{36, 0}, {44, 11}, {48, 5}, {64, thumb}}),
      control(
          kStatic, 1013, 6, {20, 160, 200, 180},
          {{40, text("Volume")}, {48, 0x00102030}, {60, 0x3}, {64, 1}, {56, 2}, {52, 0x000000FF}, {68, 0}}),
      control(kEdit, 1014, 6, {20, 190, 200, 210}, {{36, text("PLAYERNAME")}, {84, 6}, {60, 0x00FFFFFF}}),
      control(kList, 1015, 6, {220, 20, 400, 120},
              {{36, items}, {40, items + 36}, {60, 1}, {64, 1}, {68, 5}, {72, 0}, {76, 14}, {56, 8}}),
      control(kPicture, 1016, 6, {300, 200, 310, 210}, {{36, plain_picture(10, 10, 0x07E0)}}),
      control(kHidden, 1017, 6, {0, 0, 1, 1}),
      control(kStatic, 1018, 2, {0, 0, 5, 5}, {{40, text("hidden")}}),  // not shown
  };
  // Ten controls go in and seven widgets come out. Control rectangles are already in game screen
  // coordinates; the window's own corner at (100, 80) is not added to them.
  stack({window(kOptionsWnd, {100, 80, 540, 400}, controls)});
  ASSERT_TRUE(read(scene)) << log_text();
  ASSERT_EQ(scene.window_count, 1);
  EXPECT_EQ(scene.windows[0].kind, 2);
  ASSERT_EQ(scene.widget_count, 7)
      << "the disabled check box, the undrawn class and the hidden label are left out";
  const fe_widget *w = scene.widgets;
  EXPECT_EQ(w[0].kind, 0);
  EXPECT_EQ(w[0].flags, 4) << "a disabled button has state 4";
  EXPECT_EQ(w[0].picture_w, 100);
  EXPECT_EQ(w[1].kind, 1);
  EXPECT_EQ(w[1].id, 1011);
  EXPECT_EQ(w[1].flags, 1 | 8);
  EXPECT_EQ(w[1].picture[0], 0x1F) << "the picture of state 3";
  EXPECT_EQ(w[2].kind, 2);
  EXPECT_EQ(w[2].positions, 11);
  // The track runs from x 50 to 250, the thumb picture is 12 wide, and the slider stands at
  // position 5 of 11.
  EXPECT_EQ(w[2].thumb_x, fe_slider_thumb_x(50, 250, 12, 5, 11));
  EXPECT_EQ(w[3].kind, 3);
  EXPECT_STREQ(fe_scene_str(&scene, w[3].text), "Volume");
  EXPECT_EQ(w[3].colour, 0x302010u) << "0x00BBGGRR becomes 0x00RRGGBB";
  EXPECT_EQ(w[3].text_flags, 0x83);
  EXPECT_EQ(w[3].shadow_offset, 2);
  EXPECT_EQ(w[3].shadow_colour, 0xFF0000u);
  EXPECT_EQ(w[3].filled, 1) << "byte 72 is 0: a background";
  EXPECT_EQ(w[4].kind, 6);
  // The edit box's word at +84 is the first character in view. Index 6 of "PLAYERNAME" is the N,
  // which leaves the 4 characters "NAME".
  EXPECT_STREQ(fe_scene_str(&scene, w[4].text), "NAME");
  EXPECT_EQ(w[4].chars_shown, 4);
  EXPECT_EQ(w[5].kind, 5);
  EXPECT_EQ(w[5].item_total, 3);
  EXPECT_EQ(w[5].bar_width, 16);
  EXPECT_EQ(w[5].scroll_rect.x0, 400 - 16);
  // The list has 3 items and room for 5 rows, but it is scrolled to item 1, so just the 2 items
  // from there on are shown.
  ASSERT_EQ(fe_list_shown(&w[5]), 2);
  EXPECT_STREQ(fe_scene_str(&scene, scene.items[w[5].first_item]), "second");
  EXPECT_STREQ(fe_scene_str(&scene, scene.items[w[5].first_item + 1]), "third");
  EXPECT_EQ(w[6].kind, 7);
  EXPECT_EQ(w[6].picture[0], 0x07E0);
  EXPECT_EQ(w[6].keyed, 0) << "byte 32 is 0";
}

TEST_F(Menus, APadInUseGetsGlyphsOnTheControlsWindowAndLegends) {
  std::vector<uint32_t> labels;
  // The rows follow from the ids: 1030 lies at y 300, 1035 at 350 and 1039 at 390. The text "KEY"
  // stands in each until a prompt replaces it.
  for (int32_t id : {1030, 1035, 1039}) {
    const uint32_t c = control(kStatic, id, 6, {100, 10 * (id - 1000), 180, 10 * (id - 1000) + 16},
                               {{40, text("KEY")}, {68, 1}, {72, 1}});
    labels.push_back(c);
  }
  stack({window(kControlsWnd, {40, 65, 600, 415}, labels)});
  ASSERT_TRUE(read(scene));
  frontend_hd_prompts(&scene);
  EXPECT_EQ(scene.legend_count, 0) << "keyboard and mouse: no pad glyphs";

  FakePads::reset();
  lx_gamepad_set_backend(FakePads::table());
  dvh_gamepad_settings_t settings;
  dvh_gamepad_defaults(&settings);
  ASSERT_EQ(lx_gamepad_init(&settings), 1);
  // The first poll finds the pad plugged in. The second, 250 later with a button down, is what
  // makes it the device in use.
  FakePads::pads[0].plugged = true;
  lx_gamepad_poll_at(2000);
  FakePads::pads[0].state.buttons = LX_PAD_EAST;
  lx_gamepad_poll_at(2250);
  // Prompts are written into the scene itself, so the scene is read afresh before they are applied
  // again.
  ASSERT_TRUE(read(scene));
  frontend_hd_prompts(&scene);
  ASSERT_EQ(scene.widget_count, 3);
  const fe_widget &walk = scene.widgets[0];
  EXPECT_EQ(walk.glyph.source, 1) << "Walk Forward: the left stick pushed up";
  EXPECT_EQ(walk.glyph.control, 17);
  EXPECT_EQ(walk.glyph.direction, 1);
  for (int i = 1; i < 3; ++i) {
    const fe_widget &w = scene.widgets[i];
    // A label never keeps its keyboard text while a pad is in use: it shows a pad glyph, or "-"
    // when there is no glyph for it.
    EXPECT_TRUE(w.glyph.source == 1 || std::strcmp(fe_scene_str(&scene, w.text), "-") == 0) << w.id;
  }
  ASSERT_EQ(scene.legend_count, 2);
  EXPECT_STREQ(fe_scene_str(&scene, scene.legend_texts[0]), "Select");
  EXPECT_EQ(scene.legend_glyphs[1].control, 1);
  // The pad code is shut down while its backend is still set, and the backend is taken away
  // afterwards.
  lx_gamepad_shutdown();
  lx_gamepad_set_backend(nullptr);
}

TEST_F(Menus, TheReaderGivesUpWithItsReasons) {
  // The distance between begin and end is 1 byte, less than one item record.
  const uint32_t bad_list = control(kList, 1, 6, {0, 0, 50, 50}, {{36, 0x1000}, {40, 0x1001}, {76, 10}});
  struct Case {
    std::vector<uint32_t> windows;
    const char *reason;
  } cases[] = {
      {{window(kOptionsWnd, {0, 0, 10, 10}, {bad_list})}, "a list the frontend cannot read"},
      {{window(kOptionsWnd, {0, 0, 10, 10}, {control(kProgress, 1, 6, {0, 0, 5, 5})})}, "a progress bar"},
      {{window(kGameView, {0, 0, 640, 480}, {})}, "the gameplay view is in front"},
      {{window(0x7F00 /* no class */, {0, 0, 10, 10}, {})}, "a window of the game"},
  };
  // The same scene object is used for each case, so a read that gave up must not disturb the next
  // one. The last case's class value comes from a slot outside the table's filled range and
  // matches no class.
  for (const Case &c : cases) {
    stack(c.windows);
    EXPECT_FALSE(read(scene)) << c.reason;
    EXPECT_STREQ(frontend_hd.last_reason, c.reason);
  }
  // A list longer than the scene's text room.
  const uint32_t many = alloc(12 * 300);
  const uint32_t word = text("item");
  // The 300 items share one text in guest memory. With 300 rows in view each still needs its own
  // room in the scene, and that is what runs out.
  for (uint32_t i = 0; i < 300; ++i) poke(many + 12 * i, word);
  stack(
      {window(kOptionsWnd, {0, 0, 10, 10},
              {control(kList, 1, 6, {0, 0, 50, 50}, {{36, many}, {40, many + 3600}, {68, 300}, {76, 10}})})});
  EXPECT_FALSE(read(scene));
  EXPECT_STREQ(frontend_hd.last_reason, "a list longer than the frontend's text room");
  // An unknown control class is left out and the window stays HD.
  stack({window(kOptionsWnd, {0, 0, 10, 10}, {control(kGameView, 1, 6, {0, 0, 5, 5})})});
  // The gameplay view's class is known for windows but not for controls, so here it serves as an
  // unknown control. Unlike the cases above, it costs one widget and not the whole window.
  EXPECT_TRUE(read(scene));
  EXPECT_NE(log_text().find("a control the frontend does not know is not drawn: its window stays HD"),
            std::string::npos);
}

TEST_F(Menus, CentringEditsTheOptionsSoundDirectLoadAndControlsWindows) {
  // Options: the legacy Video entry comes back, the other entries are laid out again.
  std::vector<uint32_t> entries;
  // Entry 1001, the legacy Video button, starts with flags 0, so it is neither shown nor enabled.
  // Centring must leave it that way and close up the other four.
  for (int32_t id : {1000, 1001, 1002, 1003, 1004})
    entries.push_back(
        control(kButton, id, id == 1001 ? 0 : 6, {0, 40 * (id - 1000), 120, 40 * (id - 1000) + 30}));
  const uint32_t options = window(kOptionsWnd, {160, 90, 480, 390}, entries);
  frontend_hd_window_centred(options);
  EXPECT_EQ(peek(entries[1] + 8), 0u) << "hidden bits stay clear";
  int32_t ids[4] = {1002, 1000, 1003, 1004}, widths[4] = {120, 120, 120, 120}, heights[4] = {30, 30, 30, 30};
  fe_rect placed[4];
  // The layout works inside the window, which is 480 - 160 = 320 wide and 390 - 90 = 300 high, and
  // takes the entries in display order: 1002, 1000, 1003, 1004.
  fe_layout_options(ids, widths, heights, 4, 320, 300, placed);
  // Maps a place in the display order back to the index in entries, which is id - 1000: the first
  // place belongs to entry 2. The placed rectangles are relative to the window, so its corner
  // (160, 90) is added before comparing.
  const size_t order[4] = {2, 0, 3, 4};
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(fe_rect_equal(peek_rect(entries[order[k]] + 16), fe_rect_offset(placed[k], 160, 90))) << k;

  // Sound: the 3D accel row and its label hidden, the rows spread.
  std::vector<uint32_t> sound;
  const uint32_t accel = control(kCheck, 1025, 6, {40, 200, 60, 220});
  // The label has no id that ties it to the check box; it shares the row, y 200 to 220, and lies
  // to its right.
  const uint32_t accel_label = control(kStatic, 1, 6, {70, 200, 200, 220});
  sound.push_back(accel), sound.push_back(accel_label);
  std::vector<uint32_t> boxes;
  for (int32_t l = 0; l < 5; ++l)
    boxes.push_back(control(kCheck, 1020 + l, 6, {40, 100 + 20 * l, 60, 120 + 20 * l}));
  sound.insert(sound.end(), boxes.begin(), boxes.end());
  const uint32_t audio = window(kAudioWnd, {100, 80, 540, 400}, sound);
  frontend_hd_window_centred(audio);
  // Mask 6 covers both the shown and the enabled bit, so the check box can neither be seen nor
  // used.
  EXPECT_EQ(peek(accel + 8) & 6, 0u);
  EXPECT_EQ(peek(accel_label + 8) & 6, 0u);
  int32_t rows[5];
  fe_layout_rows(5, 100, 190, 15, rows);
  // The rectangle starts at +16 with x0, so +20 is y0, the top of the row.
  for (int l = 0; l < 5; ++l) EXPECT_EQ(int32_t(peek(boxes[size_t(l)] + 20)), rows[l]) << l;

  // Direct Load: the window and its controls move left for the level picture.
  const uint32_t ok = control(kButton, 1001, 6, {300, 300, 380, 340});
  const uint32_t direct = window(kDirectLoadWnd, {160, 100, 480, 380}, {ok});
  const int32_t dx = fe_layout_direct_dx(160, 480);
  // With a shift of 0 the two comparisons below would hold even if nothing had been moved.
  ASSERT_NE(dx, 0);
  frontend_hd_window_centred(direct);
  EXPECT_EQ(int32_t(peek(direct + 16)), 160 + dx);
  EXPECT_EQ(int32_t(peek(ok + 16)), 300 + dx);

  // Controls: a 320x200 window grows once; the second centring changes nothing.
  const uint32_t label = control(kStatic, 1030, 6, {170, 150, 250, 160});
  const uint32_t controls = window(kControlsWnd, {160, 140, 480, 340}, {label});
  frontend_hd_window_centred(controls);
  const fe_rect grown = fe_controls_window({160, 140, 480, 340}, 640, 480);
  EXPECT_TRUE(fe_rect_equal(peek_rect(controls + 16), grown));
  // Centring can run more than once on the same window. The label's place after the first run is
  // kept, because a second enlargement would move it again.
  const fe_rect moved = peek_rect(label + 16);
  frontend_hd_window_centred(controls);
  EXPECT_TRUE(fe_rect_equal(peek_rect(controls + 16), grown));
  EXPECT_TRUE(fe_rect_equal(peek_rect(label + 16), moved));
  const std::string log = log_text();
  EXPECT_NE(log.find("Options: the legacy Video entry is hidden, 4 entries laid out again"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Audio: \"3D Audio Accel. Enabled\" is hidden"), std::string::npos) << log;
  EXPECT_NE(log.find("Controls: laid out 1.8x larger"), std::string::npos) << log;
}

// Adds what saving needs: mounted drives and a frozen game picture to make previews from. C: is
// the "c" folder with the game's data; D: is the temporary folder itself, so saves and the
// previews folder are found there.
class MenusSaves : public Menus {
 protected:
  void SetUp() override {
    // The base comes first: it opens guest memory, which picture() needs, and it clears slot 249,
    // which is set at the end of this function.
    Menus::SetUp();
    drives = dvh_vpath_new();
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "c" / "data" / "menu");
    ASSERT_EQ(dvh_vpath_mount(drives, 'C', (std::filesystem::path(dir.path()) / "c").c_str()), 1);
    ASSERT_EQ(dvh_vpath_mount(drives, 'D', dir.path().c_str()), 1);
    hle_init(drives, 0, "");
    frozen = picture(640, 480, standin_art::main_art(0));
    // Unlike slot 247, this slot holds the record's address directly.
    dvh_gva[249] = frozen;
  }
  void TearDown() override {
    // The host layer was given the drives, so it is shut down before they are freed.
    hle_shutdown();
    dvh_vpath_free(drives);
    Menus::TearDown();
  }
  std::filesystem::path preview() const {
    return std::filesystem::path(dir.path()) / "previews" / "SAVEGAME.001.png";
  }
  // Counts previews still waiting for their save to finish. Listing a folder that does not exist
  // throws, so call this after a preview has been started.
  size_t temporaries() const {
    size_t n = 0;
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(dir.path()) / "previews"))
      n += e.path().filename().string().find(".tmp.") != std::string::npos;
    return n;
  }
  dvh_vpath *drives = nullptr;
  uint32_t frozen = 0;
};

TEST_F(MenusSaves, APreviewAppearsOnlyWhenItsSaveIsPutInPlace) {
  lx_frontend_file_created("D:\\SAVEGAME.001");
  EXPECT_FALSE(std::filesystem::exists(preview())) << "nothing under the final name before the save's close";
  EXPECT_EQ(temporaries(), 1u);
  // The second argument is the save's outcome: 1 moves the temporary file to its final name, 0
  // discards it.
  lx_frontend_file_finished("D:\\SAVEGAME.001", 1);
  EXPECT_TRUE(std::filesystem::exists(preview()));
  EXPECT_EQ(temporaries(), 0u);
  const auto placed = std::filesystem::file_size(preview());

  // A refused save keeps its old preview.
  std::vector<uint16_t> other(640 * 480, 0xF800);
  // The pixels are overwritten in place with pure red, so a preview made from now on would begin
  // with 0xFFFF0000. That is the value the kept preview is checked against.
  std::memcpy(gm_ptr(peek(frozen + 24), 640 * 480 * 2), other.data(), other.size() * 2);
  lx_frontend_file_created("D:\\SAVEGAME.001");
  lx_frontend_file_finished("D:\\SAVEGAME.001", 0);
  EXPECT_EQ(std::filesystem::file_size(preview()), placed);
  EXPECT_EQ(temporaries(), 0u);
  sp_image kept = {};
  ASSERT_EQ(save_preview_load("D:\\SAVEGAME.001", &kept), 1);
  EXPECT_NE(kept.pixels[0], 0xFFFF0000u) << "still the first picture";
  save_preview_free(&kept);

  // Files that are not saves get nothing; a deleted save loses its preview.
  lx_frontend_file_created("D:\\NOTES.TXT");
  // A save's number has three digits, so ".01" is not taken for one.
  lx_frontend_file_created("D:\\SAVEGAME.01");
  EXPECT_EQ(temporaries(), 0u);
  lx_frontend_file_deleted("D:\\SAVEGAME.001");
  EXPECT_FALSE(std::filesystem::exists(preview()));
  EXPECT_NE(log_text().find("HD picture of D:\\SAVEGAME.001: 640x480 from the 640x480 game picture"),
            std::string::npos);
}

// A Load or Save window with one save entry of that name selected in its list.
uint32_t save_list_window(Menus &m, uint32_t slot, const char *name, uint32_t *thumb_picture);

TEST_F(MenusSaves, TheLoadWindowShowsTheSavesHDPictureOrTheGamesThumbnail) {
  lx_frontend_file_created("D:\\SAVEGAME.001");
  lx_frontend_file_finished("D:\\SAVEGAME.001", 1);
  ASSERT_TRUE(std::filesystem::exists(preview()));
  // The name with "..\\" ends in that of a save which does have a preview, and still gets none: a
  // name that leads out of the folder is not looked up.
  struct Case {
    uint32_t slot;
    const char *name;
    bool hd;
  } cases[] = {{kLoadWnd, "SAVEGAME.001", true},
               {kLoadWnd, "SAVEGAME.002", false},  // no preview
               {kLoadWnd, "SAVEGAME.003", false},  // a preview that does not decode
               {kLoadWnd, "..\\SAVEGAME.001", false},
               {kSaveWnd, "SAVEGAME.001", true}};
  std::ofstream(std::filesystem::path(dir.path()) / "previews" / "SAVEGAME.003.png") << "not a picture";
  for (const Case &c : cases) {
    uint32_t thumb = 0;
    stack({save_list_window(*this, c.slot, c.name, &thumb)});
    ASSERT_TRUE(read(scene)) << c.name;
    const fe_widget *photo = nullptr;
    // The photo is found by its id, 1003, and not by its place in the list, as the scene holds
    // other widgets too.
    for (int32_t i = 0; i < scene.widget_count; ++i)
      if (scene.widgets[i].id == 1003) photo = &scene.widgets[i];
    ASSERT_NE(photo, nullptr) << c.name;
    EXPECT_EQ(photo->variant, 2);
    if (c.hd) {
      ASSERT_NE(photo->alt_picture, nullptr) << c.name;
      EXPECT_EQ(photo->picture_w, 640) << "the preview's own size";
    } else {
      EXPECT_EQ(photo->alt_picture, nullptr) << c.name;
      EXPECT_EQ(photo->picture, gm_ptr(peek(thumb + 24), 2)) << c.name << ": the game's thumbnail";
      // The control is 160x120 but the thumbnail is 80x60. It keeps its own size at the control's
      // top left corner: 220 + 80 = 300 and 40 + 60 = 100.
      EXPECT_TRUE(fe_rect_equal(photo->rect, {220, 40, 300, 100})) << "the thumbnail's size";
    }
  }
  EXPECT_NE(
      log_text().find(
          "a save picture could not be read, the game's thumbnail is shown: D:\\previews\\SAVEGAME.003.png"),
      std::string::npos)
      << log_text();
}

TEST_F(MenusSaves, DirectLoadShowsTheChosenLevelsPictureThroughTheDrives) {
  // A 4x2 top-first TGA of the level "as" in the game's "data\menu\" folder.
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
  // TGA stores blue, green, red, so the bytes 10, 80, F0 come out as the pixel 0xFFF08010. The
  // header above gives an uncompressed picture, 4 by 2, of 24 bits, and its last byte, 0x20, puts
  // the top row first.
  for (int i = 0; i < 8; ++i) tga.insert(tga.end(), {0x10, 0x80, 0xF0});
  // The stream is a temporary that is closed at the end of the statement, so the file is complete
  // before the scene is read.
  std::ofstream(std::filesystem::path(dir.path()) / "c" / "data" / "menu" / "li_a1_0.tga", std::ios::binary)
      .write(reinterpret_cast<const char *>(tga.data()), std::streamsize(tga.size()));
  const uint32_t items = alloc(24);
  // The picture's name is not simply built from the level's: "AS.SCN" leads to li_a1_0.tga, with
  // "a1" in place of "as".
  poke(items, text("AS.SCN")), poke(items + 12, text("Lab"));
  const uint32_t list = control(kList, 1002, 6, {20, 20, 200, 200});
  poke(list + 36, items), poke(list + 40, items + 24), poke(list + 60, 0), poke(list + 68, 8),
      poke(list + 76, 16);
  stack({window(kDirectLoadWnd, {0, 40, 420, 440}, {list})});
  ASSERT_TRUE(read(scene));
  // The window has no control with id 1003. The reader adds the photo itself, after the widgets
  // made from the controls, so it is the last one.
  const fe_widget &photo = scene.widgets[scene.widget_count - 1];
  EXPECT_EQ(photo.id, 1003);
  ASSERT_NE(photo.alt_picture, nullptr) << "C:\\data\\menu\\li_a1_0.tga through the drives";
  EXPECT_EQ(photo.picture_w, 4);
  EXPECT_EQ(photo.alt_picture[0], 0xFFF08010u);
  EXPECT_STREQ(fe_scene_str(&scene, photo.text), "AS.SCN");
  // Another level without a picture leaves the photo empty and is not read again.
  poke(list + 60, 1);
  ASSERT_TRUE(read(scene));
  EXPECT_EQ(scene.widgets[scene.widget_count - 1].alt_picture, nullptr);
}

// Only a record of the list is the chosen level: a selection at the item count (or before the
// first) names nothing, even when a level's record lies just past the list's end.
TEST_F(MenusSaves, DirectLoadShowsOnlyARecordOfTheList) {
  const std::filesystem::path menu = std::filesystem::path(dir.path()) / "c" / "data" / "menu";
  // 4x2 top-first TGAs of "as" and of "be", one colour each.
  for (const auto &[file, bgr] : {std::pair<const char *, uint32_t>{"li_a1_0.tga", 0x1080F0},
                                  std::pair<const char *, uint32_t>{"li_be_0.tga", 0x204060}}) {
    std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
    // The constant's high byte is written first and so becomes blue: 0x1080F0 reads back as
    // 0xFFF08010.
    for (int i = 0; i < 8; ++i) tga.insert(tga.end(), {uint8_t(bgr >> 16), uint8_t(bgr >> 8), uint8_t(bgr)});
    std::ofstream(menu / file, std::ios::binary)
        .write(reinterpret_cast<const char *>(tga.data()), std::streamsize(tga.size()));
  }
  // Two records; the word just past the end names "BE.SCN", a level with a picture.
  const uint32_t items = alloc(36);
  poke(items, text("Lab")), poke(items + 12, text("AS.SCN")), poke(items + 24, text("BE.SCN"));
  const uint32_t list = control(kList, 1002, 6, {20, 20, 200, 200});
  // The end lies at items + 24, which makes two records. The third one written above is real
  // memory with a valid name, so reading one too far would show a picture and not fail quietly.
  poke(list + 36, items), poke(list + 40, items + 24), poke(list + 68, 8), poke(list + 76, 16);
  const struct {
    int32_t selected;
    uint32_t pixel;  // 0: no picture
    const char *text;
  } cases[] = {{-1, 0, nullptr},            // nothing selected
               {0, 0, nullptr},             // "Lab": no picture in the folder
               {1, 0xFFF08010u, "AS.SCN"},  // the last record
               {2, 0, nullptr},             // the item count: past the end
               {0x7FFFFFFF, 0, nullptr}};
  for (const auto &c : cases) {
    // The index has to be checked before an address is made from it. In 32 bits, 0x7FFFFFFF x 12
    // wraps to -12, the same place before the list that a selection of -1 leads to.
    poke(list + 60, uint32_t(c.selected));
    stack({window(kDirectLoadWnd, {0, 40, 420, 440}, {list})});
    ASSERT_TRUE(read(scene)) << c.selected;
    const fe_widget &photo = scene.widgets[scene.widget_count - 1];
    ASSERT_EQ(photo.id, 1003) << c.selected;
    if (c.pixel == 0) {
      EXPECT_EQ(photo.alt_picture, nullptr)
          << "selection " << c.selected << " shows "
          << (photo.text >= 0 ? fe_scene_str(&scene, photo.text) : "a picture without a name");
    } else {
      ASSERT_NE(photo.alt_picture, nullptr) << c.selected;
      EXPECT_EQ(photo.alt_picture[0], c.pixel) << c.selected;
      EXPECT_STREQ(fe_scene_str(&scene, photo.text), c.text) << c.selected;
    }
  }
}

TEST_F(MenusSaves, TheFrozenPictureIsCheckedBeforeItIsUsed) {
  struct Case {
    uint32_t offset, value;
  } cases[] = {{16, 8}, {8, 0}, {8, 16385}, {20, 639}, {24, 0}};
  // One field is damaged at a time and put back afterwards, so each refusal is due to that field
  // alone. The final call then shows that the restored record is accepted.
  for (const Case &c : cases) {
    const uint32_t kept = peek(frozen + c.offset);
    poke(frozen + c.offset, c.value);
    const uint16_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    int64_t pitch = 0;
    EXPECT_EQ(fe_host_frozen_picture(&pixels, &w, &h, &pitch), 0) << c.offset << " " << c.value;
    poke(frozen + c.offset, kept);
  }
  const uint16_t *pixels = nullptr;
  int32_t w = 0, h = 0;
  int64_t pitch = 0;
  ASSERT_EQ(fe_host_frozen_picture(&pixels, &w, &h, &pitch), 1);
  EXPECT_EQ(w, 640);
  // The pitch is counted in pixels: a row of 640 pixels of 16 bits is 1280 bytes long.
  EXPECT_EQ(pitch, 640);
  EXPECT_EQ(pixels, reinterpret_cast<const uint16_t *>(gm_ptr(peek(frozen + 24), 2)));
}

TEST_F(Menus, HostServicesAnswerTheirEdges) {
  // The 7s are markers: a call that fails must leave its outputs as they were.
  int32_t w = 7, h = 7;
  EXPECT_EQ(fe_host_frame_size(640, 480, &w, &h), 0) << "no frame presented yet";
  EXPECT_EQ(w, 7);
  // The return value is not checked, because no window has been stacked. The call matters for the
  // display size it passes on, from which the frame size can be answered afterwards.
  lx_frontend_frame(640, 480, 1920, 1080);
  EXPECT_EQ(fe_host_frame_size(640, 480, &w, &h), 1);
  EXPECT_EQ(w, 1440);
  EXPECT_EQ(h, 1080);
  fe_host_layer(nullptr, 800, 600, nullptr);
  EXPECT_EQ(lx_frontend_state.layer_w, 0);
  static const uint32_t pixel = 0xFFFFFFFFu;
  // Without pixels the size is stored as 0 even though 32 was passed, while the position is still
  // taken over.
  fe_host_pointer(nullptr, 32, 1, 5, 6);
  EXPECT_EQ(lx_frontend_state.pointer_size, 0);
  EXPECT_EQ(lx_frontend_state.pointer_x, 5);
  fe_host_pointer(&pixel, 1, 1, 0, 0);
  EXPECT_EQ(lx_frontend_state.pointer_size, 1);
  // Releasing the layer withdraws the pointer as well, so no pointer is left without its layer.
  fe_host_layer_release();
  EXPECT_EQ(lx_frontend_state.pointer, nullptr);
  // The number of processors is held between 1 and 64.
  EXPECT_EQ(fe_host_cpu_bound(128), 64);
  EXPECT_EQ(fe_host_cpu_bound(-1), 1);
  EXPECT_GE(fe_host_cpu_count(), 1);
  char folder[1024];
  ASSERT_EQ(fe_host_exe_dir(folder, sizeof folder), 1);
  const size_t n = std::strlen(folder);
  EXPECT_EQ(folder[n - 1], '/');
  // n counts the characters without the closing NUL, so a buffer of n is one byte short and n + 1
  // fits exactly.
  EXPECT_EQ(fe_host_exe_dir(folder, n), 0) << "no room for the NUL";
  EXPECT_EQ(fe_host_exe_dir(folder, n + 1), 1);
  EXPECT_STREQ(fe_host_user_folder(), "D:\\");
  EXPECT_EQ(fe_host_display_built(), 1);
}

uint32_t save_list_window(Menus &m, uint32_t slot, const char *name, uint32_t *thumb_picture) {
  const uint32_t items = m.alloc(12), entries = m.alloc(84);
  // The list shows "a save", while the file's name stands in a separate 84-byte entry at +40. A
  // preview can thus be found just through the entry, never through the text on screen.
  Menus::poke(items, m.text("a save"));
  std::memcpy(gm_ptr(entries + 40, uint32_t(std::strlen(name)) + 1), name, std::strlen(name) + 1);
  // The selection at +60 is 0, which picks the single item and, by the same index, the single
  // entry.
  const uint32_t list = m.control(kList, 1002, 6, {20, 40, 200, 240},
                                  {{36, items}, {40, items + 12}, {60, 0}, {68, 10}, {76, 18}});
  *thumb_picture = m.plain_picture(80, 60, 0x1234);
  const uint32_t thumb = m.control(kPicture, 1003, 6, {220, 40, 380, 160}, {{36, *thumb_picture}});
  // Both windows keep the list, the first entry's address and the entries' end in three successive
  // words, but the Save window has them 4 bytes later: 56, 60 and 64 in place of 52, 56 and 60.
  const uint32_t base = slot == kLoadWnd ? 52 : 56;
  return m.window(slot, {100, 80, 500, 380}, {list, thumb},
                  {{base, list}, {base + 4, entries}, {base + 8, entries + 84}});
}

}  // namespace
