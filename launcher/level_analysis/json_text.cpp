/*
 * Builds JSON in one string, with the stack of pending closers giving both the nesting and the
 * indentation. Key writes the separator and the layout before a value, so Open and List go through
 * it, while Quote adds no separator and needs a Key call first. `first` passes between Open, Key
 * and Close to decide on commas and on the line break before a closer.
 */
#include "json_text.h"

#include <cstdio>

#include "utf8.h"

namespace dvh {

void JsonText::Key(const char *name) {
  if (!closers.empty()) {
    if (!first) out += ',';
    out += '\n';
    out.append(closers.size(), ' ');
  }
  first = false;
  if (name) {
    Quote(name);
    out += ": ";
  }
}

void JsonText::Open(const char *name, char ch) {
  Key(name);
  out += ch;
  closers += ch == '[' ? ']' : '}';
  first = true;
}

void JsonText::Close() {
  if (closers.empty()) return;
  const char closer = closers.back();
  closers.pop_back();
  if (!first) {
    out += '\n';
    out.append(closers.size(), ' ');
  }
  out += closer;
  // The closed container is itself a member of its parent, so the next sibling needs a comma.
  first = false;
}

void JsonText::Quote(std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t size = dvh::text::Utf8Size(text, i); size > 0) {
      out.append(text.substr(i, size));
      i += size;
    } else {
      // A name that is not UTF-8 (a file-system name) must not make the document invalid.
      out += "\\ufffd";
      // Moves on by one byte, so valid text after a bad byte is still kept.
      ++i;
    }
  }
  out += '"';
}

void JsonText::List(const char *name, const std::vector<std::string> &texts) {
  Open(name, '[');
  for (const std::string &text : texts) {
    Key(nullptr);
    Quote(text);
  }
  Close();
}

}  // namespace dvh
