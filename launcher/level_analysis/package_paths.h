// Package paths: package-relative texts with "/" between components and no leading "/", taken
// apart, cleaned and classified without touching the file system; and the words of the two
// small enumerations the records write. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvh {

// What decided an entry of the analysis (a placement, an install action, the mod root).
enum Origin : std::int32_t {
  kOriginArchiveLayout = 0,
  kOriginFmIni = 1,
  kOriginKvModIni = 2,
  kOriginDravenholtIni = 3,
  kOriginReadme = 4,
  kOriginHeuristic = 5,
};

// The kind of one sound pack of a level.
enum AudioKind : std::int32_t {
  kAudioStream = 0,
  kAudioEffects = 1,
  kAudioAmbient = 2,
};

// The text before the last "/"; empty without one.
std::string PathFolder(std::string_view path);
// The text after the last "/"; the whole text without one.
std::string PathName(std::string_view path);
// The text before the last "." anywhere in the text (pass a bare name); the whole text without one.
std::string PathStem(std::string_view name);
// The lower-case type of the last component with its dot; empty when it holds no ".".
std::string PathType(std::string_view path);
// Trimmed, backslashes made "/", leading "./" pairs and trailing "/" dropped; nothing else
// (safety is the caller's check).
std::string TrimmedPath(std::string_view text);
bool IsScenePath(std::string_view path);
// A folder component (never the last) is "doc", "docs" or "documentation", case ignored.
bool IsDocumentation(std::string_view path);
// The parts between "+" signs, each a TrimmedPath, empty parts left out.
std::vector<std::string> SplitPlus(std::string_view value);
// "archive layout", "fm.ini", "kv_mod.ini", "dravenholt.ini", "README", "heuristic"; "" else.
const char *OriginName(std::int32_t origin);
// "stream", "effects", and "ambient" for every other value.
const char *AudioKindName(std::int32_t kind);

}  // namespace dvh
