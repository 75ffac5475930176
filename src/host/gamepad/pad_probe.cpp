/*
 * Runs the gamepad layer's own start, poll and UI-loop code against a fake backend and a fake
 * host, and names the first step that did not hold. A probe writes the pad state it wants into
 * g_pad, advances a made-up clock and calls the layer, which reads that state back through
 * k_probe_backend. What the layer then asks of the host lands in the ProbeHost behind g_host,
 * where the probe compares it with the expected text or cursor position. ProbeLayer brackets each
 * run, so the backend choice is restored on every return path.
 */
#include "pad_probe.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "dvh_edition.h"
#include "gm_memory.h"
#include "pad_menu.h"

namespace {

// One stand-in pad, always plugged in; the probe sets its state before each poll.
struct ProbePad {
  lx_gamepad_state_t state;
  int32_t open;
};
ProbePad g_pad;

int32_t probe_init() {
  return 1;
}
void probe_quit() {}
void probe_update() {}
int32_t probe_list(uint32_t *ids, int32_t capacity) {
  if (capacity < 1) return 0;
  ids[0] = 1;
  return 1;
}
void *probe_open(uint32_t id) {
  if (id != 1) return nullptr;
  // This flag is how run_layer sees from outside that the layer opened the pad and, after
  // shutdown, closed it again.
  g_pad.open = 1;
  return &g_pad;
}
void probe_close(void *) {
  g_pad.open = 0;
}
void probe_read(void *device, lx_gamepad_state_t *out) {
  *out = static_cast<ProbePad *>(device)->state;
}
void probe_info(void *, lx_gamepad_info_t *out) {
  memset(out, 0, sizeof *out);
  snprintf(out->name, sizeof out->name, "self-check pad");
  out->type = 3;
}
int32_t probe_rumble(void *, uint16_t, uint16_t, uint32_t) {
  return 0;
}
const char *probe_error() {
  return "";
}
const lx_gamepad_backend_t k_probe_backend = {probe_init,   probe_quit,  probe_update, probe_list,
                                              probe_open,   probe_close, probe_read,   probe_info,
                                              probe_rumble, probe_error};

// Starts the layer over the stand-in pad and puts the backend choice back when it goes.
class ProbeLayer {
 public:
  // The earlier backend choice is saved before it is replaced, and the fake backend is set before
  // lx_gamepad_init so that the start uses it. g_pad is cleared in between, so no button or open
  // flag is carried over from an earlier probe.
  ProbeLayer() : previous_(lx_gamepad_backend_choice()) {
    lx_gamepad_set_backend(&k_probe_backend);
    g_pad = ProbePad{};
    dvh_gamepad_defaults(&settings_);
    on_ = lx_gamepad_init(&settings_) == 1;
  }
  // Shutdown comes first because the layer must still close the pad through the fake backend; only
  // then is the saved choice put back.
  ~ProbeLayer() {
    lx_gamepad_shutdown();
    lx_gamepad_set_backend(previous_);
  }
  bool on() const { return on_; }

