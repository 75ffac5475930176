// The framework's process-wide translation hook: every text the framework shows goes through
// Translate, and the host installs its language's function once at start.
#pragma once

#include <string>

namespace zel {

// Installs `fn` as the translator (null removes it). Set before any framework thread runs.
void SetTranslator(const char *(*fn)(const char *));
// `text` translated: `text` itself with no translator, null for null, else fn(text).
const char *Translate(const char *text);

// The same for composed messages, whose known phrases the host's function replaces.
void SetMessageTranslator(std::string (*fn)(const std::string &));
std::string TranslateMessage(const std::string &text);

}  // namespace zel
