// Renderer choice, graphics-card matching, render size, pixel functions and the present plan.
#include "dvh_renderer.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dvh_present.h"

namespace {

// Turns plain values into decisions and keeps nothing between calls: results are returned or
// written through the caller's pointers. A renderer is settled in two stages: the request function
// ranks setting, environment and command line into one kind, and the policy function takes such a
// kind with the probe results and yields the kind to use, plus a sentence saying why. Card
// matching compares a request with the same id text that the format function produces. The present
// plan is a short ordered step list built from flags, so building it draws nothing.
const char *const k_keys[4] = {"auto", "d3d11", "vulkan", "software"};
// Both tables are indexed by the renderer kind, so their order must follow the kind numbers 0 to
// 3.
const char *const k_labels[4] = {"Auto", "Direct3D 11", "Vulkan", "Software"};

bool given(const char *text) {
  return text && text[0];
}

// A null UUID counts as zero, so callers may pass one on without a check of their own.
bool uuid_zero(const uint8_t *uuid) {
  if (!uuid) return true;
  for (int i = 0; i < 16; ++i)
    if (uuid[i]) return false;
  return true;
}

// Formats without %s simply ignore the error argument. Text longer than the reason array is cut
// off, still terminated.
void reason(dvh_renderer_decision_t *out, uint32_t chosen, uint32_t fallback, const char *format,
            const char *error) {
  out->chosen = chosen;
  out->fallback = fallback;
  // The formats hold at most one %s, filled with the probe's error.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(out->reason, sizeof out->reason, format, error);
#pragma GCC diagnostic pop
}

}  // namespace

extern "C" {

const char *dvh_renderer_key(uint32_t kind) {
  return kind <= 3 ? k_keys[kind] : k_keys[0];
}

const char *dvh_renderer_label(uint32_t kind) {
  return kind <= 3 ? k_labels[kind] : k_labels[0];
}

const char *dvh_renderer_source_name(uint32_t source) {
  switch (source) {
    case DVH_SOURCE_INI:
      return "ini";
    case DVH_SOURCE_ENV:
      return "env";
    case DVH_SOURCE_CLI:
      return "cli";
    default:
      return "default";
  }
}

int32_t dvh_renderer_parse(const char *text, uint32_t *kind) {
  if (!given(text)) return 0;
  for (uint32_t k = 0; k < 4; ++k)
    if (strcasecmp(text, k_keys[k]) == 0) {
      // The kind is written only on a match, so a failed parse leaves the caller's value alone.
      if (kind) *kind = k;
      return 1;
    }
  return 0;
}

int32_t dvh_renderer_available_on_platform(uint32_t kind, int32_t d3d11_available) {
  if (kind == DVH_RENDERER_D3D11) return d3d11_available ? 1 : 0;
  return kind <= 3;
}

int32_t dvh_renderer_is_hardware(uint32_t kind) {
  // Auto counts as hardware here, as does a kind above 3.
  return kind != DVH_RENDERER_SOFTWARE;
}

// Compares with case and has its own word, "direct3d11", so the key "d3d11" is rejected here, and
// so is "vulkan".
int32_t dvh_launcher_renderer_valid(const char *text, int32_t d3d11_available) {
  if (!text) return 0;
  if (std::strcmp(text, "auto") == 0 || std::strcmp(text, "software") == 0) return 1;
  return d3d11_available && std::strcmp(text, "direct3d11") == 0;
}

void dvh_renderer_select_request(int32_t setting_present, uint32_t setting_kind, const char *env_text,
                                 const char *cli_text, dvh_renderer_request_t *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->setting_present = setting_present ? 1 : 0;
  // An out-of-range setting becomes auto, which lets a valid environment value win below.
  out->setting_kind = setting_kind <= 3 ? setting_kind : 0;
  out->env_given = given(env_text);
  out->env_valid = out->env_given && dvh_renderer_parse(env_text, &out->env_kind);
  out->cli_given = given(cli_text);
  out->cli_valid = out->cli_given && dvh_renderer_parse(cli_text, &out->cli_kind);
  // An explicit "auto" on the command line is valid too: with the setting at Vulkan, the request
  // becomes 0 with source CLI. Unknown text leaves cli_valid at 0 and falls through to the next
  // source.
  if (out->cli_valid) {
    out->requested = out->cli_kind, out->source = DVH_SOURCE_CLI;
  } else if (out->setting_present && out->setting_kind != 0) {
    out->requested = out->setting_kind, out->source = DVH_SOURCE_INI;
  } else if (out->env_valid) {
    out->requested = out->env_kind, out->source = DVH_SOURCE_ENV;
    // Returns early because the environment was used; the last line marks it as ignored only when
    // a higher source beat it.
    return;
  } else {
    out->requested = 0;
    out->source = out->setting_present ? DVH_SOURCE_INI : DVH_SOURCE_DEFAULT;
    return;
  }
  out->env_ignored = out->env_valid;
}

void dvh_renderer_resolve_policy(uint32_t requested, int32_t d3d11_built_in, int32_t d3d11_works,
                                 int32_t vulkan_works, const char *vulkan_error,
                                 dvh_renderer_decision_t *out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->requested = requested;
  const char *e = given(vulkan_error) ? vulkan_error : "Vulkan device unavailable";
  // Built in but not working differs from not built in: under auto, the first makes Vulkan a
  // fallback, the second makes it the normal choice with fallback 0.
  const bool d3d_ok = d3d11_built_in && d3d11_works;
  switch (requested) {
    case DVH_RENDERER_SOFTWARE:
      return reason(out, 3, 0, "selected Software renderer", e);
    case DVH_RENDERER_D3D11:
      if (d3d_ok) return reason(out, 1, 0, "selected Direct3D 11 renderer", e);
      if (d3d11_built_in)
        return vulkan_works ? reason(out, 2, 1, "Direct3D 11 unavailable; falling back to Vulkan", e)
                            : reason(out, 3, 1, "Direct3D 11 unavailable; falling back to Software", e);
      return vulkan_works
                 ? reason(out, 2, 1, "Direct3D 11 is unavailable on Linux; using Vulkan renderer", e)
                 : reason(
                       out, 3, 1,
                       "Direct3D 11 is unavailable on Linux and Vulkan failed (%s); falling back to Software",
                       e);
    case DVH_RENDERER_VULKAN:
      return vulkan_works ? reason(out, 2, 0, "selected Vulkan renderer", e)
                          : reason(out, 3, 1, "Vulkan unavailable (%s); falling back to Software", e);
    // Kinds above 3 land here as well and are treated as auto, though out->requested keeps the
    // number given.
    default:
      if (d3d_ok) return reason(out, 1, 0, "auto selected Direct3D 11 (Windows default)", e);
      if (d3d11_built_in)
        return vulkan_works
                   ? reason(out, 2, 1, "auto: Direct3D 11 unavailable; using Vulkan", e)
                   : reason(out, 3, 1, "auto: no hardware renderer available; falling back to Software", e);
      return vulkan_works ? reason(out, 2, 0, "auto selected Vulkan (Linux default)", e)
                          : reason(out, 3, 1, "auto: Vulkan unavailable (%s); falling back to Software", e);
  }
}

void dvh_gpu_id_format(uint32_t vendor, uint32_t device, const uint8_t *uuid, char *out, size_t size) {
  if (!out || size == 0) return;
  if (uuid_zero(uuid)) {
    // Only the low 16 bits of each number are printed: 0x1234 and 0x5678 give "1234:5678".
    std::snprintf(out, size, "%04x:%04x", vendor & 0xFFFF, device & 0xFFFF);
    return;
  }
  std::snprintf(out, size, "%04x:%04x:%02x%02x%02x%02x%02x%02x%02x%02x", vendor & 0xFFFF, device & 0xFFFF,
                uuid[0], uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7]);
}

