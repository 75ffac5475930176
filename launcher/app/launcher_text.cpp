#include "launcher_text.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "dvh_game_version.h"

namespace dvh {
namespace {

std::atomic<bool> g_portuguese{false};

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Built once, on the first lookup in Portuguese mode; views into the constant table.
const std::unordered_map<std::string_view, const char *> &PortugueseIndex() {
  static const std::unordered_map<std::string_view, const char *> index = [] {
    std::unordered_map<std::string_view, const char *> map;
    map.reserve(kPtBrUiTextCount);
    for (std::size_t i = 0; i < kPtBrUiTextCount; ++i)
      map.emplace(kPtBrUiText[i].english, kPtBrUiText[i].portuguese);  // the first pair wins
    return map;
  }();
  return index;
}

}  // namespace

void SetLauncherLanguage(const std::string &code) {
  g_portuguese.store(code == "pt-BR");
}

bool LauncherIsPortuguese() {
  return g_portuguese.load();
}

const char *Tr(const char *text) {
  if (!text || !g_portuguese.load()) return text;
  const auto &index = PortugueseIndex();
  auto it = index.find(std::string_view(text));
  return it == index.end() ? text : it->second;
}

std::string Tr(const std::string &text) {
  return std::string(Tr(text.c_str()));
}

std::string TrMessage(const std::string &text) {
  if (!g_portuguese.load()) return text;
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const TextPair *best = nullptr;
    std::size_t best_length = 0;
    for (std::size_t i = 0; i < kPtBrPhraseCount; ++i) {
      const char *phrase = kPtBrPhrases[i].english;
      std::size_t length = std::strlen(phrase);
      if (length <= best_length || text.compare(pos, length, phrase) != 0) continue;
      // A phrase that begins with a letter does not start inside a word.
      if (IsAsciiLetter(phrase[0]) && pos > 0 && IsAsciiLetter(text[pos - 1])) continue;
      best = &kPtBrPhrases[i];
      best_length = length;
    }
    if (best) {
      out += best->portuguese;
      pos += best_length;
    } else {
      out.push_back(text[pos]);
      ++pos;
    }
  }
  return out;
}

std::string TrMessage(const std::string &pattern, const std::vector<std::string> &values) {
  // A pattern that is one whole text of the interface table has its own row there; only a
  // pattern composed of phrases goes through the phrase table.
  const char *whole = Tr(pattern.c_str());
  const std::string translated = whole != pattern.c_str() ? std::string(whole) : TrMessage(pattern);
  std::string out;
  std::size_t next = 0;
  std::size_t pos = 0;
  while (pos < translated.size()) {
    if (next < values.size() && translated.compare(pos, 2, "%s") == 0) {
      out += values[next++];
      pos += 2;
    } else {
      out.push_back(translated[pos++]);
    }
  }
  return out;
}

std::string TrInstallMessage(const std::string &text) {
  std::string out = TrMessage(text);
  if (!g_portuguese.load()) return out;
  for (const dvh_game_version_t &version : dvh_game_versions) {
    const std::string english = version.label, shown = Tr(version.label);
    for (std::size_t at = out.find(english); at != std::string::npos; at = out.find(english, at + shown.size()))
      out.replace(at, english.size(), shown);
  }
  return out;
}

// The format is one of the launcher's own texts or its fixed translation, never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class T>
std::string TrFormat(const char *format, T value) {
  const char *pattern = Tr(format);
  const int n = std::snprintf(nullptr, 0, pattern, value);
  if (n <= 0) return "";
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), pattern, value);
  out.resize(static_cast<std::size_t>(n));
  return out;
}
template std::string TrFormat<const char *>(const char *, const char *);
template std::string TrFormat<int>(const char *, int);
#pragma GCC diagnostic pop

bool IsHostCharacter(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace dvh
