// The Vulkan bridge and the GPU operations table over its renderer. One bridge per process,
// plain static state, used only from the game's main guest thread.
#include "lx_vk_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ddraw_d3d.h"
#include "dvh_present.h"
#include "dvh_rgb565.h"
#include "dvh_vk_compose.h"
#include "dvh_vk_probe.h"
#include "dvh_vk_readback.h"
#include "lx_gpu_ops.h"
#include "lx_log.h"

namespace {

// Picks Vulkan or software for the run, keeps the one renderer alive on the window and feeds it
// both the Direct3D layer's draws and finished 2D frames. Control starts in lx_vk_configure, which
// sets the active flag and installs k_gpu_ops; attach then makes the renderer. From there op_begin
// or a present opens a frame, the op_ functions or submit_layer fill it, and end_and_present
// closes it. All of this shares the static record `s`. Any failure to start or loss of the device
// clears the active flag and removes the table, so later attaches return at once.
struct Bridge {
  dvh_config_t settings{};
  char env_renderer[32] = "";
  char cli_renderer[32] = "";
  char cli_graphics_card[144] = "";
  // An empty path means no cache file; attach then hands the renderer a null path.
  char cache_path[512] = "";
  dvh_renderer_decision_t decision{};
  char notice[512] = "";
  bool active = false;
  dvh_vk_renderer *renderer = nullptr;
  // True between a successful begin_frame and end_and_present. A present reuses a frame that
  // op_begin opened, so the 3D draws and the layers end up in the same picture.
  bool frame_open = false;
  // Raised with each attach, device loss and shutdown, since textures die with their renderer. The
  // Direct3D layer reads it through op_generation to learn that its ids are stale.
  uint32_t generation = 0;
  // The last size that was not zero, kept through a resize to zero so that the layout sums still
  // have something to work with.
  uint32_t window_width = 0, window_height = 0;
  // The size the renderer last accepted, not the one last asked for; op_target_size and the
  // viewport in op_scissor rely on that.
  uint32_t render_width = 0, render_height = 0;
  bool fullscreen = false;
  // Scratch RGBA pixels for 2D frames. The bridge owns the block, reuses it from frame to frame
  // and frees it in lx_vk_shutdown.
  uint8_t *conversion = nullptr;
  size_t conversion_capacity = 0;
  bool direct3d = false;  // the Direct3D layer has asked for a frame this run
  // Each kind of dropped picture is logged once a renderer, so a broken frame path is seen
  // without a line per frame.
  bool conversion_told = false, layer_told = false, present_told = false;
};

Bridge s;

// snprintf cuts long text to fit and always ends it with a zero, so a 32-byte field holds 31
// characters. Null is stored as empty text, which the rest of the bridge reads as "not given".
void keep_text(char *out, size_t size, const char *text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// `why` must not be null. Trailing stops and spaces are cut by length, leaving the text untouched:
// "No device. " is printed as "No device" followed by the notice's own stop.
void set_notice(const char *why) {
  // Reasons that are whole sentences end in a full stop of their own; the notice adds one.
  int length = int(std::strlen(why));
  while (length > 0 && (why[length - 1] == '.' || why[length - 1] == ' ')) --length;
  std::snprintf(s.notice, sizeof s.notice,
                "Vulkan could not start: %.*s. The game runs with the Software renderer.", length, why);
}

// Software from here on, with the reason kept and the player told.
void fall_back(const char *message) {
  s.active = false;
  // The active flag and the installed table change together here, in device_lost and in
  // lx_vk_configure, so the Direct3D layer does not keep drawing through a renderer that will not
  // come.
  lx_d3d_set_gpu(nullptr);
  s.decision.chosen = DVH_RENDERER_SOFTWARE;
  s.decision.fallback = 1;
  // The message is copied into the record, so a caller may pass a local buffer, as attach does
  // with its error text.
  std::snprintf(s.decision.reason, sizeof s.decision.reason, "Vulkan window init failed: %s", message);
  set_notice(message);
}

void renderer_log(const char *line, void *) {
  if (line && *line) lx_log("vulkan", "%s", line);
}

// The 3D render box for the window: a custom size, else the preset's box with a missing
// dimension taken from the window.
dvh_size_t render_box(uint32_t window_width, uint32_t window_height, bool fill_from_window) {
  // A negative preset means a custom size, which counts only when both dimensions are positive.
  // With a custom 1920x0 and a 1280x720 window, attach (fill_from_window true) gets 1280x720,
  // while op_begin (false) gets 0x0 and leaves the choice to dvh_choose_render_size.
  const dvh_config_t &c = s.settings;
  if (c.render_preset < 0 && c.render_width > 0 && c.render_height > 0)
    return dvh_size_t{c.render_width, c.render_height};
  if (c.render_preset < 0) {
    dvh_size_t none{0, 0};
    if (fill_from_window) none = dvh_size_t{int32_t(window_width), int32_t(window_height)};
    return none;
  }
  dvh_size_t box =
      dvh_render_box(c.render_preset, c.aspect_ratio, int32_t(window_width), int32_t(window_height));
  // Each dimension is filled on its own, so a preset that fixes just the height keeps it and takes
  // the window's width.
  if (fill_from_window) {
    if (box.width <= 0) box.width = int32_t(window_width);
    if (box.height <= 0) box.height = int32_t(window_height);
  }
  return box;
}

// Does nothing without a renderer, so it can be called twice. The open-frame flag goes too, as a
// frame cannot outlive its renderer. The generation is left to the callers, each of which raises
// it.
void destroy_renderer() {
  if (s.renderer) dvh_vk_renderer_destroy(s.renderer);
  s.renderer = nullptr;
  s.frame_open = false;
}

// The device is gone for good: said once with where it was met, the renderer released so SDL's
// renderer can take the window, and the player told. The game's calls are answered as before (a
// lost device fails its draws); its DirectDraw frames go on through the software path.
void device_lost(const char *where) {
  lx_log("vulkan", "Vulkan device lost while %s; DirectDraw frames go on through SDL's renderer%s", where,
         s.direct3d ? ", the 3D view stops" : "");
  destroy_renderer();
  // The textures went with the renderer, so the ids held by the Direct3D layer must be seen as
  // dead.
  ++s.generation;
  s.active = false;
  lx_d3d_set_gpu(nullptr);
  s.decision.chosen = DVH_RENDERER_SOFTWARE;
  s.decision.fallback = 1;
  std::snprintf(s.decision.reason, sizeof s.decision.reason, "Vulkan device lost while %s", where);
  // Once Direct3D has asked for a frame, the player is told to restart, because the software path
  // carries on the DirectDraw frames but not the 3D view.
  if (s.direct3d)
    std::snprintf(s.notice, sizeof s.notice,
                  "The Vulkan device was lost while %s. The game's 3D view needs it: restart the game.",
                  where);
  else
    std::snprintf(s.notice, sizeof s.notice,
                  "The Vulkan device was lost while %s. The game runs on with the Software renderer.", where);
}

// Shared by the window and the headless attach; a null window gives an offscreen renderer. Any
// earlier renderer is destroyed first and the generation raised, even if the new one then fails to
// start.
bool attach(void *window, int32_t width, int32_t height, int32_t fullscreen) {
  destroy_renderer();
  ++s.generation;
  // A new renderer gets a fresh chance to report each kind of dropped picture once.
  s.conversion_told = s.layer_told = s.present_told = false;
  // Negative sizes become 0 before the cast; otherwise -1 would turn into 4294967295.
  const uint32_t w = width > 0 ? uint32_t(width) : 0, h = height > 0 ? uint32_t(height) : 0;
  const dvh_size_t box = render_box(w, h, true);
  dvh_vk_renderer_options_t o{};
  o.window = window;
  o.gpu_request = s.settings.graphics_card;
  o.pipeline_cache_path = s.cache_path[0] ? s.cache_path : nullptr;
  // Only a starting value: op_begin passes the real guest size before it opens a frame.
  o.guest_width = 640;
  o.guest_height = 480;
  o.internal_width = uint32_t(box.width > 0 ? box.width : 0);
  o.internal_height = uint32_t(box.height > 0 ? box.height : 0);
  o.window_width = w;
  o.window_height = h;
  o.aspect_ratio = s.settings.aspect_ratio;
  o.stretch = uint32_t(s.settings.presentation);
  o.vsync = uint32_t(s.settings.vsync);
  // The renderer is given at least one sample, so a setting of 0 or less becomes 1.
  o.msaa = s.settings.msaa > 0 ? uint32_t(s.settings.msaa) : 1;
  o.texture_filter = uint32_t(s.settings.texture_filter);
  o.ambient_occlusion = s.settings.ambient_occlusion;
  o.water_refraction = uint32_t(s.settings.water_refraction);
  o.enhanced_sky = uint32_t(s.settings.enhanced_sky);
  o.max_object_detail = uint32_t(s.settings.max_object_detail);
  o.fov = float(s.settings.fov);
  o.log = renderer_log;
  char error[256] = "";
  s.renderer = dvh_vk_renderer_create(&o, error, sizeof error);
  if (!s.renderer) {
    lx_log("vulkan", "Vulkan window initialization failed (%s); falling back to Software", error);
    fall_back(error);
    return false;
  }
  // Sizes are recorded only after the renderer exists, so they describe the one now held.
  s.window_width = w;
  s.window_height = h;
  s.render_width = o.internal_width;
  s.render_height = o.internal_height;
  s.fullscreen = fullscreen != 0;
  // Fullscreen is not among the options filled in above, so it is handed over here along with the
  // same vsync and stretch values.
  dvh_vk_renderer_set_present_options(s.renderer, o.vsync, s.fullscreen, o.stretch);
  return true;
}

// Callers check that a renderer exists before they come here.
bool lost() {
  return dvh_vk_renderer_is_device_lost(s.renderer) != 0;
}

// True when the renderer's device is lost, which then ends the renderer.
bool gone(const char *where) {
  // After a true result s.renderer is null and the table is removed, so the caller must return
  // without another renderer call.
  if (!lost()) return false;
  device_lost(where);
  return true;
}

// Begins the renderer's frame; a device found lost there ends the renderer.
bool begin_frame() {
  // A frame can fail to start without the device being lost. The renderer then stays, and the next
  // op_begin or present tries again.
  s.frame_open = dvh_vk_renderer_begin_frame(s.renderer) != 0;
  if (!s.frame_open) gone("starting a frame");
  return s.frame_open;
}

// Opens a frame for a present when none is; false when none could be.
bool open_for_present() {
  return s.frame_open || begin_frame();
}

// `where` names the present for the line of a lost device.
void end_and_present(const char *where) {
  // Cleared before the outcome is known: whether or not the picture reached the window, the next
  // draw or present has to begin a new frame.
  s.frame_open = false;
  if (dvh_vk_renderer_end_and_present(s.renderer)) return;
  // The loss check comes first, so a lost device is reported as such and does not use up the
  // single "not presented" line.
  if (!gone(where) && !s.present_told) {
    // A window without area or a surface being made again: the next frames rebuild and go on.
    s.present_told = true;
    lx_log("vulkan", "a frame was not presented (window %ux%u); later ones are not logged", s.window_width,
           s.window_height);
  }
}

// A layer the renderer refused is said once; the frame is presented without it.
void submit_layer(uint32_t layer, const void *pixels, uint32_t width, uint32_t height,
                  const dvh_vk_layer_options_t *options) {
  // The submit is on the left of the test, so it runs every time; layer_told only silences the log
  // line.
  if (dvh_vk_renderer_submit_layer_ex(s.renderer, layer, pixels, width, height, options) || s.layer_told)
    return;
  s.layer_told = true;
  lx_log("vulkan", "composition layer %u (%ux%u) was refused; frames show without it", layer, width, height);
}

// ---- The operations ----

bool op_available() {
  // An active Vulkan choice is not enough: with the virtual backend in use the operations count as
  // unavailable.
  return s.active && lx_window_backend() != lx_virtual_backend();
}

// Called before the 3D draws of a frame. Sizes change only while no frame is open; a call inside
// an open frame merely confirms that the device is still there.
bool op_begin(uint32_t guest_width, uint32_t guest_height) {
  // Set even when no renderer exists yet, because the wording of a later device loss depends on
  // whether the game uses Direct3D at all.
  s.direct3d = true;
  if (!s.renderer) return false;
  if (s.frame_open) return !gone("drawing the 3D scene");
  const dvh_size_t box = render_box(s.window_width, s.window_height, false);
  // Both start as the guest's size, for example 640x480, before dvh_choose_render_size is given
  // their addresses to write its choice.
  int32_t width = int32_t(guest_width), height = int32_t(guest_height);
  dvh_choose_render_size(box.width, box.height, int32_t(s.window_width), int32_t(s.window_height),
                         int32_t(guest_width), int32_t(guest_height), &width, &height);
  dvh_vk_renderer_set_guest_size(s.renderer, guest_width, guest_height);
  // The renderer is asked to resize only when the size really differs. If it refuses, the recorded
  // size stays as it was and still matches the target being drawn to.
  if (width > 0 && height > 0 && (uint32_t(width) != s.render_width || uint32_t(height) != s.render_height) &&
      dvh_vk_renderer_set_internal_size(s.renderer, uint32_t(width), uint32_t(height))) {
    s.render_width = uint32_t(width);
    s.render_height = uint32_t(height);
    lx_log("vulkan", "3D render target %ux%u for a %ux%u screen", s.render_width, s.render_height,
           guest_width, guest_height);
  }
  // Catches a device lost during the size calls above before a frame is begun on it.
  if (gone("drawing the 3D scene")) return false;
  return begin_frame();
}

void op_target_size(uint32_t *width, uint32_t *height) {
  if (width) *width = s.render_width;
  if (height) *height = s.render_height;
}

// Any filter but the original one wants mip levels, so the answer follows the settings and needs
// no renderer.
bool op_uses_mips() {
  return s.settings.texture_filter != DVH_FILTER_ORIGINAL;
}

// Returns 0 when there is no renderer. 0 stands for "no texture", and op_texture_destroy ignores
// it.
uint64_t op_texture_create(const dvh_vk_texture_desc_t *desc, const void *pixels) {
  return s.renderer ? dvh_vk_renderer_create_texture(s.renderer, desc, pixels) : 0;
}

bool op_texture_update(uint64_t id, const dvh_vk_texture_desc_t *desc, const void *pixels,
                       const int32_t *rect) {
  return s.renderer && dvh_vk_renderer_update_texture(s.renderer, id, desc, pixels, rect) != 0;
}

bool op_texture_alive(uint64_t id) {
  return s.renderer && dvh_vk_renderer_texture_alive(s.renderer, id) != 0;
}

void op_texture_destroy(uint64_t id) {
  if (id && s.renderer) dvh_vk_renderer_destroy_texture(s.renderer, id);
}

// The viewport is set to the whole render target on each call, so it follows a size changed by
// op_begin. The scissor values are passed on unscaled and must be in render-target pixels, as
// op_target_size reports them.
void op_scissor(uint32_t enable, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  dvh_vk_renderer_set_viewport(s.renderer, 0, 0, s.render_width, s.render_height);
  dvh_vk_renderer_set_scissor(s.renderer, enable, x, y, width, height);
}

bool op_draw(const dvh_vk_draw_state_t *state, uint32_t primitive, const dvh_vk_vertex_t *vertices,
             uint32_t vertex_count, const uint16_t *indices, uint32_t index_count) {
  // Only a submitted draw counts as success; every other result of the renderer becomes false.
  return dvh_vk_renderer_draw(s.renderer, state, primitive, vertices, vertex_count, indices, nullptr,
                              index_count) == DVH_VK_DRAW_SUBMITTED;
}

void op_clear(bool clear_colour, uint32_t colour, bool clear_depth, float depth) {
  dvh_vk_renderer_clear(s.renderer, clear_colour, colour, clear_depth, clear_depth, 0, depth);
}

void op_select_waves(uint32_t index) {
  dvh_vk_renderer_select_waves(s.renderer, index);
}

void op_water_params(float b0, float b1, float b2, float b3, const float *field, uint32_t field_width,
                     uint32_t field_height, float strength, float water_scale) {
  // The argument order differs from the table's: b0 to b3 come first there and last here.
  dvh_vk_renderer_set_water_params(s.renderer, field, field_width, field_height, strength, water_scale, b0,
                                   b1, b2, b3);
}

// `p` must hold five floats; null leaves the sky parameters as they are.
void op_sky_params(const float *p) {
  if (p) dvh_vk_renderer_set_sky_params(s.renderer, p[0], p[1], p[2], p[3], p[4]);
}

void op_ao_params(int32_t level, int32_t scene, float view_tangent) {
  dvh_vk_renderer_set_ao_params(s.renderer, level, scene, view_tangent);
}

bool op_read_scene(const dvh_vk_rect_t *rect, uint32_t width, uint32_t height, uint16_t *destination,
                   uint32_t pitch) {
  return dvh_vk_renderer_read_scene_rgb565(s.renderer, rect, width, height, destination, pitch) != 0;
}

bool op_read_last(uint16_t *destination, uint32_t width, uint32_t height, uint32_t pitch) {
  return s.renderer &&
         dvh_vk_renderer_read_last_frame_rgb565(s.renderer, destination, width, height, pitch) != 0;
}

bool op_overlay(const void *bgra, uint32_t pitch, const dvh_vk_rect_t *rect, uint32_t surface_width,
                uint32_t surface_height, uint32_t opaque) {
  return dvh_vk_renderer_draw_overlay(s.renderer, bgra, pitch, rect, surface_width, surface_height, opaque) !=
         0;
}

uint32_t op_generation() {
  return s.generation;
}

// ---- 2D frames ----

// RGB565 or B, G, R, X rows into packed R, G, B, 255.
void convert_frame(const lx_frame_t *frame, uint8_t *out) {
  // Rows are stepped by the pitch, which may be larger than the visible width, while the output is
  // packed with no gaps. `out` must have room for width * height * 4 bytes.
  const auto *row = static_cast<const uint8_t *>(frame->pixels);
  for (int32_t y = 0; y < frame->height; ++y, row += frame->pitch) {
    for (int32_t x = 0; x < frame->width; ++x, out += 4) {
      if (frame->xrgb) {
        const uint8_t *p = row + size_t(x) * 4;
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
      } else {
        // The pixel is put together from two bytes, low byte first, so the row needs no 16-bit
        // alignment. Bytes 00 F8 give 0xF800, which is pure red in RGB565, and red is then taken
        // from bits 16 to 23 of the widened colour.
        const uint32_t c =
            dvh_rgb565_to_xrgb(uint32_t(row[size_t(x) * 2]) | uint32_t(row[size_t(x) * 2 + 1]) << 8);
        out[0] = uint8_t(c >> 16), out[1] = uint8_t(c >> 8), out[2] = uint8_t(c);
      }
      out[3] = 255;
    }
  }
}

// The buffer only grows. realloc's result goes through a separate pointer, so on failure the old
// block and its capacity stay valid and owned.
bool grow_conversion(size_t bytes) {
  if (bytes <= s.conversion_capacity) return true;
  void *grown = std::realloc(s.conversion, bytes);
  if (!grown) return false;
  s.conversion = static_cast<uint8_t *>(grown);
  s.conversion_capacity = bytes;
  return true;
}

// The other options stay zero. That includes the rectangle, which only the picture layer of a 2D
// frame sets.
dvh_vk_layer_options_t present_layer(int32_t blend_mode) {
  dvh_vk_layer_options_t o{};
  o.present_pass = 1;
  o.blend_mode = blend_mode;
  return o;
}

}  // namespace

extern "C" {

// Filled by position, so the order must match lx_gpu_ops_t exactly. op_available and op_uses_mips
// have the same signature, and swapping them would still compile.
const lx_gpu_ops_t k_gpu_ops = {
    "Vulkan",          op_available,      op_begin,         op_target_size,     op_uses_mips,
    op_texture_create, op_texture_update, op_texture_alive, op_texture_destroy, op_scissor,
    op_draw,           op_clear,          op_select_waves,  op_water_params,    op_sky_params,
    op_ao_params,      op_read_scene,     op_read_last,     op_overlay,         op_generation,
};

void lx_vk_set_cli_overrides(const char *renderer, const char *graphics_card) {
  keep_text(s.cli_renderer, sizeof s.cli_renderer, renderer);
  keep_text(s.cli_graphics_card, sizeof s.cli_graphics_card, graphics_card);
}

void lx_vk_set_env_renderer(const char *value) {
  keep_text(s.env_renderer, sizeof s.env_renderer, value);
}

// Call it after the two override setters, whose texts it reads, and before an attach, which needs
// the active flag and the settings kept here.
void lx_vk_configure(const dvh_config_t *settings, const char *folder) {
  if (settings)
    s.settings = *settings;
  else
    dvh_config_defaults(&s.settings);
  dvh_renderer_request_t request;
  dvh_renderer_select_request(s.settings.renderer_from_file, uint32_t(s.settings.renderer), s.env_renderer,
                              s.cli_renderer, &request);
  // The outcome is written back into the settings copy, so it names the renderer requested after
  // the file, the environment and the command line were weighed.
  dvh_config_apply(&s.settings, "renderer", dvh_renderer_key(request.requested));
  // Must come before the probe below, which tests the card named in the settings.
  if (s.cli_graphics_card[0]) dvh_config_apply(&s.settings, "graphics_card", s.cli_graphics_card);

  const char *env_note = request.env_given && !request.env_valid ? " [invalid, ignored]"
                         : request.env_ignored                   ? " [ignored]"
                                                                 : "";
  // A command-line word that names no renderer counts as not given, and says so as the
  // environment's does.
  const char *cli_note = request.cli_given && !request.cli_valid ? " [invalid, ignored]" : "";
  lx_log("Linux settings",
         "renderer selection: ini=%s, env(DRAVENHOLT_RENDERER)=%s%s, cli=%s%s -> requested=%s (source=%s)",
         request.setting_present ? dvh_renderer_key(request.setting_kind) : "unset",
         s.env_renderer[0] ? s.env_renderer : "unset", env_note, s.cli_renderer[0] ? s.cli_renderer : "unset",
         cli_note, dvh_renderer_key(request.requested), dvh_renderer_source_name(request.source));

  if (folder && *folder)
    std::snprintf(s.cache_path, sizeof s.cache_path, "%s/vulkan_pipeline.cache", folder);
  else
    s.cache_path[0] = '\0';

  bool vulkan_works = false;
  static dvh_vk_probe_result_t probe;
  // The static result is cleared on each call, so a skipped probe leaves an empty message and not
  // one from an earlier configure.
  probe = dvh_vk_probe_result_t{};
  // With software requested the probe is skipped, so Vulkan is not touched at all.
  if (request.requested != DVH_RENDERER_SOFTWARE)
    vulkan_works = dvh_vk_probe_headless(s.settings.graphics_card, &probe) != 0 && probe.usable;
  dvh_renderer_resolve_policy(request.requested, 0, 0, vulkan_works, probe.message, &s.decision);
  // A device asked for by name: which one the probe took, or why the automatic choice did.
  if (vulkan_works && !dvh_gpu_request_is_auto(s.settings.graphics_card))
    lx_log("renderer", "graphics card \"%s\": %s", s.settings.graphics_card, probe.message);

  s.active = s.decision.chosen == DVH_RENDERER_VULKAN;
  s.direct3d = false;
  // Passing null matters as well: it removes a table installed by an earlier configure. The table
  // may be in place before a renderer exists, and op_begin returns false until then.
  lx_d3d_set_gpu(s.active ? &k_gpu_ops : nullptr);
  lx_log("renderer", "requested=%s chosen=%s%s (%s)", dvh_renderer_key(s.decision.requested),
         dvh_renderer_key(s.decision.chosen), s.decision.fallback ? " [fallback]" : "", s.decision.reason);

  s.notice[0] = '\0';
  // Set only when something other than software was asked for and software came out. The probe's
  // message is preferred, and the decision's reason serves when it is empty.
  if (request.requested != DVH_RENDERER_SOFTWARE && s.decision.chosen == DVH_RENDERER_SOFTWARE)
    set_notice(probe.message[0] ? probe.message : s.decision.reason);
}

// Points at the live record, so its contents change when a later fallback or device loss rewrites
// the decision.
const dvh_renderer_decision_t *lx_vk_decision(void) {
  return &s.decision;
}

const char *lx_vk_graphics_notice(void) {
  return s.notice;
}

bool lx_vk_active(void) {
  return s.active;
}

bool lx_vk_attach_window(void *window, int32_t width, int32_t height, int32_t fullscreen) {
  if (!s.active || !window) return false;
  return attach(window, width, height, fullscreen);
}

bool lx_vk_attach_headless(int32_t width, int32_t height) {
  if (!s.active) return false;
  return attach(nullptr, width, height, 0);
}

dvh_vk_renderer *lx_vk_renderer(void) {
  return s.renderer;
}

void lx_vk_window_failed(const char *message) {
  fall_back(message ? message : "");
}

void lx_vk_on_resize(int32_t width, int32_t height) {
  // A size with a zero in it, such as 0x0, is not stored but is still passed to the renderer
  // below. Layout sums keep using the last real size.
  if (width != 0 && height != 0) {
    s.window_width = uint32_t(width);
    s.window_height = uint32_t(height);
  }
  if (s.renderer) dvh_vk_renderer_on_resize(s.renderer, uint32_t(width), uint32_t(height));
}

// Remembered even without a renderer, though the next attach replaces it with its own argument.
void lx_vk_set_fullscreen(int32_t on) {
  s.fullscreen = on != 0;
  if (s.renderer)
    dvh_vk_renderer_set_present_options(s.renderer, uint32_t(s.settings.vsync), s.fullscreen,
                                        uint32_t(s.settings.presentation));
}

void lx_vk_present_frame(const lx_frame_t *frame) {
  if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0 || !s.renderer) return;
  // The order matters: when the device is lost, gone has already destroyed the renderer, and the
  // short circuit keeps begin_frame from being called on null.
  if (gone("presenting a frame") || !open_for_present()) return;
  // The bridge letterboxes the frame itself, so the renderer stretches its output.
  dvh_vk_renderer_set_present_options(s.renderer, uint32_t(s.settings.vsync), s.fullscreen, 1);
  // Replaces whatever op_ao_params left from a 3D scene, since this frame is a flat picture.
  dvh_vk_renderer_set_ao_params(s.renderer, 0, 0, 0.0f);
  // Layer 5 holds the overlay of lx_vk_present_scene and would otherwise lie over this picture.
  dvh_vk_renderer_clear_layer(s.renderer, 5);
  // Widened to size_t before multiplying, so large frames do not overflow 32 bits. A 640x480 frame
  // needs 1,228,800 bytes.
  const size_t bytes = size_t(frame->width) * size_t(frame->height) * 4;
  if (!grow_conversion(bytes)) {
    if (!s.conversion_told)
      lx_log("vulkan",
             "a %dx%d frame cannot be converted (%zu bytes not available); the last good frame stays",
             frame->width, frame->height, bytes);
    s.conversion_told = true;
  } else {
    convert_frame(frame, s.conversion);
    const lx_view_rect_t view = lx_present_view(int32_t(s.window_width), int32_t(s.window_height),
                                                frame->width, frame->height, s.settings.presentation);
    // A zero size is replaced by 1 so the divisions below stay defined.
    const float W = float(s.window_width ? s.window_width : 1),
                H = float(s.window_height ? s.window_height : 1);
    // One black pixel without a rectangle of its own is the background, seen where the picture
    // layer does not reach.
    static const uint8_t black[4] = {0, 0, 0, 255};
    dvh_vk_layer_options_t background = present_layer(DVH_VK_LAYER_OPAQUE);
    submit_layer(1, black, 1, 1, &background);
    // The rectangle is given in fractions of the window. A view at x 240 and 1440 wide in a
    // 1920-wide window runs from 0.125 to 0.875. The layer options point at this array, so it has
    // to live until submit_layer returns.
    const float rect[4] = {float(view.x) / W, float(view.y) / H, float(view.x + view.width) / W,
                           float(view.y + view.height) / H};
    dvh_vk_layer_options_t picture = present_layer(DVH_VK_LAYER_OPAQUE);
    picture.rect = rect;
    submit_layer(3, s.conversion, uint32_t(frame->width), uint32_t(frame->height), &picture);
  }
  end_and_present("presenting a frame");
}

void lx_vk_present_scene(const lx_scene_frame_t *frame) {
  if (!frame || !s.renderer) return;
  if (gone("presenting the 3D scene") || !open_for_present()) return;
  // Puts the configured stretch back, because lx_vk_present_frame leaves it at 1.
  dvh_vk_renderer_set_present_options(s.renderer, uint32_t(s.settings.vsync), s.fullscreen,
                                      uint32_t(s.settings.presentation));
  // Layers 1 and 3 are the background and picture of a 2D frame; left in place they would cover
  // the scene.
  dvh_vk_renderer_clear_layer(s.renderer, 1);
  dvh_vk_renderer_clear_layer(s.renderer, 3);
  if (frame->overlay && frame->overlay_width > 0 && frame->overlay_height > 0) {
    dvh_vk_layer_options_t overlay = present_layer(DVH_VK_LAYER_PREMULTIPLIED);
    submit_layer(5, frame->overlay, uint32_t(frame->overlay_width), uint32_t(frame->overlay_height),
                 &overlay);
  } else {
    dvh_vk_renderer_clear_layer(s.renderer, 5);
  }
  end_and_present("presenting the 3D scene");
}

// May be called again: the renderer, the buffer pointer and the capacity are all reset, and free
// accepts null. With capacity 0 a later frame allocates anew.
void lx_vk_shutdown(void) {
  destroy_renderer();
  std::free(s.conversion);
  s.conversion = nullptr;
  s.conversion_capacity = 0;
  ++s.generation;
}

}  // extern "C"
