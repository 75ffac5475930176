// The fog and shadow options and the terrain shadows' reserved dark light.
#include <cmath>

#include "ce_gameplay.h"
#include "dvh_edition.h"
#include "fixes_guest.h"
#include "fixes_slots.h"
#include "lighting_rules.h"
#include "lx_log.h"

namespace {

constexpr uint32_t kFogEntries = 1024, kFogTableBytes = kFogEntries * 4;
// The slot's address points 36 bytes into the first descriptor, so this distance is taken off to
// reach its start.
constexpr uint32_t kFogDescriptorBytes = 56, kFogBefore = 36;
constexpr uint32_t kShadowEntries = 5, kShadowStride = 92, kShadowFirst = 0x38;
// 16384 bytes are 32 rows of 256 pixels at 2 bytes each, so the range check on the rows holds for
// the largest row count accepted.
constexpr uint32_t kRampBytes = 108, kRampRowsBytes = 16384, kRampRowPixels = 256;
constexpr uint32_t kRampMinRows = 2, kRampMaxRows = 32;
// Serves twice: as the factor that dims the new dark row, and as the brightness above which a
// camera's entry is moved to that row.
constexpr float kShadowLight = 0.627f;
constexpr int kRampLines = 4;

// Replaced as a whole by scene_options_configure, which also allows the once-only lines again.
// ramp_reserved is set by terrain_shadows_frame and read by terrain_shadows_camera.
struct Options {
  int32_t fog_off = 0, shadows_off = 0, terrain_shadows = 1;
  int32_t ramp_reserved = 0;
  // Once-only lines of a session.
  bool fog_foreign[2] = {}, fog_cleared = false, shadows_cleared = false, ramp_foreign = false;
  int ramp_lines = 0;
};
Options s;

// Checks each of the two fog descriptors on its own, so one with an unexpected layout does not
// keep the other from being cleared.
void fog_off_step() {
  const uint32_t first = dvh_gva[FIXES_SLOT_FOG_TABLES] - kFogBefore;
  bool cleared = false;
  for (uint32_t d = 0; d < 2; ++d) {
    const uint32_t descriptor = first + d * kFogDescriptorBytes;
    uint32_t count[2], table[2];
    float mode;
    // The slot may be 0, in which case the address computed above has wrapped; testing it first
    // avoids any read through it.
    if (!dvh_gva[FIXES_SLOT_FOG_TABLES] || !fixes::read_u32(descriptor + 28, &count[0]) ||
        !fixes::read_u32(descriptor + 32, &table[0]) || !fixes::read_u32(descriptor + 36, &count[1]) ||
        !fixes::read_u32(descriptor + 40, &table[1]) || !fixes::read_float(descriptor + 48, &mode))
      continue;
    // Both tables must have 1024 entries and be writable over all 4096 bytes, because the code
    // below writes to them through raw host pointers.
    if (table[0] && table[1] && count[0] == kFogEntries && count[1] == kFogEntries &&
        guest_writable(table[0], kFogTableBytes) && guest_writable(table[1], kFogTableBytes)) {
      auto *levels = reinterpret_cast<uint32_t *>(g_mem_base + table[0]);
      auto *values = reinterpret_cast<float *>(g_mem_base + table[1]);
      if (scene_fog_clear(levels, values, kFogEntries, &mode) && fixes::write_float(descriptor + 48, mode))
        cleared = true;
    } else if (!s.fog_foreign[d]) {
      s.fog_foreign[d] = true;
      lx_log("graphics", "fog: the fog tables at 0x%08X are not the engine's; left as they are", descriptor);
    }
  }
  if (cleared && !s.fog_cleared) {
    s.fog_cleared = true;
    lx_log("graphics", "fog off: the world's distance fog is cleared (the sky keeps its haze)");
  }
}

void shadows_off_step() {
  const uint32_t table = dvh_gva[FIXES_SLOT_SHADOWS];
  // One check over 5 x 92 = 460 bytes covers the loop, whose last flag lies at 56 + 4 x 92 = 424.
  if (!table || !guest_writable(table, kShadowEntries * kShadowStride)) return;
  bool changed = false;
  for (uint32_t i = 0; i < kShadowEntries; ++i) {
    const uint32_t at = table + kShadowFirst + i * kShadowStride;
    // Only a flag of exactly 1 is cleared; any other value is left alone. A flag the game sets
    // again is cleared at the next step.
    if (vz_rd8(at) == 1) {
      vz_wr8(at, 0);
      changed = true;
    }
  }
  if (changed && !s.shadows_cleared) {
    s.shadows_cleared = true;
    lx_log("graphics", "shadows off: the terrain draws no object shadows");
  }
}

// The terrain's lighting ramp, read when it shows the engine's layout.
struct Ramp {
  // record and rows are guest addresses: the first is where a new scale and offset are written,
  // the second the start of the pixel rows.
  uint32_t record, rows, entries;
  float scale, offset, darkest;
  pixel_format_t format;
};

// Returns true only when the fixed fields, the row count and both memory ranges fit; on false the
// caller must not use the ramp.
bool read_ramp(Ramp *ramp) {
  const uint32_t terrain = dvh_gva[FIXES_SLOT_TERRAIN];
  uint32_t record = 0, v14 = 0, v18 = 0, v40 = 0, v4c = 0, n = 0, rows = 0;
  if (!terrain || !fixes::read_u32(terrain + 0x48, &record) || !record || !guest_writable(record, kRampBytes))
    return false;
  // The results of these reads need no test, since the whole 108-byte record was checked above.
  fixes::read_u32(record + 0x14, &v14);
  fixes::read_u32(record + 0x18, &v18);
  fixes::read_u32(record + 0x40, &v40);
  fixes::read_u32(record + 0x4C, &v4c);
  fixes::read_u32(record + 0x2C, &n);
  fixes::read_u32(record + 0x38, &rows);
  if (v14 != 32 || v18 != 1 || v40 != 2 || v4c != 256 || n < kRampMinRows || n > kRampMaxRows || !rows ||
      !guest_writable(rows, kRampRowsBytes))
    return false;
  uint8_t channels[6] = {};
  fixes::read_bytes(record + 0x65, channels, 6);
  // The record keeps shift and width of each channel; the rule takes shift and the bits lost.
  auto loss = [](uint8_t width) { return uint8_t(width >= 1 && width <= 8 ? 8 - width : 8); };
  // A channel 5 bits wide loses 3 and one 6 bits wide loses 2; a width of 0 or above 8 counts as
  // losing all 8.
  ramp->format = {channels[0],       loss(channels[1]), channels[2],
                  loss(channels[3]), channels[4],       loss(channels[5])};
  ramp->record = record;
  ramp->rows = rows;
  ramp->entries = n;
  fixes::read_float(record + 0x1C, &ramp->scale);
  fixes::read_float(record + 0x20, &ramp->offset);
  fixes::read_float(record + 0x30, &ramp->darkest);
  return true;
}

}  // namespace

