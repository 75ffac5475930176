// The self-check's probes that call the host features, the HD menus, the media, the report
// client and the Vulkan renderer, and the build's facts of those parts.
#include "selfcheck_probes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dvh_settings.h"
#include "dvh_vk_probe.h"
#include "dvh_vk_renderer.h"
#include "fe_painter.h"
#include "guest_overrides.h"
#include "https_client.h"
#include "ld_loading.h"
#include "lx_features.h"
#include "lx_log.h"
#include "lx_spine.h"
#include "lx_vk_bridge.h"
#include "smk_header.h"
#include "sp_preview.h"
#include "stream_vfile.h"

extern "C" void entry_renderer_requests(const lx_cli_t *cli) {
  lx_vk_set_cli_overrides(cli->renderer, cli->graphics_card);
  lx_vk_set_env_renderer(getenv("DRAVENHOLT_RENDERER"));
}

namespace {
// The second feature start of the override probe, for the host features' probe.
int s_second_start = 0;
uint32_t s_second_installed = 0;
}  // namespace

// Two host feature starts over edition 0's registry, without guest memory (only the host side
// of each install runs): on default settings, then with the optional features on.
extern "C" void entry_probe_override_registry(lx_selfcheck_t *check) {
  dvh_config_t settings;
  dvh_config_defaults(&settings);
  uint32_t installed[2] = {}, required[2] = {};
  int started[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      settings.active_ai = DVH_AI_ENHANCED;
      settings.skip_intro = settings.dual_stow = settings.max_object_detail = settings.official_patch_117 = 1;
      settings.fov = 90;
    }
    lx_lift_register_overrides(0);
    started[pass] = lx_features_start(&settings, "", "en-116", nullptr, nullptr);
    lx_override_counts_t counts;
    lx_overrides_counts(&counts);
    installed[pass] = counts.installed;
    required[pass] = started[pass] ? counts.required_refusals : 1;  // a failed start counts as one
    lx_features_stop();
    lx_overrides_reset();
  }
  lx_registry_counts_t &r = check->registry;
  r.overrides_listed = lx_lift_override_count(0);
  r.overrides_linux_applicable = installed[1];
  r.overrides_installed_default_settings = installed[0];
  s_second_start = started[1];
  s_second_installed = installed[1];
  const char *missing = lx_lift_get(0) ? "" : "not built yet: no translated edition is linked in; ";
  if (required[1] == 0)
    lx_selfcheck_cap(
        check, "override_registry", r.overrides_listed != 0,
        "%s%u listed, %u applicable on Linux (%u with default settings), no required override refused",
        missing, r.overrides_listed, installed[1], installed[0]);
  else
    lx_selfcheck_cap(
        check, "override_registry", 0,
        "%s%u listed, %u applicable on Linux (%u with default settings), %u required overrides refused",
        missing, r.overrides_listed, installed[1], installed[0], required[1]);
}

extern "C" void entry_probe_host_features(lx_selfcheck_t *check) {
  const char *missing = lx_lift_get(0) ? "" : "not built yet: no translated edition is linked in; ";
  lx_selfcheck_cap(check, "host_features", s_second_start && s_second_installed > 0,
                   "%slx_features_start installs the shared host features over the lifted game", missing);
}

extern "C" void entry_probe_hd_menus(lx_selfcheck_t *check) {
  fe_painter *painter = fe_painter_create();
  const double width = painter ? fe_painter_text_width(painter, 0, 400, "Hg", 24.0) : 0.0;
  fe_painter_destroy(painter);
  lx_selfcheck_cap(check, "frontend_hd", width > 0,
                   "the HD front end's painter, text from the embedded face (%s)",
                   width > 0 ? "measured" : "not available");
  // The loading screen lays a 1280x960 screen with one bar out: its picture must have a width.
  ld_layout layout;
  ld_layout_make(&layout, 1280, 960, 1, 0);
  const fe_rect picture = fe_view_rect(&layout.view, layout.picture);
  lx_selfcheck_cap(check, "loading_hd", picture.x1 > picture.x0 && layout.bar_count == 1,
                   "the HD loading screen's layout at 1280x960: picture %d to %d, one gauge", picture.x0,
                   picture.x1);
}

extern "C" void entry_probe_media(lx_selfcheck_t *check) {
  entry_probe_ffmpeg(check);
  // The virtual Stream.kva needs the built-in restored records and caption fixes.
  stream_catalog_init(nullptr);
  const uint32_t audio = stream_catalog_audio_count(), captions = stream_catalog_caption_count();
  lx_selfcheck_cap(check, "stream_kva", audio > 0 && captions > 0,
                   "virtual Stream.kva: %u restored records, %u captions", audio, captions);
  entry_probe_video_subtitles(check);
  const sp_size preview = save_preview_size(640, 480);
  lx_selfcheck_cap(check, "save_pictures", preview.width == 640 && preview.height == 480,
                   "previews/<save>.png written and read by the host");
  // A TLS client context as a report's POST makes it, and a certificate store: no network.
  std::string https;
  const bool https_ok = dvh::ProbeHttpsClient(https);
  lx_selfcheck_cap(check, "bug_report_https", https_ok, "%s", https.c_str());
  entry_probe_vulkan(check);
}

// A renderer made without a window on the device the probe chooses, and torn down.
void entry_probe_vulkan(lx_selfcheck_t *check) {
  static dvh_vk_probe_result_t probe;
  probe = dvh_vk_probe_result_t{};
  if (!dvh_vk_probe_headless("", &probe) || !probe.usable || probe.chosen < 0) {
    lx_selfcheck_cap(check, "vulkan_backend", 0, "not run: no usable Vulkan device (%s)", probe.message);
    return;
  }
  dvh_vk_renderer_options_t options{};
  options.gpu_request = "";
  options.guest_width = options.internal_width = options.window_width = 64;
  options.guest_height = options.internal_height = options.window_height = 48;
  options.msaa = 1;
  char error[256] = "";
  dvh_vk_renderer *renderer = dvh_vk_renderer_create(&options, error, sizeof error);
  const bool made =
      renderer && dvh_vk_renderer_begin_frame(renderer) && dvh_vk_renderer_end_and_present(renderer);
  dvh_vk_renderer_destroy(renderer);
  if (made)
    lx_selfcheck_cap(check, "vulkan_backend", 1,
                     "a headless renderer made, one frame drawn and torn down on %s (%u shaders)",
                     probe.devices[probe.chosen].name, dvh_vk_shader_count());
  else
    lx_selfcheck_cap(check, "vulkan_backend", 0, "the headless renderer failed on %s: %s",
                     probe.devices[probe.chosen].name, error);
}

extern "C" void entry_build_parts(lx_build_parts_t *parts) {
  *parts = lx_build_parts_t{};
  parts->vulkan_compiled = 1;
  parts->shader_count = static_cast<int32_t>(dvh_vk_shader_count());
  parts->shader_bundle_sha256 = dvh_vk_shader_bundle_sha256();
  // SDL3 loads the loader for a window; without one "libvulkan.so.1" is opened directly.
  parts->vulkan_loader = "sdl3";
  static char ffmpeg[256];
  smk_ffmpeg_describe(ffmpeg, sizeof ffmpeg);
  parts->ffmpeg_libraries = ffmpeg;
  parts->bug_report_transport = "openssl";
  parts->audio_backend = entry_audio_pacer_built() ? "sdl3" : "none";
}

extern "C" int entry_ffmpeg_enabled(void) {
  return 1;
}
