// Quick Save and Quick Load: a key press queues a request; after the next presented frame the
// pump checks that saving or loading makes sense where the player is and drives the game's
// own save and load functions through guest calls, with one file, "SAVEGAME.QCK", in the
// game's saves folder. Outcomes are logged on "quick-save" and told with a host notice.
// Runs on the presenting guest thread under the big guest lock; no locks of its own.
#pragma once

#include <stdint.h>

#include "dvh_vpath.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest-address slots the pump uses.
enum {
  LX_QS_SLOT_FRONT_BEFORE = 1,  // front window's method before a save or a level's load
  LX_QS_SLOT_FRONT_AFTER = 2,   // the same after, argument 1
  LX_QS_SLOT_READ_HEADER = 7,   // cdecl (path, 84-byte header) -> low byte nonzero: a save
  LX_QS_SLOT_SAVES_FOLDER = 9,  // cdecl (1, buffer, 260)
  LX_QS_SLOT_LOAD_FAILED = 14,  // cdecl (failure code)
  LX_QS_SLOT_LOAD = 16,         // game object: thiscall (path, header + 55) -> < 0 failure
  LX_QS_SLOT_SAVE = 18,         // game object: thiscall (path, name) -> nonzero saved
  LX_QS_SLOT_BEFORE_LOAD = 20,  // game object: thiscall ()
  LX_QS_SLOT_GAME = 249,        // the game object
  LX_QS_SLOT_REFUSER = 268,     // variable: object whose method at 0x1FC refuses saves
  LX_QS_SLOT_BUSY = 345,        // variable: object whose byte at 0x38 is the busy flag
};

enum {
  LX_QS_SCRATCH_SIZE = 1024,
  LX_QS_PATH_MAX = 260,
  LX_QS_HEADER_SIZE = 84,
  LX_QS_HEADER_LOAD_PART = 55,  // the part of the header the load method takes
};

// The guest operations the pump acts through.
typedef struct lx_quick_guest_ops_t {
  // One u32 of guest memory; 0 when not committed readable.
  int32_t (*read32)(uint32_t address, uint32_t *out);
  // A guest call (conventions 0 stdcall, 1 cdecl, 2 thiscall); the guest's eax.
  uint32_t (*call)(uint32_t function, int32_t convention, uint32_t count, const uint32_t *args,
                   uint32_t this_value);
  // Writes the text and its terminator; 0 when not writable.
  int32_t (*put_text)(uint32_t address, const char *text);
  // A NUL-terminated text within size bytes, at most size - 1 characters; 0 when none.
  int32_t (*get_text)(uint32_t address, char *buffer, uint32_t size);
  // Zero-fills count (at most 84) bytes; 0 when larger or not writable.
  int32_t (*zero)(uint32_t address, uint32_t count);
  // 1 when the Windows path resolves through the game's drives to an existing file.
  int32_t (*file_exists)(const char *path);
  uint32_t scratch;  // 1024-byte guest region "quick save"
  void (*notice)(const char *text);
} lx_quick_guest_ops_t;

// Which game windows are in front.
typedef struct lx_quick_probe_t {
  uint32_t count;          // windows stacked
  uint32_t screen;         // 3: the play window in front, not busy
  uint32_t class_kind;     // 1 play window, 4 main menu
  uint32_t window;         // front window object
  const char *class_name;  // the front window's class name, for the log
} lx_quick_probe_t;

// What the pump needs of the rest of the host; every slot may be null for its named default:
// the host overlay's guest UI probe and notices, English texts, no save-gate failure, no
// drives (so no quick save file is ever found). Set at start-up.
typedef struct lx_quick_host_t {
  int32_t (*probe)(lx_quick_probe_t *out);  // 1 when filled
  void (*notice)(const char *text, uint32_t now_ms);
  const char *(*translate)(const char *english);     // UTF-8, for notices
  const char *(*translate_cp)(const char *english);  // the game's code page, for the save's name
  int32_t (*save_failed)(void);                      // the save gate's failure flag, cleared by reading
  dvh_vpath *(*vpath)(void);                         // the game's drives
} lx_quick_host_t;

void lx_quick_set_host(const lx_quick_host_t *host);
// No request.
void lx_quick_reset(void);
// Queues a Quick Save (save nonzero) or a Quick Load; a later request replaces an earlier one.
void lx_quick_request(int32_t save);
int32_t lx_quick_pending(void);
// The operations over guest memory and guest calls; null when the scratch region cannot be
// made (tried again on the next call).
const lx_quick_guest_ops_t *lx_quick_guest_ops(void);
// Carries out the waiting request; with null ops the request waits for the next frame.
void lx_quick_pump(const lx_quick_guest_ops_t *ops);

#ifdef __cplusplus
}
#endif
