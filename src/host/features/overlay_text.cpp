/*
 * Walks a ring of text nodes in guest memory and works out two flags: whether the hint text is up,
 * and whether another text stands where it hides the head-up display. Hidden nodes are skipped.
 * Other texts pass through overlay_blob_lines, and the y of the first line, relative to the
 * screen's top, decides their kind. Nothing is kept between calls and guest memory is only read.
 */
#include "overlay_text.h"

#include "dvh_edition.h"
#include "fixes_guest.h"
#include "fixes_slots.h"
#include "tools_rules.h"

namespace {

constexpr uint32_t kBlobMin = 8, kBlobMax = 8192, kLineHeader = 12;
constexpr uint32_t kNoHeight = 0x40000000u;
constexpr uint32_t kListHead = 0x54, kNodeBytes = 40, kNodes = 64;
constexpr uint32_t kNext = 0x00, kBlob = 0x0C, kFlags = 0x1C, kId = 0x24, kHidden = 0x400;
constexpr int32_t kLineRoom = 32;

}  // namespace

extern "C" {

// A line is x, y and length, then length + 1 bytes, so one line of 5 characters needs a size of at
// least 8 + 12 + 1 + 5 = 26. With lines null the blob is only checked. On -1, earlier entries may
// already be filled.
int32_t overlay_blob_lines(uint32_t blob, overlay_line_t *lines, int32_t room) {
  uint32_t size = 0, count = 0;
  if (!blob || !fixes::read_u32(blob, &size) || size < kBlobMin || size > kBlobMax ||
      !guest_readable(blob, size))
    return -1;
  count = vz_rd32(blob + 4);
  if (count > uint32_t(room < 0 ? 0 : room)) return -1;
  uint32_t at = kBlobMin;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + kLineHeader > size) return -1;
    const uint32_t length = vz_rd32(blob + at + 8);
    if (int32_t(length) < 0 || uint64_t(at) + kLineHeader + 1 + length > size) return -1;
    if (lines) lines[i] = {blob + at + kLineHeader, vz_rd32(blob + at), vz_rd32(blob + at + 4), length};
    at += kLineHeader + 1 + length;
  }
  return int32_t(count);
}

void overlay_text_state(int *hint_shown, int *hides_display) {
  int hint = 0, hides = 0;
  uint32_t screen = 0, height = 0, top = 0;
  if (!fixes::read_u32(dvh_gva[FIXES_SLOT_SCREEN], &screen) || !fixes::read_u32(screen + 0x0C, &height) ||
      height == 0 || !fixes::read_u32(screen + 0x8C, &top)) {
    // Without a usable screen record the texts are still judged, against this height and a top of
    // 0.
    height = kNoHeight;
    top = 0;
  }
  // The list's head is a node inside the text system's record: its next word is the first text.
  uint32_t texts = 0, node = 0;
  if (fixes::read_u32(dvh_gva[FIXES_SLOT_TEXTS], &texts) && texts &&
      fixes::read_u32(texts + kListHead + kNext, &node)) {
    const uint32_t head = texts + kListHead;
    // The ring ends back at its head; the cap of 64 nodes stops the walk when the links never lead
    // there.
    for (uint32_t walked = 0; walked < kNodes && node && node != head && guest_readable(node, kNodeBytes);
         ++walked) {
      const uint32_t flags = vz_rd32(node + kFlags), id = vz_rd32(node + kId), blob = vz_rd32(node + kBlob);
      if (!(flags & kHidden)) {
        if (id == CP_TEXT_HINT_ID) {
          hint = 1;
        } else {
          overlay_line_t lines[kLineRoom];
          if (overlay_blob_lines(blob, lines, kLineRoom) > 0) {
            // Widened to 64 bits so that y 10 under a top of 50 gives -40 instead of wrapping.
            const int32_t kind =
                cp_text_kind(id, id == CP_TEXT_OWN_KIND, int64_t(lines[0].y) - int64_t(top), height);
            if (cp_text_hides_hud(kind)) hides = 1;
          }
        }
      }
      node = vz_rd32(node + kNext);
    }
  }
  if (hint_shown) *hint_shown = hint;
  if (hides_display) *hides_display = hides;
}

}  // extern "C"
