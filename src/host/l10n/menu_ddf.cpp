// The game's menu files: which paths the game opens are menu files, and translated copies whose
// control labels are replaced by the session language's game text.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lx_l10n.h"

namespace {

struct Label {
  const char *name;
  uint32_t id;
};

// Control names as the menu files write them, each with its game text id. The comparison is exact,
// including letter case, and no id is 0, since 0 means "not a label".
const Label kLabels[] = {
    {"Quality", 10000},
    {"Brightness", 10001},
    {"Screen Size", 10002},
    {"Video Driver Name", 10003},
    {"World Initialization", 10010},
    {"Level File Copy", 10011},
    {"Walk Forward", 10020},
    {"Run Forward", 10021},
    {"Walk Backwards", 10022},
    {"Sidestep Left", 10023},
    {"Sidestep Right", 10024},
    {"Jump", 10025},
    {"Crouch", 10026},
    {"Throw", 10027},
    {"Use/Fire", 10028},
    {"Rotate Wrist", 10029},
    {"Move Hand", 10030},
    {"Grab/Drop", 10031},
    {"Stow/Retrieve", 10032},
    {"Replay", 10033},
    {"voice over", 10034},
    {"Gore", 10035},
    {"Invert Mouse", 10036},
    {"Rotate Arm", 10037},
    {"Play Sound Effects", 10050},
    {"Play Ambient Sounds", 10051},
    {"Play Voice Overs", 10052},
    {"Play Background Music", 10053},
    {"Show Subtitles", 10054},
    {"3D Audio Accel. Enabled", 10055},
};

// Makes "D:\" into "D:", so a separator can be appended without doubling it. Null becomes an empty
// string.
std::string without_trailing_backslashes(const char *text) {
  std::string out = text ? text : "";
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

bool starts_with_nocase(const std::string &text, const std::string &prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// The translated line, or the line itself.
std::string translate_line(const std::string &line, dvh_ddf_lookup_fn lookup, void *context, int *replaced) {
  const size_t open = line.find('"');
  if (open == std::string::npos) return line;
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return line;
  size_t at = close + 1;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at >= line.size() || line[at] != ';') return line;
  size_t end = line.size();
  if (end > 0 && line[end - 1] == '\n') --end;
  if (end - at < 12) return line;
  bool initial_text = false;
  // 12 is the length of "initial text"; the bound keeps each comparison inside the line and before
  // its line feed.
  for (size_t i = at; i + 12 <= end && !initial_text; ++i)
    initial_text = strncasecmp(&line[i], "initial text", 12) == 0;
  if (!initial_text) return line;
  const std::string name = line.substr(open + 1, close - open - 1);
  if (name.size() > 63) return line;
  const uint32_t id = dvh_ddf_text_id(name.c_str());
  const char *text = id ? lookup(context, id) : nullptr;
  // A quote in the translation would end the string early and a line break would split the line,
  // so such a text leaves the label as it was.
  if (!text || std::strpbrk(text, "\"\\\r\n")) return line;
  ++*replaced;
  // Both quotes come from the original line, as does all that follows them, including a carriage
  // return and the line feed.
  return line.substr(0, open + 1) + text + line.substr(close);
}

}  // namespace

extern "C" {

uint32_t dvh_ddf_text_id(const char *name) {
  if (!name) return 0;
  for (const Label &label : kLabels)
    if (std::strcmp(label.name, name) == 0) return label.id;
  return 0;
}

// Works line by line and copies everything that is not a label unchanged. out and out_size are
// written only on success; with no label replaced the result is 0 and the caller still has a block
// to free.
int32_t dvh_ddf_translate(const void *bytes, size_t size, dvh_ddf_lookup_fn lookup, void *context, char **out,
                          size_t *out_size) {
  if (!out || !out_size || !lookup || (!bytes && size)) return -1;
  const char *text = static_cast<const char *>(bytes);
  std::string copy;
  int replaced = 0;
  try {
    copy.reserve(size + 256);
    for (size_t at = 0; at < size;) {
      const void *lf = std::memchr(text + at, '\n', size - at);
      // Each piece includes its line feed; a last line without one runs to the end of the data.
      const size_t end = lf ? size_t(static_cast<const char *>(lf) - text) + 1 : size;
      copy += translate_line(std::string(text + at, end - at), lookup, context, &replaced);
      at = end;
    }
  } catch (const std::bad_alloc &) {
    // Running out of memory is reported like a failed malloc, so no exception leaves this C
    // interface.
    return -1;
  }
  char *block = static_cast<char *>(std::malloc(copy.size() + 1));
  if (!block) return -1;
  std::memcpy(block, copy.c_str(), copy.size() + 1);
  *out = block;
  *out_size = copy.size();
  return replaced;
}

// Accepts a path below one of the menu folders, but source always names the file under the root's
// data\menu. Example: with root "C:\", the path MENU\Main.ddf gives C:\data\menu\Main.ddf and the
// name Main.ddf.
int dvh_menu_ddf_source(const char *guest_root, const char *user_folder, const char *game_path, char *source,
                        size_t source_size, char *name, size_t name_size) {
  const std::string root = without_trailing_backslashes(guest_root),
                    user = without_trailing_backslashes(user_folder);
  if (root.empty() || !game_path || std::strstr(game_path, "..") || std::strchr(game_path, '/')) return 0;
  const std::string path = game_path;
  std::string rest;
  for (const std::string &prefix :
       {std::string("menu\\"), std::string("data\\menu\\"), root + "\\data\\menu\\",
        user.empty() ? std::string() : user + "\\menu\\"}) {
    // Without a user folder the last prefix is empty and would match any path, so empty prefixes
    // are passed over.
    if (!prefix.empty() && starts_with_nocase(path, prefix)) {
      rest = path.substr(prefix.size());
      break;
    }
  }
  // Five characters are the shortest name, one before ".ddf". The length test also refuses a path
  // that matched no prefix, as rest is then empty; names with a subfolder or a drive are refused
  // too.
  if (rest.size() < 5 || rest.size() > 63 || strcasecmp(rest.c_str() + rest.size() - 4, ".ddf") != 0 ||
      rest.find_first_of("\\/:") != std::string::npos)
    return 0;
  const int n = std::snprintf(source, source_size, "%.*s\\data\\menu\\%s", int(root.size()), root.c_str(),
                              rest.c_str());
  // A cut source path would name another file, so it counts as no menu file. name is written only
  // once it is known to fit.
  if (n < 0 || size_t(n) >= source_size || rest.size() >= name_size) return 0;
  std::snprintf(name, name_size, "%s", rest.c_str());
  return 1;
}

}  // extern "C"
