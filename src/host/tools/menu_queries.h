// The in-game tools' one-shot entry points over the menu state: Show Objective (F4 and the
// gamepad) and the positions the scene facts hold.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// F4: the level's map view and the reminder of the current objective; "No objective" (or, in a
// custom level, "No objective information") for 2000 ms when neither shows.
void debug_menu_show_objective(void);

typedef struct dm_position_t {
  int32_t known;  // read this step
  float xyz[3];
} dm_position_t;
// The player's and the camera's positions of the last step's scene facts.
void debug_menu_positions(dm_position_t *player, dm_position_t *camera);

#ifdef __cplusplus
}
#endif
