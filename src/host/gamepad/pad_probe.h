// The self-check's probes of the gamepad layer: each starts the layer over a stand-in pad (no
// device is opened) and drives it through its real code, then leaves it off as it found it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The layer over a stand-in pad: started, the pad seen connected and its button read, the
// player turned to the pad, then shut down with no pad left. 1 when all of it held; `why`
// receives the first step that failed ("" when none).
int32_t lx_gamepad_probe_layer(char *why, size_t size);
// The UI-loop step over the stand-in pad: in gameplay Menu posts Escape and View asks for the
// controls card; in a game menu (one button built in a scratch guest address space) the focus
// puts the game's pointer on the button, the right stick frees the pointer and B posts Escape.
// Refused ("not run") when guest memory already exists or no edition gives the menu classes.
int32_t lx_gamepad_probe_menu(char *why, size_t size);

#ifdef __cplusplus
}
#endif
