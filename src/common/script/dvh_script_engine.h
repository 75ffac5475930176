// The game callbacks through which the script API reaches the game. Every operation gets the
// context as its first argument; a world object is named by its 32-bit handle, 0 for none.
#pragma once

#include <cstdint>

struct dvh_script_engine_t {
  void *context;
  const char *(*native_type)(void *context, uint32_t handle);  // engine class name, or null
  uint32_t (*find)(void *context, const char *name);
  int (*placement)(void *context, uint32_t handle, int32_t box, float position[3], float rotation[4]);
  int (*head_position)(void *context, uint32_t handle, float position[3]);
  int (*teleport)(void *context, uint32_t handle, const float position[3], const float rotation[4]);
  int (*fixed_velocity)(void *context, uint32_t handle, const float velocity[3], int32_t milliseconds,
                        int32_t fail_if_already);
  float (*sim_time)(void *context);
  uint32_t (*player)(void *context);
  uint32_t (*held_object)(void *context, uint32_t handle);
  int (*health)(void *context, uint32_t handle, float *health, int32_t *dead);
  int (*gun_ammo)(void *context, uint32_t handle, int32_t *ammo, int32_t *largest);
  int (*set_gun_ammo)(void *context, uint32_t handle, int32_t ammo, int32_t largest);
  uint32_t (*show_text)(void *context, const char *text, uint32_t format, uint32_t colour, uint32_t previous,
                        uint32_t type, float seconds);
  uint32_t (*text_end)(void *context, uint32_t text);
  // width x height texels of 4 bytes (blue, green, red, alpha) in a block the caller frees with
  // free(), or null.
  uint8_t *(*load_texture)(void *context, const char *name, uint32_t *width, uint32_t *height);
  int (*screen_size)(void *context, uint32_t *width, uint32_t *height);
  int (*head_rotation)(void *context, uint32_t handle, float rotation[4]);
  int (*say)(void *context, uint32_t handle, uint32_t sample);
};
