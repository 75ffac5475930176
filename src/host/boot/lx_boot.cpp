#include "lx_boot.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "advapi32.h"
#include "ddraw_d3d.h"
#include "dsound.h"
#include "dvh_edition.h"
#include "dvh_game_version.h"
#include "dvh_gate.h"
#include "dvh_hash.h"
#include "dvh_level_scripts.h"
#include "dvh_play_session.h"
#include "dvh_save.h"
#include "dvh_time.h"
#include "dvh_tr.h"
#include "dvh_vpath.h"
#include "engine_heaps.h"
#include "gm_memory.h"
#include "debug_menu.h"
#include "menu_queries.h"
#include "gm_pe.h"
#include "guest_access.h"
#include "guest_overrides.h"
#include "hle_binding.h"
#include "ht_thunk.h"
#include "image_file.h"
#include "kernel32.h"
#include "lx_boot_level.h"
#include "lx_card.h"
#include "lx_features.h"
#include "lx_frontend.h"
#include "lx_gamepad.h"
#include "lx_l10n.h"
#include "lx_lift_version.h"
#include "lx_log.h"
#include "lx_modules.h"
#include "lx_mouse.h"
#include "lx_overlay.h"
#include "lx_overlay_requests.h"
#include "lx_paths.h"
#include "lx_quick.h"
#include "lx_script_engine.h"
#include "lx_session.h"
#include "lx_shutdown.h"
#include "lx_spine.h"
#include "lx_thread.h"
#include "lx_vk_bridge.h"
#include "lx_vsub.h"
#include "lx_window.h"
#include "lz32.h"
#include "msvcrt.h"
#include "pad_menu.h"
#include "pad_play.h"
#include "physics_watch.h"
#include "smackw32.h"
#include "user32.h"

namespace {

// The in-game tools' character filter in the event translation's shape.
int32_t menu_char(int32_t code) {
  return debug_menu_char(uint32_t(code));
}

constexpr uint32_t kMainStack = 0x200000;

// The run's renderer: chosen from the session, the environment and the command line by the
// Vulkan bridge, without a pipeline-cache file.
const char *choose_renderer(const dvh_config_t *session) {
  lx_vk_configure(session, nullptr);
  return dvh_renderer_name(int(lx_vk_decision()->chosen));
}

// The caller's frame hook of a test run.
void (*s_frame_hook)(void *data) = nullptr;
void *s_frame_hook_data = nullptr;
// A failed save or a refused load, told to the player as a host notice and kept in the log.
void level_notice(const char *english) {
  const char *text = dvh_tr(english);
  lx_log("notice", "%s", text);
  lx_overlay_notice(text, dvh_time_ms());
}

void boot_frame_hook(uint32_t, void *) {
  if (s_frame_hook) s_frame_hook(s_frame_hook_data);
}

// The path set of the running boot, for lx_boot_game_file.
dvh_vpath *s_paths = nullptr;
// The host folder mounted as drive C: (the host features run over it).
char s_drive_c[1024];

int fail(lx_boot_result_t *r, int status, const char *message) {
  r->status = status;
  std::snprintf(r->message, sizeof r->message, "%.199s", message);
  return status;
}

// A failed step with its cause; the whole text goes to the log, the message keeps what fits.
int fail_because(lx_boot_result_t *r, const char *format, ...) __attribute__((format(printf, 2, 3)));
int fail_because(lx_boot_result_t *r, const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lx_log("boot", "setup failed: %s", text);
  return fail(r, LX_BOOT_SETUP_FAILED, text);
}

// ExitProcess and its kin reach the boot through the import layer's exit handler; missing
// imports stop the run on their own path, so every exit code of the game passes through.
void on_exit_request(uint32_t code) {
  lx_abort(LX_STOP_EXIT, code, "ExitProcess");
}

struct BindCounts {
  uint32_t bound = 0, implemented = 0;
};

uint32_t bind_import(const char *dll, const char *name, uint32_t ordinal, void *user) {
  auto *counts = static_cast<BindCounts *>(user);
  ++counts->bound;
  const hle_entry_t *row = hle_find_import(dll, name, ordinal);
  if (row && row->fn) ++counts->implemented;
  return hle_resolve(dll, name, ordinal);
}

void run_entry(void *data) {
  const uint32_t entry = *static_cast<const uint32_t *>(data);
  lx_shutdown_mark_guest_main();
  if (!lx_modules_attach_imported()) lx_abort(LX_STOP_ABI, 0, "DllMain(DLL_PROCESS_ATTACH) failed");
  lx_call_guest(entry, LX_CDECL, 0, nullptr, 0, nullptr);
}

// The status of a stop record.
int status_of_stop(const lx_diag_t *d, int32_t *exit_code) {
  switch (d->kind) {
    case LX_STOP_EXIT:
      *exit_code = int32_t(d->va);
      return LX_BOOT_EXITED;
    case LX_STOP_MISSING:
      return std::strncmp(d->message, "user32.dll!", 11) == 0 ? LX_BOOT_REACHED_USER32
                                                              : LX_BOOT_MISSING_IMPORT;
    case LX_STOP_ABI:
      return LX_BOOT_FATAL_ABI;
    case LX_STOP_DISPATCH:
      return LX_BOOT_BAD_DISPATCH;
    case LX_STOP_NOT_LIFTED:
      return LX_BOOT_NOT_LIFTED;
    case LX_STOP_LIMIT:
      return std::strncmp(d->message, "frame", 5) == 0 ? LX_BOOT_FRAME_PRESENTED : LX_BOOT_IDLE;
    default:
      return LX_BOOT_FATAL_ABI;
  }
}

// The boot from the guest image on, once the path set and drive C: stand: one named step after
// another, each of which either goes on or ends the boot with its cause in the result.
class MountedBoot {
 public:
  MountedBoot(const lx_boot_options_t *o, lx_boot_result_t *r, const dvh_game_version_t *edition,
              const lx_lift_t *lift, const char *version, dvh_vpath *paths)
      : o_(o), r_(r), edition_(edition), lift_(lift), version_(version), paths_(paths) {}

