// The bytes of the stand-in AppImage (fake_appimage.c) as an AppImage runtime's file holds them.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace zel_test {

// The fake program with "AI" and `type` at offset 8 (2: a type-2 AppImage), its machine field
// zeroed when it must not run.
inline std::string FakeAppImage(char type = 2, bool runnable = true) {
  std::ifstream in(DVH_FAKE_APPIMAGE, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  bytes[8] = 'A';
  bytes[9] = 'I';
  bytes[10] = type;
  if (!runnable) bytes[18] = bytes[19] = 0;  // e_machine
  return bytes;
}

}  // namespace zel_test