int32_t dvh_gpu_request_is_auto(const char *request) {
  return !given(request) || strcasecmp(request, "auto") == 0;
}

// Returns 0 for an auto request as well as for no match, so a caller that must tell them apart
// asks dvh_gpu_request_is_auto. The label is compared with case, the ids and device name without.
int32_t dvh_gpu_match_request(const char *request, const char *label, const char *device_name,
                              uint32_t vendor, uint32_t device, const uint8_t *uuid) {
  if (dvh_gpu_request_is_auto(request)) return 0;
  if (given(label) && std::strcmp(label, request) == 0) return 1;
  char id[64];
  dvh_gpu_id_format(vendor, device, uuid, id, sizeof id);
  if (strcasecmp(id, request) == 0) return 1;
  // The short id is tried even when the card has a UUID, so it can match several cards of one
  // model.
  dvh_gpu_id_format(vendor, device, nullptr, id, sizeof id);
  if (strcasecmp(id, request) == 0) return 1;
  if (!uuid_zero(uuid)) {
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last one
    // lands in hex[32].
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", uuid[i]);
    if (strcasecmp(hex, request) == 0) return 1;
  }
  return given(device_name) && strcasecmp(device_name, request) == 0;
}

void dvh_choose_render_size(int32_t box_width, int32_t box_height, int32_t window_width,
                            int32_t window_height, int32_t guest_width, int32_t guest_height, int32_t *width,
                            int32_t *height) {
  // Sizes are held in 64 bits so that the products below cannot overflow.
  const int64_t gw = guest_width ? guest_width : 640, gh = guest_height ? guest_height : 480;
  int64_t ow, oh;
  if (box_width && box_height) {
    const dvh_size_t r = dvh_render_target({box_width, box_height}, int32_t(gw), int32_t(gh));
    ow = r.width > 0 ? r.width : gw;
    oh = r.height > 0 ? r.height : gh;
  } else {
    const int64_t w = window_width > 0 ? window_width : gw, h = window_height > 0 ? window_height : gh;
    // A window narrower than 4:3 is limited by its width, rounded up: 1000x1000 gives 3003 / 4 =
    // 750, hence class 768 and 1024x768 for a 640x480 guest. A 1920x1080 window keeps 1080, hence
    // class 1200 and 1600x1200.
    const int64_t four_three = 3 * w < 4 * h ? (3 * w + 3) / 4 : h;
    const int64_t wanted = four_three > gh ? four_three : gh;
    // Stays at 1920 when the wanted height is above 1440, so this is also the upper limit.
    int64_t size_class = 1920;
    for (int64_t c : {480, 600, 768, 960, 1200, 1440})
      if (c >= wanted) {
        size_class = c;
        break;
      }
    oh = size_class;
    if (gw * 3 == gh * 4) {
      ow = size_class * 4 / 3;
    } else {
      ow = gh ? size_class * gw / gh : 0;
      // The division can round down to 0: a 1x2000 guest gives 1920 * 1 / 2000 = 0, and the width
      // becomes 1.
      if (ow == 0) ow = gw;
    }
  }
  if (width) *width = int32_t(ow);
  if (height) *height = int32_t(oh);
}