  // The status of the boot: a setup failure's, the end a close request asked for before the
  // game started, or the run's outcome.
  int run() {
    using Step = bool (MountedBoot::*)();
    static const Step steps[] = {&MountedBoot::find_image,     &MountedBoot::lay_out_image,
                                 &MountedBoot::map_modules,    &MountedBoot::start_imports_and_settings,
                                 &MountedBoot::prepare_saves,  &MountedBoot::start_spine,
                                 &MountedBoot::start_features, &MountedBoot::bind_imports};
    for (const Step step : steps)
      if (end_asked() || !(this->*step)()) return r_->status;
    if (end_asked()) return r_->status;
    return run_guest();
  }

  // Whether the game's entry point was called.
  bool ran() const { return ran_; }

 private:
  // A SIGINT or SIGTERM (or another close request) before the game's first instruction: nothing
  // of the game runs yet to act on it, so the start-up itself ends, as the run would have after
  // it, with the exit code of a run ended by request.
  bool end_asked() {
    if (lx_shutdown_state() != LX_SHUTDOWN_REQUESTED) return false;
    r_->status = LX_BOOT_EXITED;
    r_->exit_code = 0;
    r_->shutdown_reason = lx_shutdown_reason();
    std::snprintf(r_->message, sizeof r_->message, "the start-up was ended by %s before the game started",
                  lx_shutdown_reason_name(r_->shutdown_reason));
    return true;
  }

  // The first guest image the game folder holds.
  bool find_image() {
    if (lx_boot_find_guest_image(paths_, version_, image_path_, sizeof image_path_) >= 0) return true;
    fail(r_, LX_BOOT_DATA_UNAVAILABLE, "no guest image in the game folder");
    return false;
  }

