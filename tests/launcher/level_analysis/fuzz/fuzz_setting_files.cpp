// Fuzz target: the texts of a level package that the analysis reads for its settings: the
// INI-style settings files and the readme. Whatever the text, the INI reader keeps every line it
// uses as a trimmed entry with a key, in line order, counts the rest, and finds the first plain
// entry of a section and key; a value it reads as a number it reads as a switch too. The readme
// reader resolves its rules to the package's own files and folders, names only settings files
// the package holds, and lists each absent file and each instruction not followed once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_text.h"
#include "ini_file.h"
#include "readme_reader.h"

namespace {

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

void CheckIni(std::string_view text) {
  const dvh::IniFile ini = dvh::ParseIni(text);
  const auto lines = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (ini.malformed_lines < 0 || static_cast<std::int64_t>(ini.entries.size()) + ini.malformed_lines > lines)
    std::abort();
  for (std::size_t i = 0; i < ini.entries.size(); ++i) {
    const dvh::IniEntry &e = ini.entries[i];
    if (e.key.empty() || Blank(e.key.front()) || Blank(e.key.back())) std::abort();
    if (!e.section.empty() && (Blank(e.section.front()) || Blank(e.section.back()))) std::abort();
    if (e.line < 1 || e.line > lines || (i && ini.entries[i - 1].line >= e.line)) std::abort();
    const dvh::IniEntry *found = ini.Find(e.section, e.key);
    if (!e.append && !found) std::abort();
    if (found) {
      if (found->append || !dvh::fuzz::EqualFolded(found->section, e.section) ||
          !dvh::fuzz::EqualFolded(found->key, e.key))
        std::abort();
      if (found > &e && !e.append) std::abort();  // the first one is found
    }
    std::int64_t number = 0;
    bool on = false;
    if (dvh::ParseIniInt(e.value, number) && (!dvh::ParseIniBool(e.value, on) || on != (number != 0)))
      std::abort();
  }
}

void CheckReadme(std::string_view text) {
  static const std::vector<std::string> files = {
      "FM/readme.txt",         "FM/maps/a.scn",     "FM/island.grf",    "FM/dravenholt.ce.ini",
      "FM/dravenholt.alt.ini", "FM/textures/x.bmp", "FM/anim/walk.ani", "sky.dds"};
  static const std::vector<std::string> folders = {"FM", "FM/maps", "FM/textures", "FM/anim"};
  const dvh::ReadmeNotes notes = dvh::ReadReadme(text, files, folders, "FM/readme.txt");
  const auto has = [](const std::vector<std::string> &list, const std::string &item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  for (const dvh::ReadmeRule &rule : notes.rules) {
    if (!rule.file.empty() && !has(files, rule.file)) std::abort();
    if (!rule.folder.empty() && !has(folders, rule.folder)) std::abort();
    if (rule.cite.empty()) std::abort();
  }
  for (std::size_t i = 0; i < notes.ini_files.size(); ++i)
    if (!has(files, notes.ini_files[i]) ||
        std::count(notes.ini_files.begin(), notes.ini_files.end(), notes.ini_files[i]) != 1)
      std::abort();
  for (const std::string &name : notes.absent) {
    if (std::count(notes.absent.begin(), notes.absent.end(), name) != 1) std::abort();
    for (char c : name)
      if (c >= 'A' && c <= 'Z') std::abort();
  }
  for (const std::string &cite : notes.not_followed)
    if (std::count(notes.not_followed.begin(), notes.not_followed.end(), cite) != 1) std::abort();
  if ((notes.ce_need != dvh::kNeedNone) == notes.ce_cite.empty()) std::abort();
  if ((notes.krv_need != dvh::kNeedNone) == notes.krv_cite.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  CheckIni(text);
  CheckReadme(text);
  return 0;
}
