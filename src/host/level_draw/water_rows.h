// The host's water row shading for the hardware renderer's refraction: the game's row routine
// (address-table slot 146) with the same pixels and the same guest state left behind, that also
// reports each texel's two height differences to the Direct3D layer's water observer.
#pragma once

#include <stdint.h>

#include "lx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// The water observer: a texel's host address and its two height differences, called in column
// order right after the texel is written. It must not write guest memory: a row reads the
// heights and table entries of the next columns ahead of it.
typedef void (*water_observer_fn)(void *texel, float d1, float d2);

// The translated original (run for alias entries; null when none) and the observer (null: none).
void water_rows_set(lx_native_fn original, water_observer_fn observer);
// The replacement itself, in the shape of a translated function: the water object in ecx, the
// destination row, row number and three floats on the stack.
void water_rows(void);

#ifdef __cplusplus
}
#endif
