// Save preview pictures: a PNG of the game's frame kept in a "previews" folder beside each save,
// so that the HD save and load menus can show a sharp picture of it; and the PNG and JPEG
// decoder the HD menus load their other pictures through.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A decoded or shrunk picture: opaque 0xFFRRGGBB words, rows packed; owned by the record's owner.
struct sp_image {
  uint32_t *pixels;
  int32_t width, height;
};

struct sp_size {
  int32_t width, height;
};

// The preview's size for a w x h frame: at most 960 x 540 pixels' worth, never enlarged.
sp_size save_preview_size(int32_t w, int32_t h);
// 1 when path names a save: save_folder, a separator, base, "." and "QCK" or three digits.
int save_preview_is_save(const char *path, const char *save_folder, const char *base);
// The preview's game-form path, "<folder>\previews\<name>.png".
int save_preview_path(const char *save_path, char *out, size_t size);
// Writes the preview of an RGB565 frame (stride in pixels) in place of any earlier one.
int save_preview_write(const char *save_path, const uint16_t *pixels, int32_t w, int32_t h, int32_t stride);
// The same in two steps, for a preview that must appear only with its save: the stage writes
// the whole preview to a unique temporary beside the final name (its host path into pending);
// the commit renames it into place (removing it when that fails); the discard removes it.
int save_preview_stage(const char *save_path, const uint16_t *pixels, int32_t w, int32_t h, int32_t stride,
                       char *pending, size_t capacity);
int save_preview_commit(const char *pending, const char *save_path);
void save_preview_discard(const char *pending);
int save_preview_shrink(const uint16_t *pixels, int32_t w, int32_t h, int32_t stride, sp_image *out);
int save_preview_load(const char *save_path, sp_image *out);
// 1 only when a preview file was removed.
int save_preview_delete(const char *save_path);
// A PNG or JPEG picture shrunk to fit max_w x max_h; a game-form path or else a host path.
int sp_image_load(const char *path, int32_t max_w, int32_t max_h, sp_image *out);
void save_preview_free(sp_image *image);
