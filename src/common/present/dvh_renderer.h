// Renderer choice and present plan: the renderer request read from the settings file, the
// environment and the command line, the decision over the outcome of the Vulkan probe, the
// renderer words, the launcher's renderer option, graphics-card ids and their matching, the 3D
// render size, three 32-bit pixel functions and the present plan. All functions are pure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dvh_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

// Renderer kinds: the settings record's DVH_RENDERER_AUTO to DVH_RENDERER_SOFTWARE.
// Request sources.
enum { DVH_SOURCE_DEFAULT = 0, DVH_SOURCE_INI = 1, DVH_SOURCE_ENV = 2, DVH_SOURCE_CLI = 3 };

typedef struct dvh_renderer_request_t {
  uint32_t setting_present, setting_kind;
  uint32_t env_given, env_valid, env_kind, env_ignored;
  uint32_t cli_given, cli_valid, cli_kind;
  uint32_t requested, source;
} dvh_renderer_request_t;

typedef struct dvh_renderer_decision_t {
  uint32_t requested, chosen, fallback;
  char reason[192];
} dvh_renderer_decision_t;

// ---- Words ----

// "auto", "d3d11", "vulkan", "software"; "auto" above 3.
const char *dvh_renderer_key(uint32_t kind);
// "Auto", "Direct3D 11", "Vulkan", "Software"; "Auto" above 3.
const char *dvh_renderer_label(uint32_t kind);
// "ini", "env", "cli", else "default".
const char *dvh_renderer_source_name(uint32_t source);
// 1 and the kind for a key compared without case; 0 otherwise.
int32_t dvh_renderer_parse(const char *text, uint32_t *kind);
int32_t dvh_renderer_available_on_platform(uint32_t kind, int32_t d3d11_available);
int32_t dvh_renderer_is_hardware(uint32_t kind);
// 1 for exactly "auto" or "software", and "direct3d11" only when Direct3D 11 is available.
int32_t dvh_launcher_renderer_valid(const char *text, int32_t d3d11_available);

// ---- Request and decision ----

// A valid command line over a non-auto setting over a valid environment over the setting
// "auto" over the default.
void dvh_renderer_select_request(int32_t setting_present, uint32_t setting_kind, const char *env_text,
                                 const char *cli_text, dvh_renderer_request_t *out);
void dvh_renderer_resolve_policy(uint32_t requested, int32_t d3d11_built_in, int32_t d3d11_works,
                                 int32_t vulkan_works, const char *vulkan_error,
                                 dvh_renderer_decision_t *out);

// ---- Graphics card ----

// "%04x:%04x", with the first 8 UUID bytes after a colon when the UUID is given and not zero.
void dvh_gpu_id_format(uint32_t vendor, uint32_t device, const uint8_t *uuid, char *out, size_t size);
int32_t dvh_gpu_request_is_auto(const char *request);
int32_t dvh_gpu_match_request(const char *request, const char *label, const char *device_name,
                              uint32_t vendor, uint32_t device, const uint8_t *uuid);

// ---- Render size ----

// The Vulkan bridge's 3D render size: the render box fitted to the guest, or a size class of
// the window's 4:3 height.
void dvh_choose_render_size(int32_t box_width, int32_t box_height, int32_t window_width,
                            int32_t window_height, int32_t guest_width, int32_t guest_height, int32_t *width,
                            int32_t *height);

// ---- Pixel functions (32-bit pixels, byte 0 lowest) ----

void dvh_bgra_to_rgba_premul(const uint32_t *source, uint32_t *destination, size_t count);
uint32_t dvh_apply_gamma_rgba(uint32_t pixel, const uint16_t *red, const uint16_t *green,
                              const uint16_t *blue);
uint32_t dvh_blend_premul_over_rgba(uint32_t destination, uint32_t source);

// ---- Present plan ----

typedef struct dvh_present_inputs_t {
  int32_t ready, blocked1, blocked2, scene, scene_direct, scale, scaled_width, scaled_height,
      second_scaled_pass, frame, extra5, extra6, extra6_option_a, extra6_option_b, previous_width,
      previous_height;
} dvh_present_inputs_t;

typedef struct dvh_present_step_t {
  uint32_t kind, a, b, c;
} dvh_present_step_t;

typedef struct dvh_present_plan_t {
  uint32_t refused, direct, scaled, second_pass, frame, extra5, extra6, extra6_option, built;
  uint32_t step_count;
  dvh_present_step_t steps[7];
} dvh_present_plan_t;

void dvh_present_plan_build(const dvh_present_inputs_t *inputs, dvh_present_plan_t *plan);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstdio>
#include <cstring>

// Gives every record of a device list (anything with `name` and `label` text arrays) a unique
// label: the name for the first device of that name, "%s (%d)" with its place among the devices
// of that name for the later ones, empty for an empty name. The one rule behind the probe's list
// and the launcher's.
template <typename Record>
void dvh_gpu_label_records(Record *records, size_t count) {
  for (size_t i = 0; records && i < count; ++i) {
    Record &r = records[i];
    int n = 1;
    for (size_t j = 0; j < i && r.name[0]; ++j) n += std::strcmp(records[j].name, r.name) == 0;
    if (!r.name[0])
      r.label[0] = '\0';
    else if (n == 1)
      std::snprintf(r.label, sizeof r.label, "%s", r.name);
    else
      std::snprintf(r.label, sizeof r.label, "%s (%d)", r.name, n);
  }
}
#endif
