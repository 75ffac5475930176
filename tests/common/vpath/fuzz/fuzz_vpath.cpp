// Fuzz target: the virtual drive paths. Each input line is one call: its first character picks
// resolve, resolve to create, resolve for reading (an overlay serves part of D:), change of
// directory or the overlay's write check; the rest is the game's path. A resolved host path
// lies under its drive's folder (or is the overlay's file) and never climbs with "..".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dvh_vpath.h"
#include "fuzz_files.h"

namespace {

const std::string &root() {
  static const std::string folder = [] {
    const std::string top = dvh::fuzz::ScratchFolder();
    for (const char *dir : {"c/Data/Levels", "c/save", "d/Level/Deep/A"})
      std::filesystem::create_directories(top + "/" + dir);
    for (const char *file :
         {"c/Data/Levels/be.GRF", "c/README.txt", "c/Mixed Case.TXT", "d/Level/Deep/A/b.txt"})
      dvh::fuzz::WriteFile(top + "/" + file, reinterpret_cast<const uint8_t *>("x"), 1);
    return top;
  }();
  return folder;
}

std::string served_file() {
  return root() + "/served.bin";
}

int serve(const char *path, char *out, size_t capacity) {
  if (!path || std::strchr(path, '\\')) std::abort();  // the components joined with '/'
  if (std::strncmp(path, "SCENE", 5) != 0) return 0;
  std::snprintf(out, capacity, "%s", served_file().c_str());
  return 1;
}

bool under(const std::string &path, const std::string &folder) {
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

void check(const std::string &path) {
  const bool in_drive = under(path, root() + "/c") || under(path, root() + "/d") || path == served_file();
  if (!in_drive || path.find("/../") != std::string::npos || path.find("/./") != std::string::npos ||
      (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_vpath *layer = dvh_vpath_new();
  if (!dvh_vpath_mount(layer, 'C', (root() + "/c").c_str()) ||
      !dvh_vpath_mount(layer, 'd', (root() + "/d").c_str()))
    std::abort();
  dvh_vpath_set_overlay(layer, 'D', "LEVEL", serve);
  const std::string text(reinterpret_cast<const char *>(data), size);
  for (size_t at = 0, lines = 0; at < text.size() && lines < 32; ++lines) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    const char *path = line.c_str() + 1;
    char out[512];
    int served = 0;
    int result = DVH_VPATH_BAD;
    switch (line[0] % 5) {
      case 0:
      case 1:
        result = dvh_vpath_resolve(layer, path, line[0] % 5, out, line.size() % 3 == 0 ? 40 : sizeof out);
        break;
      case 2:
        result = dvh_vpath_resolve_read(layer, path, out, sizeof out, &served);
        break;
      case 3:
        dvh_vpath_chdir(layer, path);
        break;
      default:
        dvh_vpath_write_refused(layer, path);
    }
    if (!dvh_vpath_result_name(result)) std::abort();
    if (result == DVH_VPATH_OK) check(out);
    const char *cwd = dvh_vpath_cwd(layer);
    const size_t cwd_length = std::strlen(cwd);
    if (cwd_length < 3 || cwd[1] != ':' || cwd[2] != '\\' || cwd[cwd_length - 1] != '\\') std::abort();
  }
  dvh_vpath_free(layer);
  return 0;
}