 private:
  const lx_gamepad_backend_t *previous_;
  dvh_gamepad_settings_t settings_;
  bool on_;
};

// The result is always false, so a caller can write "return fail(...)" or "ok = fail(...)". A size
// of 0 writes nothing, and a longer text is cut to fit.
bool fail(char *why, size_t size, const char *step) {
  if (size) snprintf(why, size, "%s", step);
  return false;
}

bool run_layer(char *why, size_t size) {
  {
    // The inner block ends the layer's life before the last check, which looks at what its
    // destructor left behind.
    ProbeLayer layer;
    if (!layer.on()) return fail(why, size, "the layer did not start");
    lx_gamepad_poll_at(1000);
    if (!lx_gamepad_connected() || !g_pad.open) return fail(why, size, "the pad was not opened");
    // The first poll at 1000 opened the pad with nothing held; the button is set only now, so the
    // poll at 1016 sees it go from up to down.
    g_pad.state.buttons = LX_PAD_SOUTH;
    lx_gamepad_poll_at(1016);
    if (!(lx_gamepad_state()->buttons & LX_PAD_SOUTH))
      return fail(why, size, "the pad's button was not read");
    if (lx_gamepad_device() != 1) return fail(why, size, "the press did not turn the player to the pad");
  }
  if (lx_gamepad_on() || lx_gamepad_connected() || g_pad.open)
    return fail(why, size, "the layer did not close the pad and go off");
  return true;
}

// What the UI step asks of the host, written down in order.
struct ProbeHost {
  lx_pad_probe_t front;
  std::string calls;
  int32_t cursor_x, cursor_y, cursor_known;
};
// The host callbacks carry no context argument, so they reach their record through this pointer.
// It must be set before the table is handed to the layer and stay valid until the table is taken
// away.
ProbeHost *g_host;

int32_t host_probe(lx_pad_probe_t *out) {
  *out = g_host->front;
  return 1;
}
void host_key(uint32_t vk) {
  g_host->calls += "key " + std::to_string(vk) + "; ";
}
void host_cursor(int32_t x, int32_t y) {
  g_host->cursor_x = x;
  g_host->cursor_y = y;
  g_host->cursor_known = 1;
}
// Gives 0 until host_cursor has run once, so the layer starts with no known pointer position.
int32_t host_game_cursor(int32_t *x, int32_t *y) {
  if (!g_host->cursor_known) return 0;
  *x = g_host->cursor_x;
  *y = g_host->cursor_y;
  return 1;
}
void host_overlay(int32_t kind, const char *label) {
  g_host->calls += "overlay " + std::to_string(kind) + " " + label + "; ";
}
int32_t host_nothing() {
  return 0;
}
int32_t host_hint() {
  return 1;
}

void put(uint32_t address, uint32_t value) {
  memcpy(gm_ptr(address, 4), &value, 4);
}

// A game menu window (method-table slot 173) holding one active, shown button (slot 162) at
// (100, 100)-(200, 140), in a scratch page; its address, 0 when the page was refused.
uint32_t build_menu() {
  const uint32_t page = gm_alloc_pages(0, 0x1000, "self-check menu");
  if (!page) return 0;
  // The page holds the button at +0, the window at +0x100 and the window's child list at +0x200,
  // far enough apart not to overlap.
  const uint32_t button = page, window = page + 0x100, children = page + 0x200;
  put(button, dvh_gva_or_canonical(162));
  put(button + 0x08, 0x6);
  const uint32_t rect[4] = {100, 100, 200, 140};
  for (uint32_t i = 0; i < 4; ++i) put(button + 0x10 + 4 * i, rect[i]);
  put(children, button);
  put(window, dvh_gva_or_canonical(173));
  put(window + 0x20, children);
  // The list is stored as a begin and an end address. The end lies 4 bytes after the begin, one
  // guest pointer, so the window has exactly one child.
  put(window + 0x24, children + 4);
  return window;
}

bool run_menu(char *why, size_t size) {
  // The probe creates and later shuts down its own guest memory, so it must not run where a guest
  // address space already exists.
  if (gm_ready()) return fail(why, size, "not run: guest memory already exists");
  ProbeHost host{};
  g_host = &host;
  lx_pad_host_t table = {};
  table.probe = host_probe;
  table.post_key = host_key;
  table.cursor_set = host_cursor;
  table.game_cursor = host_game_cursor;
  table.overlay_request = host_overlay;
  table.debug_menu_visible = host_nothing;
  table.card_shown = host_nothing;
  table.hint = host_hint;
  lx_gamepad_set_host(&table);

  bool ok = true;
  {
    ProbeLayer layer;
    uint32_t now = 1000;
    // One UI step 16 ms after the last. The counter is the same time in microseconds at a
    // frequency of 1,000,000: the first frame has now = 1016 and counter 1,016,000, both 1.016 s.
    auto frame = [&now](uint32_t buttons, float right_x) {
      g_pad.state.buttons = buttons;
      g_pad.state.right_x = right_x;
      now += 16;
      lx_gamepad_ui_loop_at(now, (uint64_t)now * 1000u, 1000000u);
    };
    if (!layer.on()) ok = fail(why, size, "the layer did not start");
    host.front = {3, 1, 0x5000};  // the play window on top
    if (ok) {
      // The empty frames around each press release the buttons, so Start and Back each arrive as a
      // new press. The exact text compare also catches repeated or extra calls; 27 is the Windows
      // code of Escape.
      for (uint32_t buttons : {0u, (uint32_t)LX_PAD_START, 0u, (uint32_t)LX_PAD_BACK, 0u})
        frame(buttons, 0.0f);
      if (host.calls != "key 27; overlay 1 View; ")
        ok = fail(why, size, "gameplay's Menu and View did not reach the host");
    }
    // The menu step knows the game's windows and controls by the edition's method tables.
    if (ok && (!dvh_gva_or_canonical(162) || !dvh_gva_or_canonical(173)))
      ok = fail(why, size,
                "not run: no translated edition is linked in, so the game's menu classes are unknown "
                "(the gameplay step held)");
    // Guest memory is made only here, as the gameplay checks above need none.
    if (ok && !gm_init(nullptr, 0)) ok = fail(why, size, "not run: no scratch guest address space");
    if (ok) {
      const uint32_t window = build_menu();
      host.front = {1, 7, window};  // a game window on top
      // Drops the gameplay entries, so the later compare sees only what the menu frames posted.
      host.calls.clear();
      frame(0, 0.0f);
      // The expected point is the middle of the button: (100 + 200) / 2 = 150 and (100 + 140) / 2
      // = 120.
      if (!window || !host.cursor_known || host.cursor_x != 150 || host.cursor_y != 120)
        ok = fail(why, size, "the menu's focus did not put the pointer on its button");
      if (ok) {
        frame(0, 1.0f);
        if (!gamepad_menu_pointer_free() || host.cursor_x <= 150)
          ok = fail(why, size, "the right stick did not free the pointer");
      }
      if (ok) {
        frame(LX_PAD_EAST, 0.0f);
        if (host.calls != "key 27; ") ok = fail(why, size, "B in the menu did not post Escape");
      }
      // Also reached when a check in this block failed, since ok was tested on entry; the scratch
      // space never outlives the probe.
      gm_shutdown();
    }
    // Menu focus and UI state are kept outside ProbeLayer, so they are reset by hand, or the next
    // user would start from the probe's window.
    gamepad_menu_reset();
    *lx_gamepad_ui_state() = pad_ui_t{};
  }
  // The table goes before g_host is cleared, because its callbacks use g_host without a null
  // check.
  lx_gamepad_set_host(nullptr);
  g_host = nullptr;
  return ok;
}

}  // namespace

extern "C" int32_t lx_gamepad_probe_layer(char *why, size_t size) {
  if (size) why[0] = '\0';
  return run_layer(why, size) ? 1 : 0;
}

extern "C" int32_t lx_gamepad_probe_menu(char *why, size_t size) {
  if (size) why[0] = '\0';
  return run_menu(why, size) ? 1 : 0;
}
