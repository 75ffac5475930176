// The search for the facts' private strings (folders and names) in a line: the passes that
// replace them in the text as it stands, and the search in a look at the line or in its bytes
// as UTF-16, which gives the bytes of the line each one stands on.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "private_facts.h"
#include "scrub_looks.h"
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
  char32_t first, last;
};

// A private string as UTF-16 code units, to find in either byte order.
struct WideForm {
  std::vector<char16_t> units;
  std::string_view replacement;
  char32_t first, last;
  bool folder;  // a slash matches a run of slashes, as in the folder pass
  bool slash_first = false;  // it begins with a slash of a folder (either kind matches)
  int first_folded = 0;      // its first unit under ASCII case folding
};

// The facts' private strings, longest first, with the bytes each may begin with (a slash:
// either kind; a letter: both cases), built once per call.
struct PrivateStrings {
  std::vector<KnownFolder> folders;
  std::vector<KnownName> names;
  std::vector<WideForm> wide;
  bool folder_first[256] = {};
  bool name_first[256] = {};
  bool control_first = false;  // a folder or a name begins with a control byte
  std::size_t reach = 0;         // the longest folder or name, in bytes
  std::vector<bool> wide_pairs;  // the byte pairs a UTF-16 form may begin with, either order
  bool wide_first[256] = {};
  bool wide_zero_pairs = true;  // every such pair holds a zero byte (no form begins past U+00FF)
  // The forms that begin with a slash, and the other forms by their folded first unit (bit f
  // for form f), while there are at most 64 forms.
  std::uint64_t wide_slash_forms = 0;
  std::vector<std::pair<int, std::uint64_t>> wide_lead_forms;
};

// The facts' folders (home, install, logs; trailing slashes dropped, shorter than three bytes
// left out) and names (user, computer; generic ones and single bytes left out), longest first.
std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts);
std::vector<KnownName> KnownNames(const PrivateFacts &facts);
// Both, with the bytes and UTF-16 forms each may begin with.
PrivateStrings PrivateStringsOf(const PrivateFacts &facts);

// The folder pass: the known folders in the text replaced (a match begins and ends at a word
// bound). False, `out` untouched, when none stands in the text.
bool ReplaceFolders(std::string_view text, const PrivateStrings &known, std::string &out);
// One name's pass over the text, the same way; never between "<" and ">".
bool ReplaceName(std::string_view text, const KnownName &name, std::string &out);
// Whether a byte any name may begin with stands in the text.
bool MayHoldName(std::string_view text, const PrivateStrings &known);

// One private string found in a look or in UTF-16: the bytes [begin, end) of the line it stands on.
struct Found {
  // Offsets into one line, which the tokens keep to 32 bits too: a line crowded with private
  // strings holds a find for every few bytes, and each look adds its own.
  std::uint32_t begin, end;
  std::string_view replacement;
};

// The folders and names that stand in the look (folders first at each word start), by the
// bytes of the line they stand on; appended to `found`.
void FindPrivate(const View &view, const PrivateStrings &known, std::vector<Found> &found);
// The private strings the line holds in UTF-16, either byte order and alignment, whatever
// bytes stand before, after or between two of their units (control bytes); a word ends where
// the neighbour parts words read as UTF-16 or as the line's own token. Appended to `found`.
void FindWide(std::string_view line, const std::vector<Token> &tokens, const PrivateStrings &known,
              std::vector<Found> &found);

}  // namespace dvh::scrub
