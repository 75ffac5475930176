/*
 * Builds fixed, repeatable overlay frames by scene name, and the picture they are drawn over. For
 * a known name, fill runs a builder that writes rows, a HUD or a script list into one file-wide
 * store, then points the frame at that store. The frame owns none of this, so a later fill can
 * change what an earlier frame shows, and two threads must not fill at once. The minimap's map
 * takes another way: fill installs a callback that hands out the synthetic map when asked for its
 * level code.
 */
#include "overlay_scenes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "compass.h"
#include "dvh_script_session.h"
#include "level_actions.h"
#include "minimap.h"

namespace overlay_scenes {

namespace {

constexpr float kPi = 3.14159265f;

// Holds what a scene's pointers lead to. Some members point into others: script into draws and
// textures, textures into texture_pixels, picture into picture_cells. A vector must therefore have
// its final size before its data() is taken.
struct Store {
  std::vector<dmp_row_t> rows;
  cp_hud_t hud;
  level_actions_map_t picture;
  std::vector<uint32_t> picture_cells;
  dvh_script_frame_t script;
  std::vector<dvh_draw_cmd_t> draws;
  std::vector<dvh_draw_texture_t> textures;
  std::vector<std::vector<uint8_t>> texture_pixels;
  std::vector<minimap_run_t> runs;
  std::vector<minimap_landmark_t> landmarks;
  std::vector<minimap_vehicle_t> vehicles;
};
Store st;

dmp_row_t row(uint32_t kind, const char *label, const char *value = "", int32_t item = -1, int32_t enabled = 1,
              int32_t selected = 0, int32_t active = 0) {
  // Starting from zero leaves no stray bytes behind the texts. The two snprintf calls cut a text
  // that is too long for its field and still end it with a null.
  dmp_row_t r = {};
  r.kind = kind;
  r.item = item;
  r.enabled = enabled, r.selected = selected, r.active = active;
  std::snprintf(r.label, sizeof r.label, "%s", label);
  std::snprintf(r.value, sizeof r.value, "%s", value);
  return r;
}

// Mixes plain, active, selected and disabled items with the other row kinds, so one scene shows
// each look. Exactly one row is selected, and the item numbers differ between the ITEM rows, which
// lets a test find a row by its item.
void menu_rows() {
  st.rows = {
      row(DMP_ROW_INFO, "Level", "BE"),
      row(DMP_ROW_SECTION, "Player"),
      row(DMP_ROW_ITEM, "Movement Speed", "1.5x", 6, 1, 0, 1),
      row(DMP_ROW_ITEM, "Jump Height", "1.0x", 7),
      row(DMP_ROW_ITEM, "Invulnerability", "On", 8, 1, 1, 1),
      row(DMP_ROW_ITEM, "Infinite Ammo", "Off", 9),
      row(DMP_ROW_ITEM, "Freeze Dinosaurs", "-", 5, 0),
      row(DMP_ROW_ITEM, "Heal", "30 / 100", 10),
      row(DMP_ROW_EMPTY, ""),
      row(DMP_ROW_SECTION, "World"),
      row(DMP_ROW_ITEM, "Noclip", "Off", 14),
      row(DMP_ROW_ITEM, "Stealth Mode", "Off", 15),
      row(DMP_ROW_ITEM, "Teleport", ">", 12),
      row(DMP_ROW_ITEM, "Level Select", ">", 0),
      row(DMP_ROW_ITEM, "Fly / Free Camera", "Off", 13, 0),
      row(DMP_ROW_OBJECTIVE, "an objective row: not drawn in the panel", "", 1),
      row(DMP_ROW_NOTE, "a note row: not drawn in the panel"),
      row(DMP_ROW_ITEM, "Close", "", 17),
  };
}

void objective_rows() {
  st.rows = {
      row(DMP_ROW_INFO, "Level", "LAB"),
      row(DMP_ROW_SECTION, "Objectives"),
      row(DMP_ROW_OBJECTIVE, "Reach the laboratory gate", "", 0),
      row(DMP_ROW_OBJECTIVE, "Find the keycard in the east wing of the laboratory", "", 1),
      row(DMP_ROW_NOTE, "The keycard lies on a desk near the generator room."),
      row(DMP_ROW_OBJECTIVE, "Not yet revealed", "", 2),
      row(DMP_ROW_ITEM, "Close", "", 17, 1, 1),
  };
}

// The camera at the player's eye, looking along the heading (degrees clockwise from north).
cp_camera_t camera_at(const float pos[3], float heading) {
  cp_camera_t c = {};
  std::memcpy(c.pos, pos, sizeof c.pos);
  // A turn about the vertical axis as a quaternion, w in rot[0] and z in rot[3], which takes half
  // the angle; hence 360 and not 180. The minus turns a clockwise heading into a counterclockwise
  // angle. Heading 350 gives about (-0.996, 0, 0, -0.087), the same rotation as 10 degrees
  // counterclockwise.
  const float half = -heading * kPi / 360.0f;
  c.rot[0] = std::cos(half), c.rot[3] = std::sin(half);
  c.focal = 0.6f;
  return c;
}

void hud_base(bool behind) {
  cp_hud_t &h = st.hud;
  // The HUD is shared by several scenes, so it is cleared first; otherwise a map view or minimap
  // from an earlier scene would stay on.
  h = cp_hud_t{};
  h.compass_on = 1;
  h.heading = 350;
  h.alpha = 1;
  const float eye[3] = {0, 0, 1.7f};
  h.camera = camera_at(eye, h.heading);
  h.camera_valid = 1;
  h.waypoint_on = 1;
  // From the origin the point ahead lies about 4 degrees west of north, so some 6 degrees right of
  // heading 350. The other one lies almost due south, behind the camera.
  const float ahead[3] = {-8, 120, 2}, back[3] = {10, -300, 1};
  std::memcpy(h.waypoint, behind ? back : ahead, sizeof h.waypoint);
  const float player[3] = {0, 0, 0};
  std::memcpy(h.player, player, sizeof h.player);
  // The bearing and the distance text are worked out from h.player and h.waypoint, so both must be
  // filled in before this.
  h.waypoint_bearing = cp_relative(cp_bearing(player, h.waypoint), h.heading);
  cp_format_distance(h.distance_text, sizeof h.distance_text, float(cp_distance_m(player, h.waypoint)));
  if (!behind) {
    const float route[3][3] = {{-6, 18, 0}, {-9, 40, 0.5f}, {-7, 75, 1}};
    h.route_count = 3;
    std::memcpy(h.route, route, sizeof route);
    std::snprintf(h.reminder_text, sizeof h.reminder_text, "%s", "Find the keycard in the east wing");
    h.reminder_alpha = 1;
    std::snprintf(h.notice, sizeof h.notice, "%s", "Objective updated");
  } else {
    std::snprintf(h.notice, sizeof h.notice, "%s", "Minimap On");
  }
}

// A blob of land with a lake and a river across it, 4 m cells.
void build_map() {
  // The map is built once and then kept. A second pass would append every run again, and could
  // move the array that an earlier minimap_map_t points into.
  if (!st.runs.empty()) return;
  constexpr int kSide = 100;
  for (int r = 0; r < kSide; ++r) {
    int start = -1, layer_open = 0;
    // Goes one column past the row's end. That extra column counts as layer 0, which closes a run
    // still open at the edge.
    for (int c = 0; c <= kSide; ++c) {
      int layer = 0;
      if (c < kSide) {
        // Cells are counted from the middle of the grid, so the shapes below are in cells, not
        // metres.
        const float x = float(c - 50), y = float(r - 50);
        // The shore's radius swings between 32 and 44 cells three times around the circle, which
        // gives the land three lobes.
        const float land = 38 + 6 * std::sin(std::atan2(y, x) * 3);
        const bool lake = (x - 12) * (x - 12) + (y + 8) * (y + 8) < 80;
        const bool river = std::fabs(y - 0.35f * x - 18) < 2.2f;
        // Water is tested before land, so the lake cuts into the land and the river goes on beyond
        // the shore to the map's edges.
        if (lake || river)
          layer = 2;
        else if (x * x + y * y < land * land)
          layer = 1;
      }
      if (layer != layer_open) {
        // Layer 0 is left out of the runs. In row 42 the lake covers columns 54 to 70; the change
        // is seen at column 71, and the run is start 54, length 17, row 42, layer 2.
        if (layer_open)
          st.runs.push_back({uint16_t(start), uint16_t(c - start), uint8_t(r), uint8_t(layer_open)});
        start = c, layer_open = layer;
      }
    }
  }
  // w and h are half sizes, and turn is in radians, counterclockwise. The corners go round the
  // outline in order: centre (50, 75) with 20, 14 and no turn gives (30, 61), (70, 61), (70, 89),
  // (30, 89).
  const auto building = [](float cx, float cy, float w, float h, float turn, int32_t cls) {
    minimap_landmark_t l = {};
    const float c = std::cos(turn), s = std::sin(turn);
    const float dx[4] = {-w, w, w, -w}, dy[4] = {-h, -h, h, h};
    for (int i = 0; i < 4; ++i) l.x[i] = cx + dx[i] * c - dy[i] * s, l.y[i] = cy + dx[i] * s + dy[i] * c;
    l.class_ = cls;
    return l;
  };
  // The last landmark and the last vehicle straddle the ring: the one is cut, the other left out.
  st.landmarks = {building(-75, 62, 30, 18, 0.3f, 2),  building(50, 75, 20, 14, 0.0f, 0),
                  building(87, -50, 14, 22, 0.6f, 1),  building(-37, -87, 0.8f, 0.8f, 0.0f, 3),
                  building(-112, -25, 16, 12, -0.4f, 0), building(188, 60, 24, 24, 0.2f, 0)};
  st.vehicles = {{30, 20, 0.3f, 1, 2}, {-62, -37, 1, 0, 0}, {-30, 112, 0, 1, 1}, {197, -40, 1, 1, 2}};
}

int32_t synthetic_source(const char *code, minimap_bounds_t *bounds, minimap_map_t *map) {
  if (std::strcmp(code, "SYNTH") != 0) return 0;
  // Must come before the pointers and sizes are taken, as the vectors are empty until the first
  // call. The bounds of 400 m a side match 100 cells of 4 m.
  build_map();
  *bounds = minimap_bounds_t{"SYNTH", -200, -200, 200, 200};
  *map = minimap_map_t{"SYNTH", 100, 100, st.runs.data(), st.runs.size(), st.landmarks.data(),
                       st.landmarks.size(), st.vehicles.data(), st.vehicles.size()};
  return 1;
}

// Starts from the HUD with the waypoint ahead and switches off what would draw over or beside the
// minimap. The compass stays on.
void minimap_hud(bool with_map) {
  hud_base(false);
  cp_hud_t &h = st.hud;
  h.waypoint_on = 0;
  h.route_count = 0;
  h.reminder_text[0] = 0;
  h.notice[0] = 0;
  h.minimap_on = 1;
  if (!with_map) {
    std::snprintf(h.level, sizeof h.level, "%s", "CUSTOM1");
    std::snprintf(h.map_message, sizeof h.map_message, "%s", "No map information");
    return;
  }
  std::snprintf(h.level, sizeof h.level, "%s", "SYNTH");
  h.map_waypoint_on = 1;
  // Lies outside the map's bounds, which end at 200 on both axes.
  h.map_waypoint[0] = 400, h.map_waypoint[1] = 500;
  const minimap_creature_t creatures[4] = {{38, 45, 1, 3}, {-50, 75, 0, 1}, {100, -25, 0, 0}, {-20, -62, 1, 2}};
  h.creature_count = 4;
  std::memcpy(h.creatures, creatures, sizeof creatures);
}

void map_view_hud() {
  hud_base(false);
  cp_hud_t &h = st.hud;
  h.waypoint_on = 0, h.route_count = 0, h.notice[0] = 0;
  st.picture_cells.assign(200 * 100, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 200; ++x) {
      const float dx = float(x) - 100, dy = float(y) - 50;
      uint32_t c = 0xFF3A6B2Eu;  // grass
      // An ellipse about 35 cells to each side and 17 up and down. The order of these tests
      // matters, since a later one overwrites an earlier: paths cross the lake, and sand covers
      // the paths.
      if (dx * dx / 4 + dy * dy < 300) c = 0xFF2F62B8u;  // lake
      if (x % 40 == 0 || y % 25 == 0) c = 0xFF8C8C80u;  // paths
      if (x > 150 && y < 30) c = 0xFFC8B070u;           // sand
      st.picture_cells[y * 200 + x] = c;
    }
  // 200 x 100 cells over a 200 x 100 area, so one cell is one unit of the world.
  st.picture = level_actions_map_t{{-100, -50, 100, 50}, 200, 100, st.picture_cells.data(), 1};
  h.map_view = &st.picture;
  h.map_view_alpha = 1;
  // Takes the finished picture, so it comes after st.picture is set.
  cp_map_cursor(&st.picture, h.map_cursor, &h.map_cursor_clamped, -40, 10);
}

void script_frame() {
  // All three pixel buffers get their final size here, so the pointers stored in st.textures below
  // stay good until the next call.
  st.texture_pixels.assign(3, std::vector<uint8_t>(32 * 32 * 4));
  for (int t = 0; t < 3; ++t)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t *p = &st.texture_pixels[size_t(t)][size_t(y * 32 + x) * 4];
        const bool check = ((x / 8) + (y / 8)) % 2 == 0;
        // BGRA, as the script engine loads pictures; alpha falls off from the centre.
        const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 22.0f;
        // About 246 next to the centre and 0 in the corners, where d is just under 1. The max
        // keeps a negative value from being cast to an unsigned byte.
        const uint8_t a = uint8_t(std::max(0.0f, 1.0f - d) * 255);
        const uint8_t hi = check ? 230 : 90;
        if (t == 0) p[0] = 40, p[1] = 60, p[2] = hi;   // red checker
        if (t == 1) p[0] = 40, p[1] = hi, p[2] = 60;   // green checker
        if (t == 2) p[0] = hi, p[1] = 120, p[2] = 40;  // blue checker
        p[3] = a;
      }
  st.textures.clear();
  // Texture ids start at 1, and the first field of each draw command below names one of them. The
  // last field is the blend mode; the scene uses 0, 1 and 2.
  for (uint32_t t = 0; t < 3; ++t) st.textures.push_back({t + 1, 32, 32, st.texture_pixels[t].data()});
  st.draws = {
      {1, 0, 0, 32, 32, 60, 150, 150, 150, 0xFFFFFFFFu, 0},
      {2, 0, 0, 32, 32, 245, 150, 150, 150, 0xC0FFFFFFu, 1},
      {3, 0, 0, 32, 32, 430, 150, 150, 150, 0xFFFFFFFFu, 2},
      {3, 0, 0, 32, 32, 300, 250, 120, 120, 0xFFFF8040u, 2},
  };
  // The list id stays 7 because each call makes the same pixels. The painter keeps textures while
  // the id is unchanged, so pictures that differ between calls would need a new id.
  st.script = dvh_script_frame_t{7, 640, 480, st.draws.data(), int32_t(st.draws.size()), st.textures.data(),
                                 int32_t(st.textures.size())};
}

}  // namespace