  // Reads and verifies the image, starts the guest address space and lays the image out where
  // the lift expects it.
  bool lay_out_image() {
    {
      std::vector<uint8_t> bytes;
      char unread[1200];
      if (read_image_file(image_path_, bytes, unread, sizeof unread) != ImageFileRead::Ok)
        return stop("cannot read the guest image: %s", unread);
      char digest[DVH_SHA256_HEX_SIZE];
      dvh_sha256_buffer_hex(bytes.data(), bytes.size(), digest);
      if (!lift_->meta->exe_sha256 || std::strcmp(digest, lift_->meta->exe_sha256) != 0)
        return stop("the guest image is not the build the lift was generated from");
      char why[128] = "";
      const char *cause = nullptr;
      // Kept copies and scratch buffers of an earlier run named pages of its address space.
      lx_host_reset();
      if (!gm_init(nullptr, 0))
        cause = "the guest address space cannot be reserved";
      else if (!ht_init())
        cause = "the host thunks cannot be set up";
      else if (gm_pe_map_memory(bytes.data(), bytes.size(), GM_PE_AT_PREFERRED, 0, &image_, why,
                                sizeof why) != GM_PE_OK)
        cause = why;
      if (cause) {
        gm_shutdown();
        return stop("cannot lay the guest image out in its window: %s", cause);
      }
    }
    r_->entry = image_.entry;
    r_->selfmod_entries = uint32_t(lift_->smc_count);
    r_->lift_hooks = lx_lift_hook_count(lift_->index);
    r_->overrides_listed = lx_lift_override_count(lift_->index);
    if (image_.base != lift_->meta->image_base || image_.entry != lift_->meta->entry_point) {
      gm_shutdown();
      return stop("the guest image does not sit where the lift expects");
    }
    return true;
  }

  // The translated guest DLLs the edition carries.
  bool map_modules() {
    char message[1400];  // a refused file's whole path
    lx_modules_reset();
    if (!lx_modules_map(lift_->dlls, size_t(lift_->dll_count), paths_, version_, message, sizeof message)) {
      gm_shutdown();
      return stop("%s", message);
    }
    return true;
  }

  // Sound, video, the import layer and the session settings, then the host calls that speak
  // the session's language.
  bool start_imports_and_settings() {
    // A run without a window plays its sound into SDL3's "dummy" driver.
    lx_dsound_set_headless(o_->backend ? 0 : 1);
    lx_smack_set_play_videos(o_->play_videos);
    // The registry's "NoVideo" answers from whether videos play and can be decoded, "D3D GUID"
    // and "Use D3D" from whether the hardware renderer is on.
    static const a_host_facts_t host_facts = {lx_d3d_hardware, lx_smack_videos_enabled};
    hle_advapi32_set_host_facts(&host_facts);
    hle_init(paths_, image_.base, "C:\\dravholt.exe");
    // The window system resets and configures its modules from the session settings, which are
    // the defaults, the settings file, the per-run overrides, then a custom level's session ones.
    static lx_session_hooks_t session_hooks;
    session_hooks = lx_session_hooks_t{nullptr, nullptr, lx_window_session_reset, lx_window_session_configure,
                                       choose_renderer};
    lx_level_session_hooks(&session_hooks);
    lx_settings_set_hooks(&session_hooks);
    // A settings file that cannot be read gives the defaults and its cause in the log; the run
    // goes on, and no rewrite replaces such a file (dvh_ini_set refuses it).
    lx_settings_load(o_->settings_file, &s_settings);
    // The file is read once a boot: every module takes its settings from the session's record.
    lx_vsub_init(&s_settings, version_);
    // Quick Save and Quick Load find the game's saves on its drives; the pad nudges the cursor
    // through user32.
    // Their notices, the save's name and the controls card speak the session's interface language.
    static const lx_quick_host_t quick_host = {nullptr,  nullptr, dvh_tr, dvh_tr_cp, dvh_gate_save_failed,
                                               hle_vpath};
    lx_quick_set_host(&quick_host);
    lx_level_set_notice(level_notice);
    lx_card_set_translate(dvh_tr);
    lx_gamepad_set_cursor_nudge(lx_user32_cursor_nudge);
    hle_set_exit_handler(on_exit_request);
    return true;
  }

