// The rows of every DirectDraw interface in slot order, and the guest method tables built from
// them: one table per kind and face number, shared by every object, its thunks registered once.
#include <vector>

#include "ddraw_internal.h"
#include "gm_memory.h"
#include "ht_thunk.h"

namespace ddraw {

namespace {

using Method = lx_com_method_t;

// Lists the COM methods by interface and turns those lists into guest method tables of thunk
// addresses. A request enters at vtable_for, which sends face 5 of devices and surfaces to the
// Direct3D side and otherwise looks in the s_vtable cache. On a miss rows_of joins the base rows
// with the later versions' additions, and lx_ddraw_build_vtable registers one thunk per row.
// Position in a list is the slot the game calls, so rows must not be reordered or dropped. The
// last number is the count of argument words, this included.
const Method k_dd1[] = {
    {"IDirectDraw::QueryInterface", dd_QueryInterface, 3},
    {"IDirectDraw::AddRef", dd_AddRef, 1},
    {"IDirectDraw::Release", dd_Release, 1},
    {"IDirectDraw::Compact", nullptr, 1},
    {"IDirectDraw::CreateClipper", dd_CreateClipper, 4},
    {"IDirectDraw::CreatePalette", dd_CreatePalette, 5},
    {"IDirectDraw::CreateSurface", dd_CreateSurface, 4},
    {"IDirectDraw::DuplicateSurface", nullptr, 3},
    {"IDirectDraw::EnumDisplayModes", dd_EnumDisplayModes, 5},
    {"IDirectDraw::EnumSurfaces", nullptr, 5},
    {"IDirectDraw::FlipToGDISurface", dd_FlipToGDISurface, 1},
    {"IDirectDraw::GetCaps", dd_GetCaps, 3},
    {"IDirectDraw::GetDisplayMode", dd_GetDisplayMode, 2},
    {"IDirectDraw::GetFourCCCodes", dd_GetFourCCCodes, 3},
    {"IDirectDraw::GetGDISurface", nullptr, 2},
    {"IDirectDraw::GetMonitorFrequency", dd_GetMonitorFrequency, 2},
    {"IDirectDraw::GetScanLine", nullptr, 2},
    {"IDirectDraw::GetVerticalBlankStatus", nullptr, 2},
    {"IDirectDraw::Initialize", dd_Initialize, 2},
    {"IDirectDraw::RestoreDisplayMode", dd_RestoreDisplayMode, 1},
    {"IDirectDraw::SetCooperativeLevel", dd_SetCooperativeLevel, 3},
    {"IDirectDraw::SetDisplayMode", dd_SetDisplayMode, 4},
    {"IDirectDraw::WaitForVerticalBlank", dd_WaitForVerticalBlank, 3},
};
// Appended after the 23 rows of the first version, so GetAvailableVidMem lands in slot 23, counted
// from 0.
const Method k_dd2_extra[] = {{"IDirectDraw2::GetAvailableVidMem", dd2_GetAvailableVidMem, 4}};
const Method k_dd4_extra[] = {
    {"IDirectDraw4::GetSurfaceFromDC", nullptr, 3},
    {"IDirectDraw4::RestoreAllSurfaces", dd4_RestoreAllSurfaces, 1},
    {"IDirectDraw4::TestCooperativeLevel", dd4_TestCooperativeLevel, 1},
    {"IDirectDraw4::GetDeviceIdentifier", dd4_GetDeviceIdentifier, 3},
};

// A null function keeps the slot and its argument count, and calls to it go to the unsupported
// handler. Removing such a row would shift every later method to the wrong slot.
const Method k_surface1[] = {
    {"IDirectDrawSurface::QueryInterface", s_QueryInterface, 3},
    {"IDirectDrawSurface::AddRef", s_AddRef, 1},
    {"IDirectDrawSurface::Release", s_Release, 1},
    {"IDirectDrawSurface::AddAttachedSurface", s_AddAttachedSurface, 2},
    {"IDirectDrawSurface::AddOverlayDirtyRect", nullptr, 2},
    {"IDirectDrawSurface::Blt", s_Blt, 6},
    {"IDirectDrawSurface::BltBatch", nullptr, 4},
    {"IDirectDrawSurface::BltFast", s_BltFast, 6},
    {"IDirectDrawSurface::DeleteAttachedSurface", s_DeleteAttachedSurface, 3},
    {"IDirectDrawSurface::EnumAttachedSurfaces", nullptr, 3},
    {"IDirectDrawSurface::EnumOverlayZOrders", nullptr, 4},
    {"IDirectDrawSurface::Flip", s_Flip, 3},
    {"IDirectDrawSurface::GetAttachedSurface", s_GetAttachedSurface, 3},
    {"IDirectDrawSurface::GetBltStatus", s_GetBltStatus, 2},
    {"IDirectDrawSurface::GetCaps", s_GetCaps, 2},
    {"IDirectDrawSurface::GetClipper", s_GetClipper, 2},
    {"IDirectDrawSurface::GetColorKey", s_GetColorKey, 3},
    {"IDirectDrawSurface::GetDC", s_GetDC, 2},
    {"IDirectDrawSurface::GetFlipStatus", s_GetFlipStatus, 2},
    {"IDirectDrawSurface::GetOverlayPosition", nullptr, 3},
    {"IDirectDrawSurface::GetPalette", s_GetPalette, 2},
    {"IDirectDrawSurface::GetPixelFormat", s_GetPixelFormat, 2},
    {"IDirectDrawSurface::GetSurfaceDesc", s_GetSurfaceDesc, 2},
    {"IDirectDrawSurface::Initialize", s_Initialize, 3},
    {"IDirectDrawSurface::IsLost", s_IsLost, 1},
    {"IDirectDrawSurface::Lock", s_Lock, 5},
    {"IDirectDrawSurface::ReleaseDC", s_ReleaseDC, 2},
    {"IDirectDrawSurface::Restore", s_Restore, 1},
    {"IDirectDrawSurface::SetClipper", s_SetClipper, 2},
    {"IDirectDrawSurface::SetColorKey", s_SetColorKey, 3},
    {"IDirectDrawSurface::SetOverlayPosition", nullptr, 3},
    {"IDirectDrawSurface::SetPalette", s_SetPalette, 2},
    {"IDirectDrawSurface::Unlock", s_Unlock, 2},
    {"IDirectDrawSurface::UpdateOverlay", nullptr, 6},
    {"IDirectDrawSurface::UpdateOverlayDisplay", nullptr, 2},
    {"IDirectDrawSurface::UpdateOverlayZOrder", nullptr, 3},
};
// Each version adds its rows after those of the one before. Face 4 thus has 36 + 3 + 1 + 5 = 45
// methods.
const Method k_surface2_extra[] = {
    {"IDirectDrawSurface2::GetDDInterface", s2_GetDDInterface, 2},
    {"IDirectDrawSurface2::PageLock", nullptr, 2},
    {"IDirectDrawSurface2::PageUnlock", nullptr, 2},
};
const Method k_surface3_extra[] = {{"IDirectDrawSurface3::SetSurfaceDesc", nullptr, 3}};
const Method k_surface4_extra[] = {
    {"IDirectDrawSurface4::SetPrivateData", nullptr, 5},
    {"IDirectDrawSurface4::GetPrivateData", nullptr, 4},
    {"IDirectDrawSurface4::FreePrivateData", nullptr, 2},
    {"IDirectDrawSurface4::GetUniquenessValue", nullptr, 2},
    {"IDirectDrawSurface4::ChangeUniquenessValue", nullptr, 1},
};

const Method k_palette[] = {
    {"IDirectDrawPalette::QueryInterface", p_QueryInterface, 3},
    {"IDirectDrawPalette::AddRef", p_AddRef, 1},
    {"IDirectDrawPalette::Release", p_Release, 1},
    {"IDirectDrawPalette::GetCaps", p_GetCaps, 2},
    {"IDirectDrawPalette::GetEntries", p_GetEntries, 5},
    {"IDirectDrawPalette::Initialize", nullptr, 4},
    {"IDirectDrawPalette::SetEntries", p_SetEntries, 5},
};
// Clippers and palettes have one list for every face number, as rows_of does not look at the
// number for them.
const Method k_clipper[] = {
    {"IDirectDrawClipper::QueryInterface", c_QueryInterface, 3},
    {"IDirectDrawClipper::AddRef", c_AddRef, 1},
    {"IDirectDrawClipper::Release", c_Release, 1},
    {"IDirectDrawClipper::GetClipList", nullptr, 4},
    {"IDirectDrawClipper::GetHWnd", c_GetHWnd, 2},
    {"IDirectDrawClipper::Initialize", nullptr, 3},
    {"IDirectDrawClipper::IsClipListChanged", nullptr, 2},
    {"IDirectDrawClipper::SetClipList", nullptr, 3},
    {"IDirectDrawClipper::SetHWnd", c_SetHWnd, 3},
};

// The array length is deduced from the argument, so a row added to a list is picked up without a
// count to maintain.
template <size_t N>
void append(std::vector<Method> &rows, const Method (&more)[N]) {
  rows.insert(rows.end(), more, more + N);
}

// Later interface versions keep a row's name and answer it with another host function.
void replace(std::vector<Method> &rows, const char *name, hle_fn_t fn, uint32_t argc) {
  // The slot stays the same and only function and argument count change. A name that matches no
  // row changes nothing and gives no sign, so the text must equal the base row exactly, including
  // its IDirectDraw prefix.
  for (Method &m : rows)
    if (std::strcmp(m.name, name) == 0) m.fn = fn, m.argc = argc;
}

// The order of the appends is the slot order. An unknown kind gives an empty list, which
// vtable_for answers with 0.
std::vector<Method> rows_of(uint32_t kind, uint32_t number) {
  std::vector<Method> rows;
  if (kind == K_DDRAW) {
    append(rows, k_dd1);
    if (number >= 2) append(rows, k_dd2_extra);
    // The later SetDisplayMode takes 6 words where the first takes 4. Under stdcall the callee
    // pops them, so the count must change together with the function or the guest stack would end
    // up off by 8 bytes.
    if (number == 2) replace(rows, "IDirectDraw::SetDisplayMode", dd2_SetDisplayMode, 6);
    if (number == 4) {
      append(rows, k_dd4_extra);
      replace(rows, "IDirectDraw::CreateSurface", dd4_CreateSurface, 4);
      replace(rows, "IDirectDraw::EnumDisplayModes", dd4_EnumDisplayModes, 5);
      replace(rows, "IDirectDraw::GetDisplayMode", dd4_GetDisplayMode, 2);
      replace(rows, "IDirectDraw::SetDisplayMode", dd2_SetDisplayMode, 6);
    }
  } else if (kind == K_SURFACE) {
    append(rows, k_surface1);
    if (number >= 2) append(rows, k_surface2_extra);
    if (number >= 3) append(rows, k_surface3_extra);
    if (number >= 4) append(rows, k_surface4_extra);
  } else if (kind == K_CLIPPER) {
    append(rows, k_clipper);
  } else if (kind == K_PALETTE) {
    append(rows, k_palette);
  }
  return rows;
}

// Guest addresses of finished tables by kind and face number; 0 means not built yet.
uint32_t s_vtable[5][6];

}  // namespace

// Forgets the cached addresses without freeing the tables in guest memory. The next vtable_for
// then builds a new table and registers its thunks again.
void reset_vtables() {
  std::memset(s_vtable, 0, sizeof s_vtable);
}

uint32_t vtable_for(uint32_t kind, uint32_t number) {
  // Face 5 is answered before the cache is consulted, so these two tables are never stored here.
  if (number == 5 && kind == K_DDRAW) return lx_d3d_vtable(0);
  if (number == 5 && kind == K_SURFACE) return lx_d3d_vtable(3);
  // This bounds check must come before the cache is indexed, as both values are used as array
  // indices.
  if (kind < K_DDRAW || kind > K_PALETTE || number > 5) return 0;
  uint32_t &cached = s_vtable[kind][number];
  if (cached) return cached;
  const std::vector<Method> rows = rows_of(kind, number);
  if (rows.empty()) return 0;
  // A failed build stores 0, which reads as not built, so the next request tries again. The row
  // list is temporary, but the names in it are string literals, so the thunks may keep pointing at
  // them.
  cached = lx_ddraw_build_vtable(rows.data(), uint32_t(rows.size()), unsupported);
  return cached;
}

}  // namespace ddraw

// Returns the guest address of a table with one 4-byte thunk address per row, or 0 when guest
// memory runs out. The names in the rows must outlive the thunks, because the pointers themselves
// are handed over, not copies of the text.
extern "C" uint32_t lx_ddraw_build_vtable(const lx_com_method_t *rows, uint32_t count,
                                          uint64_t (*unsupported)(const uint32_t *args, void *user)) {
  // The table needs 4 bytes per method, so the 45 rows of surface face 4 take 180.
  const uint32_t table = gm_heap_alloc(4 * count, 1);
  if (!table) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const lx_com_method_t &m = rows[i];
    // The row's name is the user value, so the answer of a row without a function can name it.
    const uint32_t thunk =
        ht_register(m.name, m.fn ? m.fn : unsupported, m.argc, HT_STDCALL, const_cast<char *>(m.name));
    // Slot i sits at byte offset 4 * i, which is where a 32-bit caller looks up the method.
    std::memcpy(gm_ptr(table + 4 * i, 4), &thunk, 4);
  }
  return table;
}
