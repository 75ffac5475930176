// The SDL3 gamepad backend: SDL's gamepad subsystem, polled by the layer (no SDL events read).
#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "pad_device.h"

namespace {

int32_t sdl_init() {
  // Pads keep reporting while the window is not focused (a second screen, a launcher on top).
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // SDL3 reports success as true, which becomes the 1 the layer expects.
  return SDL_InitSubSystem(SDL_INIT_GAMEPAD) ? 1 : 0;
}

void sdl_quit() {
  // SDL counts subsystem starts, so this gives back only the start made in sdl_init.
  SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

void sdl_update() {
  SDL_UpdateGamepads();
}

int32_t sdl_list(uint32_t *ids, int32_t capacity) {
  int count = 0;
  // SDL allocates the list and the caller must release it with SDL_free. A null list counts as no
  // pads, and ids past the capacity are dropped.
  SDL_JoystickID *list = SDL_GetGamepads(&count);
  if (!list) return 0;
  int32_t n = 0;
  for (int i = 0; i < count && n < capacity; ++i) ids[n++] = list[i];
  SDL_free(list);
  return n;
}

void *sdl_open(uint32_t id) {
  // The result is null when SDL cannot open the pad.
  return SDL_OpenGamepad((SDL_JoystickID)id);
}

void sdl_close(void *device) {
  SDL_CloseGamepad(static_cast<SDL_Gamepad *>(device));
}

void sdl_read(void *device, lx_gamepad_state_t *out) {
  SDL_Gamepad *pad = static_cast<SDL_Gamepad *>(device);
  memset(out, 0, sizeof *out);
  // Bit n is SDL's button number n, so the south button, number 0, becomes bit 0. Buttons above 14
  // are not read.
  for (int n = 0; n <= 14; ++n)
    if (SDL_GetGamepadButton(pad, (SDL_GamepadButton)n)) out->buttons |= 1u << n;
  // The order must follow SDL_GamepadAxis, as the index is cast straight to it.
  float *axes[6] = {&out->left_x,  &out->left_y,       &out->right_x,
                    &out->right_y, &out->left_trigger, &out->right_trigger};
  for (int a = 0; a < 6; ++a) {
    // SDL's axes run from -32768 to 32767, so the lowest value divides to just under -1 and the
    // clamp brings it back to -1.
    float v = (float)SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a) / 32767.0f;
    if (v < -1.0f) v = -1.0f;
    if (v > 1.0f) v = 1.0f;
    *axes[a] = v;
  }
  // Triggers keep only 0..1; a negative reading counts as released.
  if (out->left_trigger < 0.0f) out->left_trigger = 0.0f;
  if (out->right_trigger < 0.0f) out->right_trigger = 0.0f;
}

void sdl_info(void *device, lx_gamepad_info_t *out) {
  SDL_Gamepad *pad = static_cast<SDL_Gamepad *>(device);
  memset(out, 0, sizeof *out);
  const char *name = SDL_GetGamepadName(pad);
  // A null or empty name gets a fixed text, so the record always has something to show.
  snprintf(out->name, sizeof out->name, "%s", name && *name ? name : "unnamed controller");
  out->type = pad_sdl_type((int32_t)SDL_GetGamepadType(pad));
  out->vendor = SDL_GetGamepadVendor(pad);
  out->product = SDL_GetGamepadProduct(pad);
  out->rumble =
      SDL_GetBooleanProperty(SDL_GetGamepadProperties(pad), SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false) ? 1
                                                                                                        : 0;
}

int32_t sdl_rumble(void *device, uint16_t low, uint16_t high, uint32_t duration_ms) {
  // The result is 0 when SDL refuses the rumble, for example on a pad without motors.
  return SDL_RumbleGamepad(static_cast<SDL_Gamepad *>(device), low, high, duration_ms) ? 1 : 0;
}

const char *sdl_error() {
  return SDL_GetError();
}

const lx_gamepad_backend_t k_sdl = {
    .init = sdl_init,
    .quit = sdl_quit,
    .update = sdl_update,
    .list = sdl_list,
    .open = sdl_open,
    .close = sdl_close,
    .read = sdl_read,
    .info = sdl_info,
    .rumble = sdl_rumble,
    .error = sdl_error,
};

}  // namespace

extern "C" const lx_gamepad_backend_t *lx_gamepad_sdl_backend(void) {
  // The table is static, so the pointer stays valid for the whole run.
  return &k_sdl;
}