  // The saves folder (the edition's, or the custom level's own) as drive D: with the registry
  // file in it, and the cache folder.
  bool prepare_saves() {
    const char *user_data = o_->user_data_root ? o_->user_data_root : "user_data";
    char saves[1024];
    char default_saves[1024];
    if (std::snprintf(default_saves, sizeof default_saves, "%s/saves", user_data) >=
            int(sizeof default_saves) ||
        std::snprintf(cache_, sizeof cache_, "%s/cache", user_data) >= int(sizeof cache_))
      return stop("the user-data folder's path is too long: %s", user_data);
    if (o_->saves_dir) {
      if (std::snprintf(saves, sizeof saves, "%s", o_->saves_dir) >= int(sizeof saves))
        return stop("the saves folder's path is too long: %s", o_->saves_dir);
    } else if (!dvh_game_version_saves_dir(user_data, default_saves, edition_, saves, sizeof saves)) {
      std::snprintf(saves, sizeof saves, "%s", default_saves);
    }
    // A custom level keeps its saves in a folder of its own; the registry stays the edition's.
    char level_saves[1024];
    if (!lx_level_saves_dir(saves, level_saves, sizeof level_saves))
      return stop("the custom level's saves folder's path is too long: %s", saves);
    if (!dvh_make_dirs(saves))
      return stop("cannot create the saves folder %s: %s", saves, std::strerror(errno));
    if (!dvh_make_dirs(level_saves))
      return stop("cannot create the saves folder %s: %s", level_saves, std::strerror(errno));
    // What saves killed a day ago or more left there goes before the game lists its saves.
    dvh_save_sweep(saves);
    if (std::strcmp(level_saves, saves) != 0) dvh_save_sweep(level_saves);
    if (!dvh_vpath_mount(paths_, 'D', level_saves))
      return stop("cannot map the saves folder %s as D:", level_saves);
    if (!hle_advapi32_init(saves, "C:\\", "D:\\"))
      return stop("cannot open the registry file in the saves folder %s", saves);
    return true;
  }

  // The window and its test-run limits, then the dispatch tables and the big guest lock.
  bool start_spine() {
    // The window backend (the caller's, else the virtual one), the virtual screen, and for a
    // headless run its limits: the first presented frame, or 200,000 empty message polls.
    lx_window_set_backend(o_->backend);
    lx_virtual_reset();
    lx_user32_set_message_boxes(o_->windowed);
    lx_guest_quit_reset();
    lx_shutdown_set_window_hooks(lx_user32_main_window, lx_user32_post);
    s_frame_hook = o_->frame_hook;
    s_frame_hook_data = o_->frame_hook_data;
    lx_screen_set_frame_hook(s_frame_hook ? boot_frame_hook : nullptr, nullptr);
    lx_screen_set_frame_limit(o_->windowed ? 0 : o_->frame_limit > 0 ? uint32_t(o_->frame_limit) : 1);
    lx_user32_set_idle_limit(o_->windowed ? 0 : o_->idle_limit > 0 ? uint32_t(o_->idle_limit) : 200000);
    if (!lx_spine_init(lift_->table, lift_->count, lift_->smc_table, lift_->smc_count))
      return stop("cannot start the guest runtime: the big guest lock cannot be made");
    return true;
  }

