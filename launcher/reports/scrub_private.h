// The facts' private strings (folders and names) and the passes that replace them in the text
// that is sent. A string matches across a `kCut` in the text, as a name split by a colour code
// is still the name.
#pragma once

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "private_facts.h"
#include "scrub_tokens.h"

namespace dvh::scrub {

struct KnownFolder {
  std::string folder;  // trailing slashes removed, at least 3 bytes
  std::string_view replacement;
  char32_t first, last;  // its first and last characters (0 where it is not UTF-8)
  bool slash_first = false;     // it begins with a slash (a run of either kind matches)
  unsigned char lead = 0;       // its first byte past a leading slash run, folded
};

struct KnownName {
  std::string_view name;  // at least 2 bytes
  std::string_view replacement;
  char32_t first, last;  // of the fact: a UTF-16 form takes the bounds its name needs
  // A UTF-16 form of one unit is two bytes that any text may hold: it is the name only with a
  // cut beside it and nothing but cuts or the line's edge around it (UTF-16 text beside it).
  bool between_cuts = false;
};

// The facts' private strings, longest first, with the bytes each may begin with (a slash:
// either kind; a letter: both cases), built once per call. A string beyond ASCII is also looked
// for as its UTF-16 forms read as the line is before it is sent (`forms` holds those texts).
struct PrivateStrings {
  std::vector<KnownFolder> folders;
  std::vector<KnownName> names;
  std::list<std::string> forms;
  bool folder_first[256] = {};
  bool name_first[256] = {};
  bool edge[256] = {};  // the first and last bytes of every folder and name, both cases
  bool anywhere_names = false;  // a name needs no bound before it
};

// The facts' folders (home, install, logs; trailing slashes dropped, shorter than three bytes
// left out) and names (user, computer; generic ones and single bytes left out), longest first.
std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts);
std::vector<KnownName> KnownNames(const PrivateFacts &facts);
// Both, with the bytes and UTF-16 forms each may begin with.
PrivateStrings PrivateStringsOf(const PrivateFacts &facts);

// The folder pass: the known folders in the text replaced (a match begins and ends at a word
// bound; what the pass wrote last bounds the next match, so that folders written end to end are
// each replaced). False, `out` untouched, when none stands in the text.
bool ReplaceFolders(std::string_view text, const PrivateStrings &known, std::string &out);
// One name's pass over the text, the same way; never between "<" and ">".
bool ReplaceName(std::string_view text, const KnownName &name, std::string &out);
// Whether a folder or a name begins at `p`, with a bound before it.
bool PrivateAt(std::string_view text, std::size_t p, const PrivateStrings &known);
// Whether a byte any name may begin with stands in the text.
bool MayHoldName(std::string_view text, const PrivateStrings &known);

}  // namespace dvh::scrub
