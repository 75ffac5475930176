/* The gamepad headers are C headers: this file only has to compile as C. */
#include "lx_gamepad.h"
#include "pad_device.h"
#include "pad_menu.h"
#include "pad_play.h"

int gamepad_headers_c_check(void) { return LX_PAD_SLOTS + PAD_QUEUE_MAX + CINPUT_PRESSED; }
