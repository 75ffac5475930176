// The Direct3D layer's hooks into the running game, installed when the host features start
// with the hardware renderer active: the effect settings, the fog-colour, view and lock-caller
// callbacks, and the game functions it replaces (the water rows, the sky draw, the software
// rasteriser's lock, polygon draw and store-only functions, and for custom levels with
// replacement textures the polygon upload).
#pragma once

#include "dvh_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

// Does nothing unless the hardware renderer is on (lx_d3d_hardware).
void lx_d3d_guest_install(const dvh_config_t *settings);
// Clears the callbacks; the replaced functions stay replaced.
void lx_d3d_guest_remove(void);

#ifdef __cplusplus
}
#endif