const std::vector<std::string> &names() {
  static const std::vector<std::string> n = {"cheats", "cheats-feedback", "objectives", "hud-ahead",
                                             "hud-behind", "minimap", "minimap-none", "map-view",
                                             "script"};
  return n;
}

void install_map_source() {
  minimap_set_source(synthetic_source);
}

bool fill(const std::string &name, float width, float height, dmp_frame_t *f) {
  *f = dmp_frame_t{};
  f->width = width, f->height = height;
  // Scale 1.2 at a height of 480 and 2.7 at 1080. The limits are 1 and 4, so a height of 8000
  // gives 4 and not 20.
  f->ui_scale = std::fmin(4.0f, std::fmax(1.0f, height / 480.0f * 1.2f));
  if (name == "cheats" || name == "cheats-feedback") {
    menu_rows();
    f->menu_open = 1;
    f->rows = st.rows.data();
    f->row_count = int32_t(st.rows.size());
    f->footer_lines = 2;
    f->title = "Cheats";
    f->help = "Left/Right change the value. Enter toggles. F10 or Esc closes the menu.";
    f->counter_text = "FPS: 59.9";
    if (name == "cheats-feedback") {
      f->feedback = "Invulnerability On";
      f->counter_text = nullptr;
      // Only marks the pointer as present; its position stays 0, 0. The caller can move it once a
      // first draw has laid the panel out.
      f->pointer_valid = 1;
    }
  } else if (name == "objectives") {
    objective_rows();
    f->menu_open = 1, f->objectives_open = 1, f->page = 1;
    f->rows = st.rows.data();
    f->row_count = int32_t(st.rows.size());
    f->footer_lines = 2;
    f->title = "Objectives";
    f->close_hint = "Esc/B or F3 close";
  } else if (name == "hud-ahead" || name == "hud-behind") {
    hud_base(name == "hud-behind");
    f->hud = &st.hud;
  } else if (name == "minimap" || name == "minimap-none") {
    // Needed for both scenes: the source answers for "SYNTH" and returns 0 for the "CUSTOM1" of
    // the scene without a map.
    install_map_source();
    minimap_hud(name == "minimap");
    f->hud = &st.hud;
  } else if (name == "map-view") {
    map_view_hud();
    f->hud = &st.hud;
  } else if (name == "script") {
    script_frame();
    f->script_draw = &st.script;
  } else {
    return false;
  }
  return true;
}

