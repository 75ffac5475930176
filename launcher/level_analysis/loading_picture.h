// Loading pictures of fan-made levels: a reader of the TGA kinds level makers ship (true colour,
// uncompressed or run-length encoded, 16, 24 or 32 bits, either row order, up to 4096 a side)
// and the conversion into the game's 640x480 16-bit loading picture. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dvh {

// The size of every converted loading picture: an 18-byte header and 640x480 pixels of 2 bytes.
inline constexpr std::size_t kLoadingPictureBytes = 614418;

// True when the bytes are a TGA picture the conversion accepts.
bool IsLoadingPicture(std::string_view bytes);
// The picture scaled with its aspect kept, centred on black, as an uncompressed 16-bit TGA of
// kLoadingPictureBytes stored from the bottom row; empty when the bytes are not accepted.
std::string MakeLoadingPicture(std::string_view bytes);

}  // namespace dvh