  // The import layer's hooks into the host, then (with features) the host features over the
  // lifted game, the gamepad and the check of the required replacements.
  bool start_features() {
    // Every run serves the sound packs through their virtual files; with the features, the
    // emulated memory and file calls also ask the engine heaps about the engine's reservations,
    // buffers and a custom level's missing textures.
    static hle_kernel32_hooks_t hooks;
    hooks = hle_kernel32_hooks_t{};
    hooks.sound_pack_kind = hle_sound_pack_kind;
    hooks.sound_pack_open = hle_sound_pack_open;
    lx_level_kernel32_hooks(&hooks);
    if (o_->features) {
      hooks.menu_file = l10n_menu_file;
      hooks.missing_texture = missing_texture_attempt;
      hooks.region_bytes = engine_heaps_region_bytes;
      hooks.buffer_bytes = engine_heaps_buffer_bytes;
      hooks.allocation_failed = level_allocation_failed;
      hooks.limit_exceeded = level_limit_exceeded;
      // The HD menus keep a preview beside every save and drop it with the save.
      hooks.file_deleted = lx_frontend_file_deleted;
    }
    hle_kernel32_set_hooks(&hooks);
    static msvcrt_services_t c_services;
    c_services = *lx_level_msvcrt_services();
    if (o_->features) {
      c_services.file_created = lx_frontend_file_created;
      c_services.file_finished = lx_frontend_file_finished;
    }
    hle_msvcrt_set_services(&c_services);
    hle_lz32_set_hooks(lx_level_lz32_hooks());
    engine_heaps_set_level(lx_level_heaps());
    if (o_->features) {
      lx_features_set_window(lx_features_window_system());
      // The host overlay reaches the controls card, the host's key posts, the in-game tools'
      // menus, the features' panels and pointer filters, and the level scripts' keys.
      static const lx_overlay_calls_t overlay_calls = {lx_card_shown,
                                                       lx_card_show,
                                                       lx_card_hide,
                                                       host_post_key,
                                                       host_overlay_changed,
                                                       debug_menu_open_menu,
                                                       debug_menu_close,
                                                       debug_menu_f3,
                                                       debug_menu_f10,
                                                       debug_menu_visible,
                                                       debug_menu_blocks_gameplay,
                                                       script_engine_key,
                                                       lx_features_running,
                                                       lx_features_toggle_minimap,
                                                       lx_panel_wanted,
                                                       lx_panel_draw,
                                                       menu_char,
                                                       lx_features_pointer_move,
                                                       lx_features_pointer_button,
                                                       physics_watch_request,
                                                       debug_menu_key_event,
                                                       debug_menu_show_objective,
                                                       debug_menu_start_holds_present};
      lx_overlay_set_calls(&overlay_calls);
      // The pad's menus post keys, characters and the cursor through the features' input bridge.
      static lx_pad_host_t pad_host = {
          nullptr, nullptr, host_post_key_up, host_post_char, nullptr, host_pad_cursor_set, host_game_cursor};
      pad_host.debug_menu_pad = debug_menu_pad;
      pad_host.debug_menu_show_objective = debug_menu_show_objective;
      lx_gamepad_set_host(&pad_host);
      lx_lift_register_overrides(lift_->index);
      if (!lx_features_start(&s_settings, s_drive_c, version_, o_->settings_file, cache_)) {
        gm_shutdown();
        return stop("the host features cannot be installed over the lifted game");
      }
    }
    if (o_->gamepad) {
      const dvh_gamepad_settings_t pad = s_settings.gamepad;
      lx_gamepad_init(&pad);
    }
    if (o_->features) {
      if (!guest_overrides_check()) {
        lx_features_stop();
        return stop("a required override of the lifted game is missing");
      }
      lx_override_counts_t installed;
      lx_overrides_counts(&installed);
      r_->overrides_installed = installed.installed;
      r_->required_installed = installed.required_installed;
      lx_user32_set_ui_loop(lx_host_ui_loop);
      debug_menu_start_custom_level();
    }
    return true;
  }

  // The guest DLLs' imports and the image's.
  bool bind_imports() {
    if (!lx_modules_bind(nullptr, nullptr)) return stop("a guest module's imports cannot be bound");
    BindCounts counts;
    const int unbound = gm_pe_bind(&image_, bind_import, &counts, nullptr);
    r_->imports_bound = counts.bound;
    r_->imports_implemented = counts.implemented;
    if (unbound < 0) return stop("the guest image's import tables are malformed");
    if (unbound > 0) return stop("%d of the guest image's imports cannot be bound", unbound);
    return true;
  }