std::vector<uint32_t> game_picture(int width, int height) {
  std::vector<uint32_t> px(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float fy = float(y) / float(height), fx = float(x) / float(width);
      uint32_t r, g, b;
      // The horizon lies between 0.46 and 0.64 of the height. With fy held below that in the sky,
      // each colour stays under 256 and does not spill into its neighbour when shifted.
      const float ridge = 0.55f + 0.06f * std::sin(fx * 9.0f) + 0.03f * std::sin(fx * 23.0f);
      if (fy < ridge) {  // sky
        r = uint32_t(90 + 60 * fy), g = uint32_t(130 + 70 * fy), b = uint32_t(190 + 40 * fy);
      } else {  // ground with a little texture
        const uint32_t n = uint32_t((x * 7 + y * 13) % 17);
        r = 60 + n, g = uint32_t(80 + 40 * (1 - fy)) + n, b = 40 + n / 2;
      }
      // The game's top byte holds whatever the frame had.
      px[size_t(y) * size_t(width) + size_t(x)] = 0xAB000000u | r << 16 | g << 8 | b;
    }
  return px;
}

std::vector<uint8_t> to_rgba(const std::vector<uint32_t> &pixels) {
  std::vector<uint8_t> out(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i) {
    out[i * 4 + 0] = uint8_t(pixels[i] >> 16);
    out[i * 4 + 1] = uint8_t(pixels[i] >> 8);
    out[i * 4 + 2] = uint8_t(pixels[i]);
    // The top byte of the source is dropped. Game pixels carry 0xAB there, which would make the
    // written picture partly transparent.
    out[i * 4 + 3] = 255;
  }
  return out;
}

}  // namespace overlay_scenes
