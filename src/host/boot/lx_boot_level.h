// The boot's custom-level part: the start request's level activated, admitted and laid over
// drive C:, its saves folder, the answers the emulated Windows layer, the engine heaps and the
// session settings ask of it, and the end of its play session.
#pragma once

#include <stddef.h>

#include "dvh_custom_level.h"
#include "dvh_vpath.h"
#include "engine_heaps.h"
#include "kernel32.h"
#include "lx_session.h"
#include "lz32.h"
#include "msvcrt.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the request names a level to start: a scene (an empty one is an ordinary start).
int lx_level_requested(const dvh_custom_level_request_t *request);
// Activates and admits the request's level and lays it over C: of paths, with game_file as its
// finder of the installed game's files; logs the "custom-level" lines. 0 with the refusal in
// message (the play session and the level ended).
int lx_level_start(const dvh_custom_level_request_t *request, const char *user_data_root, dvh_vpath *paths,
                   dvh_custom_level_game_finder_t game_file, char *message, size_t size);
// The saves folder of the run into out: the package's own below saves while a level is active,
// else saves itself. 0 when it does not fit.
int lx_level_saves_dir(const char *saves, char *out, size_t size);
// At every end of a run: the play session ends, then the custom level.
void lx_level_end(void);

// The hook tables filled from the active custom level.
void lx_level_kernel32_hooks(hle_kernel32_hooks_t *hooks);
const msvcrt_services_t *lx_level_msvcrt_services(void);
const engine_heaps_level_t *lx_level_heaps(void);
const hle_lz32_hooks_t *lx_level_lz32_hooks(void);
// Fills the session settings' level slots.
void lx_level_session_hooks(lx_session_hooks_t *hooks);

// The heaps' texture try (0 the game's root, 1 the package's) over the level's candidate n.
int lx_level_texture_try(const char *path, int n, engine_texture_try_t *result);
// The lz32 open's adaptations: a package scene adapted, a package world prepared (the game ends
// with exit code 6 when it cannot be played), a world of the installed game registering its
// replacement textures.
int lx_level_adapt(const char *guest_name, const char *host_path, int served, uint8_t **bytes, size_t *size);

// Where the player is told that a save failed or a load was refused (the English text; null:
// nobody is told).
void lx_level_set_notice(void (*notice)(const char *english));

#ifdef __cplusplus
}
#endif