  // The play session, then the game's main thread on this one until the game leaves or
  // something stops it, then the other guest threads retired and joined.
  int run_guest() {
    lx_log("Linux guest", "entry %08X, SelfMod lifted entries %u", r_->entry, r_->selfmod_entries);
    lx_log("Linux features", "%u/%u overrides installed (%u required), %u lift hooks active",
           r_->overrides_installed, r_->overrides_listed, r_->required_installed, r_->lift_hooks);
    lx_log("Linux HLE", "resolved %u/%u", r_->imports_implemented, r_->imports_bound);
    {
      dvh_config_t language = s_settings;
      dvh_config_select_language(&language, version_);
      level_session_start(version_, dvh_renderer_name(lx_settings_current()->renderer), language.language);
    }

    lx_thread_t *main_thread = lx_thread_new(kMainStack);
    if (!main_thread) {
      stop("cannot allocate the guest stack");
      return r_->status;
    }
    lx_shutdown_new_run();
    lx_thread_attach(main_thread);
    ran_ = true;
    uint32_t entry = image_.entry;
    if (lx_run(run_entry, &entry) == 0) {
      r_->status = LX_BOOT_EXITED;
      r_->exit_code = 0;
      std::snprintf(r_->message, sizeof r_->message, "the entry point returned");
      r_->guest_func = g_cur_func;
    } else {
      const lx_diag_t *d = lx_diag();
      r_->status = status_of_stop(d, &r_->exit_code);
      std::snprintf(r_->message, sizeof r_->message, "%s", d->message);
      r_->guest_func = lx_guest_eip();
      r_->caller = d->func;
    }

    lx_shutdown_begin();
    r_->shutdown_reason = lx_shutdown_reason();
    r_->forced_ends = lx_shutdown_forced_ends();
    // Every other guest thread ends at its next blocking call; the run waits up to 3000 ms for
    // them.
    hle_retire_guest_threads();
    r_->imports_reached = lx_reached_imports(nullptr);
    lx_thread_detach();
    r_->threads_joined = hle_join_guest_threads(3000);
    lx_thread_free(main_thread);
    int32_t open[5];
    hle_handle_stats(open);
    lx_log("boot",
           "still open at the end: %d files, %d find lists, %d threads, %d wait objects, %d file views; "
           "%u kernel32 warnings",
           open[0], open[1], open[2], open[3], open[4], hle_kernel32_warnings());
    return r_->status;
  }

  // Ends the boot with a setup failure and its cause on the log; always false.
  bool stop(const char *format, ...) __attribute__((format(printf, 2, 3)));

  const lx_boot_options_t *o_;
  lx_boot_result_t *r_;
  const dvh_game_version_t *edition_;
  const lx_lift_t *lift_;
  const char *version_;
  dvh_vpath *paths_;
  char image_path_[1024] = "";
  char cache_[1024] = "";
  gm_pe_image_t image_{};
  bool ran_ = false;
  // The session settings of the boot (large, and the features keep their address).
  static dvh_config_t s_settings;
};

dvh_config_t MountedBoot::s_settings;

bool MountedBoot::stop(const char *format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fail_because(r_, "%s", text);
  return false;
}

}  // namespace

