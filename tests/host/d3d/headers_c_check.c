// The Direct3D layer's headers and the shared draw record compile as C as well, with the layouts
// the C++ side sees (the draw record checks its own in its header).
#include "d3dt.h"
#include "d3dt_texture.h"
#include "dvh_vk_draw.h"
#include "fx_water.h"
#include "tsync.h"

_Static_assert(sizeof(d3dt_state_t) == 88, "the fingerprint reads 88 bytes");
_Static_assert(sizeof(d3dt_constants_t) == 32, "per-draw constants are 32 bytes");
_Static_assert(sizeof(d3dt_box_t) == 32, "four 64-bit edges");
_Static_assert(sizeof(tsync_t) == 7 * 4, "seven 32-bit fields");
_Static_assert(sizeof(tsync_snapshot_t) == 8 * 4, "a code and the seven fields");
_Static_assert(sizeof(((tsync_tiles_t *)0)->bits) == 8192, "256 x 256 tiles");
