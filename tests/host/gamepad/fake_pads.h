// A pad backend of plain records: tests plug pads in and out and set their state directly.
#pragma once

#include <string.h>

#include <string>

#include "lx_gamepad.h"

// One pad as a test sets it up and as the layer left it: a test writes plugged, refuse_open, info
// and state, and the backend calls write open and the rumble fields.
struct FakePad {
  bool plugged = false;
  bool refuse_open = false;
  bool open = false;
  uint32_t id = 0;
  lx_gamepad_info_t info{};
  lx_gamepad_state_t state{};
  uint16_t rumble_low = 0, rumble_high = 0;
  uint32_t rumble_ms = 0;
};

// Everything is static because the backend table holds plain function pointers without an object.
// Tests therefore share these records and call reset first.
struct FakePads {
  static FakePad pads[12];
  static bool init_fails;
  static int opens, closes, lists;

  static void reset() {
    for (int i = 0; i < 12; ++i) {
      // The whole record is replaced first; the id, name and type set below would otherwise be
      // wiped.
      pads[i] = FakePad{};
      pads[i].id = 100 + i;
      snprintf(pads[i].info.name, sizeof pads[i].info.name, "pad %d", i);
      pads[i].info.type = 3;
    }
    init_fails = false;
    opens = closes = lists = 0;
  }
  static int32_t init() { return init_fails ? 0 : 1; }
  static void quit() {}
  static void update() {}
  static int32_t list(uint32_t *ids, int32_t capacity) {
    // Counts how often the layer scanned, whether or not a pad was found.
    ++lists;
    int32_t n = 0;
    for (FakePad &p : pads)
      if (p.plugged && n < capacity) ids[n++] = p.id;
    return n;
  }
  static void *open(uint32_t id) {
    for (FakePad &p : pads)
      if (p.id == id && p.plugged && !p.refuse_open) {
        // Refused attempts are not counted. The device handed out points into the static array, so
        // it stays valid after the pad is unplugged.
        ++opens;
        p.open = true;
        return &p;
      }
    return nullptr;
  }
  static void close(void *device) {
    ++closes;
    static_cast<FakePad *>(device)->open = false;
  }
  // An unplugged pad reads as a state at rest, even if the test left buttons set.
  static void read(void *device, lx_gamepad_state_t *out) {
    FakePad *p = static_cast<FakePad *>(device);
    *out = p->plugged ? p->state : lx_gamepad_state_t{};
  }
  static void info(void *device, lx_gamepad_info_t *out) { *out = static_cast<FakePad *>(device)->info; }
  static int32_t rumble(void *device, uint16_t low, uint16_t high, uint32_t ms) {
    FakePad *p = static_cast<FakePad *>(device);
    p->rumble_low = low;
    p->rumble_high = high;
    p->rumble_ms = ms;
    return 1;
  }
  static const char *error() { return "fake backend refused"; }
  static const lx_gamepad_backend_t *table() {
    // The entries are matched by position, so their order must follow the fields of
    // lx_gamepad_backend_t.
    static const lx_gamepad_backend_t t = {init, quit, update, list, open, close, read, info, rumble, error};
    return &t;
  }
};

inline FakePad FakePads::pads[12];
inline bool FakePads::init_fails = false;
inline int FakePads::opens = 0, FakePads::closes = 0, FakePads::lists = 0;