extern "C" {

void scene_options_configure(int32_t fog_enabled, int32_t shadows_enabled) {
  // Must come first, as it wipes every switch, including the terrain one set further down.
  s = Options{};
  s.fog_off = fog_enabled ? 0 : 1;
  s.shadows_off = shadows_enabled ? 0 : 1;
  terrain_shadows_configure(shadows_enabled);
  lx_log("graphics", "fog %s, shadows %s", fog_enabled ? "on" : "off", shadows_enabled ? "on" : "off");
}

void scene_options_step(void) {
  if (s.fog_off) fog_off_step();
  if (s.shadows_off) shadows_off_step();
}

int32_t scene_fog_color(uint32_t *colour) {
  // The steps run even if the colour then cannot be read, so a return of 0 does not mean that
  // nothing was changed.
  scene_options_step();
  uint32_t fog = 0, copy = 0;
  if (!fixes::read_u32(dvh_gva[FIXES_SLOT_FOG_COLOR], &fog)) return 0;
  // For example 0x00204060 becomes 0xFF204060. The second global is compared with this form, so it
  // is written only when its alpha or colour differs.
  fog |= 0xFF000000u;
  if (colour) *colour = fog;
  const uint32_t second = dvh_gva[FIXES_SLOT_FOG_COLOR_COPY];
  if (fixes::read_u32(second, &copy) && copy != fog) fixes::write_u32(second, fog);
  return 1;
}

void terrain_shadows_configure(int32_t on) {
  s.terrain_shadows = on ? 1 : 0;
  // Any earlier reservation is forgotten, so cameras are left alone until terrain_shadows_frame
  // has looked at the ramp again.
  s.ramp_reserved = 0;
}

void terrain_shadows_frame(void) {
  if (!s.terrain_shadows) return;
  // Cleared before the checks so that every early return below leaves the camera step switched
  // off.
  s.ramp_reserved = 0;
  Ramp ramp;
  if (!read_ramp(&ramp)) {
    if (!s.ramp_foreign) {
      s.ramp_foreign = true;
      lx_log("graphics", "terrain shadows: the terrain ramp is not the engine's; left as it is");
    }
    return;
  }
  // A ramp already holding the dark entry is kept as it is; this is what stops the rows from being
  // rewritten at each update.
  if (engine_ramp_reserved(ramp.scale, ramp.offset, ramp.darkest)) {
    s.ramp_reserved = 1;
    return;
  }
  // Works on copies, so a refusal by engine_ramp_reserve leaves the record untouched.
  float scale = ramp.scale, offset = ramp.offset;
  if (!engine_ramp_reserve(&scale, &offset, ramp.entries, ramp.darkest)) return;
  fixes::write_float(ramp.record + 0x1C, scale);
  fixes::write_float(ramp.record + 0x20, offset);
  // Row 0, the new dark entry, is the brightest row dimmed to the shadow's light.
  const uint32_t top = ramp.rows + (ramp.entries - 1) * kRampRowPixels * 2;
  // With 16 entries the brightest row starts 15 x 512 = 7680 bytes in. At least 2 rows are
  // guaranteed, so source and target never coincide.
  for (uint32_t i = 0; i < kRampRowPixels; ++i)
    vz_wr16(ramp.rows + 2 * i, engine_scale_pixel(vz_rd16(top + 2 * i), &ramp.format, kShadowLight));
  if (s.ramp_lines < kRampLines) {
    ++s.ramp_lines;
    lx_log("graphics", "terrain shadows: %.2f of the lit ground (the ramp's darkest light was %.2f)",
           double(kShadowLight), double(ramp.darkest));
  }
  s.ramp_reserved = 1;
}

void terrain_shadows_camera(uint32_t camera, uint32_t properties) {
  // Acts only on the property block at 0x74 inside the camera itself, and only after this update's
  // ramp was confirmed.
  if (!s.ramp_reserved || !camera || properties != camera + 0x74) return;
  uint8_t perspective = 0;
  float near_value = 0, far_clip = 0;
  if (!guest_readable(properties, 88) || !fixes::read_u8(properties + 0x34, &perspective) || !perspective ||
      !fixes::read_float(properties + 0x38, &near_value) || near_value != 1.0f ||
      !fixes::read_float(properties + 0x3C, &far_clip) || far_clip != 2000.0f)
    return;
  // The 32 bytes checked here end with the word at +0x1C, the last one read.
  const uint32_t entry_record = camera + 0x22C;
  uint32_t entry = 0, flag = 0, negation = 0, current = 0;
  if (!guest_writable(entry_record, 32) || !fixes::read_u32(dvh_gva[FIXES_SLOT_TERRAIN] + 0x50, &current))
    return;
  fixes::read_u32(entry_record + 0x14, &entry);
  fixes::read_u32(entry_record + 0x18, &flag);
  fixes::read_u32(entry_record + 0x1C, &negation);
  // The entry must be the terrain's current one and the last two words must be 0 and 1 or 1 and 0.
  // Testing flag > 1 first keeps 1 - flag from wrapping.
  if (entry != current || flag > 1 || negation != 1 - flag) return;
  Ramp ramp;
  // Reads the ramp again, because entry 0 is dark only while the reservation still holds at this
  // moment.
  if (!read_ramp(&ramp) || !engine_ramp_reserved(ramp.scale, ramp.offset, ramp.darkest)) return;
  // A brightness of 0.7 is above 0.627 and moves the camera to entry 0; one of 0.5 is dark enough
  // and stays.
  if (engine_ramp_brightness(entry, ramp.entries, ramp.darkest) > kShadowLight)
    fixes::write_u32(entry_record + 0x14, 0);
}

}  // extern "C"
