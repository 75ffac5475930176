// ddraw.dll: the DirectDraw layer. A virtual 16-bit RGB565 display whose surfaces live in guest
// memory, answered through the two exports and the COM interfaces of the DirectDraw object,
// surfaces, clippers and palettes. Everything runs on the game's main guest thread under the
// big guest lock; the layer has no lock of its own.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Starts the layer for one game run: every record free, generations from 1, method tables to
// be built again.
void hle_ddraw_init(void);
// Stops the layer: the Direct3D layer's summary, the conversion buffer freed. Records and
// guest objects stay as they are.
void hle_ddraw_shutdown(void);

// Live DirectDraw objects, live surfaces, RestoreDisplayMode calls that cleared a mode, and
// frames handed to the window system.
uint32_t lx_ddraw_device_count(void);
uint32_t lx_ddraw_surface_count(void);
uint32_t lx_ddraw_restore_count(void);
uint32_t lx_ddraw_present_count(void);

// How the Direct3D layer sees a surface.
typedef struct lx_ddraw_view_t {
  uint32_t width, height;
  uint32_t caps;
  uint32_t bytes_per_pixel;
  uint32_t pitch;
  uint8_t *pixels;  // the guest pixel block, null when not committed writable
  uint8_t pixel_format[32];
  const uint8_t *palette;  // the attached palette's 256 four-byte entries, or null
  uint32_t src_key_set;
  uint32_t locked;
  uint32_t busy;  // locked or a device context is out
  uint32_t zbuffer_attached;
  int32_t root;  // front surface of its flip chain, -1 for a front or single surface
  uint32_t src_key[2];
  uint32_t lock_flags;
  int32_t lock_rect[4];
} lx_ddraw_view_t;

// One row of a COM method table: the full method name, the host function (null: not
// implemented) and the argument count with this.
typedef struct lx_com_method_t {
  const char *name;
  uint64_t (*fn)(const uint32_t *args, void *user);
  uint32_t argc;
} lx_com_method_t;
// A guest method table of the rows in slot order: one stdcall thunk a row, the row's name its
// user value, rows without a function answered by `unsupported`. 0 when the guest heap is full.
uint32_t lx_ddraw_build_vtable(const lx_com_method_t *rows, uint32_t count,
                               uint64_t (*unsupported)(const uint32_t *args, void *user));

// ---- Accessors for the Direct3D layer. Slots passed in come from the _from functions. ----

// Slot of the live DirectDraw object whose IDirect3D3 face ptr is, else -1.
int32_t lx_ddraw_device_from(uint32_t ptr);
uint32_t lx_ddraw_direct3d_face(int32_t slot);
uint32_t lx_ddraw_device_query(int32_t slot, uint32_t riid, uint32_t ppv);
uint32_t lx_ddraw_device_addref(int32_t slot);
uint32_t lx_ddraw_device_release(int32_t slot);
// Slot of the live surface any face of which ptr is, else -1.
int32_t lx_ddraw_surface_from(uint32_t ptr);
// Slot of the live surface whose IDirect3DTexture2 face ptr is, else -1.
int32_t lx_ddraw_texture_from(uint32_t ptr);
uint32_t lx_ddraw_surface_face(int32_t slot, uint32_t number);
uint32_t lx_ddraw_surface_query(int32_t slot, uint32_t riid, uint32_t ppv);
uint32_t lx_ddraw_surface_addref(int32_t slot);
uint32_t lx_ddraw_surface_release(int32_t slot);
void lx_ddraw_surface_set_src_key(int32_t slot, const uint32_t key[2]);
// 1 with the view filled, 0 for a slot that is not a live surface.
int32_t lx_ddraw_surface_view(int32_t slot, lx_ddraw_view_t *view);

#ifdef __cplusplus
}
#endif
