// The framework's process-wide translation hook: every text the framework shows goes through
// Translate, and the host installs its language's function once at start.
#pragma once

namespace zel {

// Installs `fn` as the translator (null removes it). Set before any framework thread runs.
void SetTranslator(const char *(*fn)(const char *));
// `text` translated: `text` itself with no translator, null for null, else fn(text).
const char *Translate(const char *text);

}  // namespace zel