void dvh_bgra_to_rgba_premul(const uint32_t *source, uint32_t *destination, size_t count) {
  if (!source || !destination || count == 0) return;
  // A plain loop the compiler vectorises; green and alpha stay, red and blue trade places.
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = source[i];
    // 0x80402010 becomes 0x80102040. Each pixel is read before it is written, so source and
    // destination may be the same array.
    destination[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
  }
}

uint32_t dvh_apply_gamma_rgba(uint32_t pixel, const uint16_t *red, const uint16_t *green,
                              const uint16_t *blue) {
  const uint16_t *ramps[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    // A null ramp leaves its channel unchanged. A given ramp needs 256 entries, since the channel
    // value is the index.
    if (!ramps[c]) continue;
    const uint32_t shift = 8u * uint32_t(c);
    const uint32_t v = (pixel >> shift) & 0xFFu;
    // The high byte of the 16-bit entry is the result: 0xBC00 gives 0xBC.
    pixel = (pixel & ~(0xFFu << shift)) | (uint32_t(ramps[c][v] >> 8) << shift);
  }
  return pixel;
}

uint32_t dvh_blend_premul_over_rgba(uint32_t destination, uint32_t source) {
  const uint32_t k = 255u - (source >> 24);
  uint32_t out = 0xFF000000u;
  for (uint32_t shift = 0; shift < 24; shift += 8) {
    const uint32_t d = (destination >> shift) & 0xFFu, s = (source >> shift) & 0xFFu;
    // The source is already multiplied by its alpha, so only the destination is weighted; 127
    // rounds to nearest. With d 200, s 100 and source alpha 128, k is 127 and 25527 / 255 + 100 =
    // 200.
    uint32_t v = (d * k + 127u) / 255u + s;
    // Needed when a source channel exceeds its alpha; otherwise the sum would spill into the next
    // channel.
    if (v > 255u) v = 255u;
    out |= v << shift;
  }
  return out;
}

void dvh_present_plan_build(const dvh_present_inputs_t *in, dvh_present_plan_t *plan) {
  if (!plan) return;
  std::memset(plan, 0, sizeof *plan);
  if (!in) return;
  // Separates a refused plan, which has built set and no steps, from null inputs, which leave
  // everything zero.
  plan->built = 1;
  if (!in->ready || in->blocked1 || in->blocked2) {
    plan->refused = 1;
    return;
  }
  auto step = [plan](uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    // The branches below add at most five steps, so the limit of seven is not reached.
    if (plan->step_count < 7) plan->steps[plan->step_count++] = {kind, a, b, c};
  };
  step(0, 1, 0, in->scene ? 0 : 1);
  // Direct, scaled and frame exclude one another. With scale set but a size of zero, direct is
  // ruled out too, and only frame can still add a step here.
  if (in->scene && in->scene_direct && !in->scale && !in->frame) {
    plan->direct = 1;
    step(1, 0, 0, 1);
  } else if (in->scale && in->scaled_width > 0 && in->scaled_height > 0) {
    plan->scaled = 1;
    // Compares with the previous size the caller supplies; a difference in either dimension sets
    // the step's last value to 1.
    const bool changed = in->scaled_width != in->previous_width || in->scaled_height != in->previous_height;
    step(2, 1, 2, changed ? 1 : 0);
    if (in->second_scaled_pass) {
      plan->second_pass = 1;
      step(3, 1, 2, 0);
    }
  } else if (in->frame) {
    plan->frame = 1;
    step(4, 1, 2, 1);
  }
  // The extras do not depend on the branch taken above and come after its steps, 5 before 6.
  if (in->extra5) {
    plan->extra5 = 1;
    step(5, 0, 2, 0);
  }
  if (in->extra6) {
    plan->extra6 = 1;
    // Set only when both options are on, and left at 0 when extra6 is off.
    plan->extra6_option = in->extra6_option_a && in->extra6_option_b;
    step(6, 0, 1, 0);
  }
}

}  // extern "C"
