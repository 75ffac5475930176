// The launcher's texts in Brazilian Portuguese. The launcher is written in English; in
// Portuguese mode Tr replaces a whole interface text from a fixed table and TrMessage
// replaces the known phrases inside a composed message.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace dvh {

// One English text and its Portuguese counterpart.
struct TextPair {
  const char *english;
  const char *portuguese;
};

extern const TextPair kPtBrUiText[];
extern const std::size_t kPtBrUiTextCount;
extern const TextPair kPtBrPhrases[];
extern const std::size_t kPtBrPhraseCount;

// Portuguese mode exactly for the code "pt-BR"; English for any other code.
void SetLauncherLanguage(const std::string &code);
// Whether Portuguese mode is on.
bool LauncherIsPortuguese();

// The text to show for an interface text: its Portuguese text in Portuguese mode when the
// table has it, else `text` itself (the same pointer; null stays null).
const char *Tr(const char *text);
std::string Tr(const std::string &text);

// A composed message with the known phrases replaced, longest phrase first, in Portuguese
// mode; an equal copy in English mode.
std::string TrMessage(const std::string &text);
// Translates `pattern` (by its own row when the interface table holds the whole pattern, else
// as TrMessage does), then puts `values` in place of its "%s" marks in order, untranslated, so
// names inside paths are never translated. A mark without a value stays as it is.
std::string TrMessage(const std::string &pattern, const std::vector<std::string> &values);

// An installer's message in the page's language: TrMessage, and the versions it names (as the
// version table names them, in English) named as the Play page names them.
std::string TrInstallMessage(const std::string &text);

// The format translated, with one value put in by printf's rules; empty when it formats to
// nothing. Made for const char * and int values.
template <class T>
std::string TrFormat(const char *format, T value);

// The characters of a host name in a service address: ASCII letters, digits, "-" and ".".
bool IsHostCharacter(char c);

}  // namespace dvh