extern "C" {

void lx_boot_options_init(lx_boot_options_t *options, const char *game_dir, const char *version,
                          const char *user_data_root, const char *saves_dir,
                          const lx_window_backend_t *backend, int windowed) {
  std::memset(options, 0, sizeof *options);
  options->game_dir = game_dir;
  options->version = version;
  options->user_data_root = user_data_root;
  options->saves_dir = saves_dir;
  options->backend = backend;
  options->windowed = windowed;
}

const char *lx_boot_status_name(int status) {
  static const char *const names[] = {"BOOTSTRAP_SETUP_FAILED",    "BOOTSTRAP_DATA_UNAVAILABLE",
                                      "BOOTSTRAP_EXITED",          "BOOTSTRAP_MISSING_IMPORT",
                                      "BOOTSTRAP_REACHED_USER32",  "BOOTSTRAP_FATAL_ABI",
                                      "BOOTSTRAP_BAD_DISPATCH",    "BOOTSTRAP_NOT_LIFTED",
                                      "BOOTSTRAP_FRAME_PRESENTED", "BOOTSTRAP_IDLE"};
  return status >= 0 && status <= LX_BOOT_IDLE ? names[status] : "BOOTSTRAP_UNKNOWN";
}

int lx_boot_process_exit_code(const lx_boot_result_t *result) {
  return result->shutdown_reason ? lx_shutdown_exit_code() : result->exit_code;
}

int lx_boot_exit_code(const lx_boot_result_t *result) {
  static const int codes[] = {1, 40, -1, 20, 21, 30, 31, 32, 0, 22};
  const int s = result->status;
  if (s == LX_BOOT_EXITED) return lx_boot_process_exit_code(result);
  return s >= 0 && s <= LX_BOOT_IDLE ? codes[s] : 1;
}

int lx_boot_find_guest_image(dvh_vpath *paths, const char *version, char *out, size_t size) {
  char candidates[3][300];
  std::snprintf(candidates[0], sizeof candidates[0], "C:\\versions\\%s\\guest.img", version ? version : "");
  std::snprintf(candidates[1], sizeof candidates[1], "C:\\guest.img");
  std::snprintf(candidates[2], sizeof candidates[2], "C:\\dravholt.exe");
  for (int i = 0; i < 3; ++i)
    if (dvh_vpath_resolve(paths, candidates[i], 0, out, size) == DVH_VPATH_OK) return i;
  return -1;
}

int lx_boot_game_file(const char *name, char *out, size_t size) {
  if (!s_paths || !name) return 0;
  for (const char *prefix : {"C:\\", "C:\\data\\"}) {
    char path[1024];
    const int n = std::snprintf(path, sizeof path, "%s%s", prefix, name);
    if (n < 1 || n > 1023) continue;
    if (dvh_vpath_resolve(s_paths, path, 0, out, size) == DVH_VPATH_OK && !dvh_fs_is_dir(out)) return 1;
  }
  return 0;
}

int lx_boot_headless(const lx_boot_options_t *o, lx_boot_result_t *r) {
  std::memset(r, 0, sizeof *r);
  const char *version = o->version ? o->version : "en-116";
  const dvh_game_version_t *edition = dvh_game_version_by_id(version);
  if (!edition) return fail(r, LX_BOOT_SETUP_FAILED, "unknown game version");
  const lx_lift_t *lift = lx_lift_for_version(edition);
  if (!lift) {
    if (!lx_lift_get(0) && !lx_lift_get(1) && !lx_lift_get(2))
      lx_log("boot", "this build carries no translated game code, so it cannot run the game (docs/LINUX.md)");
    return fail(r, LX_BOOT_SETUP_FAILED, "this program does not carry the version's lift");
  }
  int32_t index = -1;
  dvh_lift_find(edition->lift_name, &index);
  const dvh_lift_row_t *row = dvh_lift_data(index);
  if (!row || dvh_lift_meta_check(&row->expected_meta, lift->meta) != 0)
    return fail(r, LX_BOOT_SETUP_FAILED, "the linked lift is not the one this program was built to carry");

  dvh_vpath *paths = dvh_vpath_new();
  char drive_c[1024] = {};
  if (o->game_dir && !dvh_game_version_installed(o->game_dir, edition, drive_c, sizeof drive_c))
    std::snprintf(drive_c, sizeof drive_c, "%s", o->game_dir);
  if (!o->game_dir || !paths || !dvh_vpath_mount(paths, 'C', drive_c)) {
    dvh_vpath_free(paths);
    return fail(r, LX_BOOT_SETUP_FAILED, "cannot map the game folder");
  }
  s_paths = paths;
  std::snprintf(s_drive_c, sizeof s_drive_c, "%s", drive_c);
  dvh_custom_level_deactivate();
  if (lx_level_requested(o->request)) {
    char message[512];
    if (!lx_level_start(o->request, o->user_data_root ? o->user_data_root : "user_data", paths,
                        lx_boot_game_file, message, sizeof message)) {
      s_paths = nullptr;
      dvh_vpath_free(paths);
      return fail(r, LX_BOOT_SETUP_FAILED, message);
    }
  }
  MountedBoot boot(o, r, edition, lift, version, paths);
  const int status = boot.run();

  // Teardown, whatever the outcome: the play session and the custom level end first.
  lx_level_end();
  hle_set_exit_handler(nullptr);
  hle_shutdown();
  lx_gamepad_log_summary();
  lx_gamepad_shutdown();
  lx_mouse_log_summary();
  lx_user32_set_ui_loop(nullptr);
  lx_features_stop();
  lx_overlay_set_calls(nullptr);
  lx_gamepad_set_host(nullptr);
  hle_lz32_set_hooks(nullptr);
  engine_heaps_set_level(nullptr);
  hle_advapi32_shutdown();
  lx_modules_reset();
  s_paths = nullptr;
  dvh_vpath_free(paths);
  if (gm_ready()) {
    if (r->threads_joined || !boot.ran())
      gm_shutdown();
    else
      lx_log("boot", "guest memory stays mapped: a guest thread is still running");
  }
  lx_settings_session_ended();
  lx_shutdown_stopped();
  if (r->shutdown_reason)
    lx_log("quit", "stopped after %s: %s", lx_shutdown_reason_name(r->shutdown_reason),
           !boot.ran()      ? "the game was not started"
           : r->forced_ends ? "the host ended the guest"
                            : "the game left by itself");
  return status;
}

}  // extern "C"
