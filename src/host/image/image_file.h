// Reading a guest image or guest DLL file whole, for hashing and laying out.
#pragma once

#include <cstdint>
#include <vector>

enum class ImageFileRead { Ok, CannotOpen, BadSize, ReadFailed };

// The whole file into bytes; an empty file is BadSize.
ImageFileRead read_image_file(const char *path, std::vector<uint8_t> &bytes);
