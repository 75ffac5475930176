// Reading a guest image or guest DLL file whole, for hashing and laying out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class ImageFileRead { Ok, CannotOpen, BadSize, ReadFailed };

// The whole file into bytes; an empty file, one larger than 64 MiB (the game's images are some MB),
// and anything that is not a regular file (a named pipe, a device, a folder: refused without
// waiting on it), is BadSize. On failure why, when
// given, names the file and what stopped the read ("/game/guest.img is a named pipe").
ImageFileRead read_image_file(const char *path, std::vector<uint8_t> &bytes, char *why = nullptr,
                              size_t capacity = 0);
