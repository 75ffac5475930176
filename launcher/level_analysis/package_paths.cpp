/*
 * Cuts and cleans package paths as plain text, so no path has to exist. The cutting functions look
 * for the last separator or dot and know only "/", which TrimmedPath provides for text with
 * backslashes; SplitPlus runs it on every part.
 */
#include "package_paths.h"

#include "text_helpers.h"

namespace dvh {

std::string PathFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string PathName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string PathStem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string PathType(std::string_view path) {
  // The folder is cut off first so that its dots do not count: "v1.0/readme" has no type.
  const std::string name = PathName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerAscii(std::string_view(name).substr(dot));
}

std::string TrimmedPath(std::string_view text) {
  std::string out = TrimText(text);
  for (char &c : out) {
    if (c == '\\') c = '/';
  }
  // Repeated pairs go in one erase: ".\.\maps\" becomes "maps", and "./" alone becomes empty.
  std::size_t drop = 0;
  while (out.size() - drop > 1 && out.compare(drop, 2, "./") == 0) drop += 2;
  out.erase(0, drop);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

bool IsScenePath(std::string_view path) {
  return PathType(path) == ".scn";
}

bool IsDocumentation(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', start)) {
    // Only pieces followed by "/" get here, so "docs/a.scn" matches and "maps/docs" does not.
    const std::string piece = LowerAscii(path.substr(start, slash - start));
    if (piece == "doc" || piece == "docs" || piece == "documentation") return true;
    start = slash + 1;
  }
  return false;
}

std::vector<std::string> SplitPlus(std::string_view value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t plus = value.find('+', start);
    if (plus == std::string_view::npos) plus = value.size();
    std::string part = TrimmedPath(value.substr(start, plus - start));
    if (!part.empty()) parts.push_back(std::move(part));
    // Without a further plus this steps past the end and stops the loop. "a+ +b" gives "a" and
    // "b".
    start = plus + 1;
  }
  return parts;
}

const char *OriginName(std::int32_t origin) {
  // Indexed by the Origin values, so the order must match.
  static const char *const kNames[] = {"archive layout", "fm.ini", "kv_mod.ini",
                                       "dravenholt.ini", "README", "heuristic"};
  return origin >= 0 && origin < 6 ? kNames[origin] : "";
}

const char *AudioKindName(std::int32_t kind) {
  if (kind == kAudioStream) return "stream";
  if (kind == kAudioEffects) return "effects";
  return "ambient";
}

}  // namespace dvh
