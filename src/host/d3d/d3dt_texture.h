// Texture formats, conversion to 32-bit BGRA (blue in the lowest byte, then green, red, alpha)
// and mip chains. Every conversion and the mip filter have a plain reference version and a fast
// one working on groups of texels; both give the same output for every input. Nothing keeps
// state except the mip filter's table of reciprocals, built on first use.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Texture format codes.
enum {
  D3DT_FMT_UNKNOWN = 0,
  D3DT_FMT_RGB565 = 1,
  D3DT_FMT_XRGB1555 = 2,
  D3DT_FMT_ARGB1555 = 3,
  D3DT_FMT_ARGB4444 = 4,
  D3DT_FMT_XRGB8888 = 5,
  D3DT_FMT_ARGB8888 = 6,
  D3DT_FMT_XRGB4444 = 7,
  D3DT_FMT_PAL8 = 8,
};

// Alpha kinds of a picture.
enum {
  D3DT_ALPHA_OPAQUE = 0,   // every alpha 255
  D3DT_ALPHA_CUTOUT = 1,   // alphas 0 and 255 only, some 0
  D3DT_ALPHA_BLENDED = 2,  // some alpha between 1 and 254
};

// "RGB565", "XRGB1555" ... ; "unknown" for 0 and codes above 8.
const char *d3dt_format_name(uint32_t format);
uint32_t d3dt_format_bytes(uint32_t format);
bool d3dt_format_has_alpha(uint32_t format);

// The format of a set of channel masks (hexadecimal masks as a DDPIXELFORMAT holds them), 0 when
// it is none of the known ones.
uint32_t d3dt_format_from_masks(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// The format of a DDPIXELFORMAT's flags, bit count and masks.
uint32_t d3dt_format_from_pixelformat(uint32_t flags, uint32_t bits, uint32_t red, uint32_t green,
                                      uint32_t blue, uint32_t alpha);

// RGB565 widened by bit replication, alpha 255.
uint32_t d3dt_rgb565_to_bgra(uint16_t v);
// BGRA rounded to RGB565; alpha ignored.
uint16_t d3dt_bgra_to_rgb565(uint32_t c);

// Converts count texels of a format to BGRA. With the key enabled a texel whose stored value lies
// in [low, high] gets alpha 0 and keeps its colour (a low above 65535 keys no 16-bit texel, a high
// above 65535 sets no upper limit for them). Unknown formats and PAL8 give a row of zeros.
void d3dt_convert_row(uint32_t format, const void *source, uint32_t *destination, uint32_t count,
                      bool key_enabled, uint32_t low, uint32_t high);
void d3dt_convert_row_reference(uint32_t format, const void *source, uint32_t *destination, uint32_t count,
                                bool key_enabled, uint32_t low, uint32_t high);
// Palette indices to the palette's BGRA words (256 entries); a keyed index gets alpha 0.
void d3dt_convert_row_pal8(const uint8_t *indices, uint32_t *destination, uint32_t count,
                           const uint32_t *palette, bool key_enabled, uint32_t low, uint32_t high);

// The alpha kind of count BGRA texels (0 for none).
uint32_t d3dt_alpha_kind(const uint32_t *texels, size_t count);
uint32_t d3dt_alpha_kind_reference(const uint32_t *texels, size_t count);

// Levels down to 1 x 1; 0 when either size is 0.
uint32_t d3dt_mip_count(uint32_t w, uint32_t h);
// Each size halved level times, at least 1.
void d3dt_mip_size(uint32_t w, uint32_t h, uint32_t level, uint32_t *out_w, uint32_t *out_h);
// Texels of levels 0 to levels - 1.
uint64_t d3dt_mip_chain_texels(uint32_t w, uint32_t h, uint32_t levels);

// One mip level (w / 2 by h / 2, at least 1 each) from the level above, keeping the coverage of
// cut-out pictures. A last odd column or row of the source is not read.
void d3dt_mip_downsample(const uint32_t *source, uint32_t w, uint32_t h, uint32_t alpha_kind,
                         uint32_t *destination);
void d3dt_mip_downsample_reference(const uint32_t *source, uint32_t w, uint32_t h, uint32_t alpha_kind,
                                   uint32_t *destination);
// Fills levels 1 to levels - 1 of a chain whose level 0 is filled, each from the level before;
// alpha_kind is level 0's.
void d3dt_build_mips(uint32_t *chain, uint32_t w, uint32_t h, uint32_t levels, uint32_t alpha_kind);

#ifdef __cplusplus
}
#endif
