/*
 * Reads a package's readme as plain English and collects install rules, dependency needs and ini
 * file names from it. Sentences cuts the text into sentences of cleaned words, and one Reader goes
 * through them in order, adding to the same ReadmeNotes. For each sentence it looks for
 * dependencies, then ini files, then instructions of the form verb, objects, preposition, place. A
 * named object becomes a rule only when it matches one file or folder of the package and the place
 * is known; where that fails, the sentence may be noted as not followed.
 */
#include "readme_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "text_helpers.h"

namespace dvh {

namespace {

struct Token {
  std::string text;   // punctuation stripped, trailing full stops removed, case kept
  std::string lower;  // text without outer slashes, lowered; never empty
  bool path = false;  // text holds a "/" or "\"
};
using Sentence = std::vector<Token>;

constexpr std::size_t kMaxBytes = 262144;
constexpr std::size_t kMaxTokens = 80;
constexpr std::string_view kEndQuotes = "\"'`*)]>";
// Holds no full stop: Sentences takes those off the end only, so "./data" keeps its start.
constexpr std::string_view kPunctuation = "\"'`*()[]{}<>,;:!?|=~";

const std::array<const char *, 8> kVerbs = {"place", "put", "move", "copy", "extract", "unzip", "unpack", "drop"};
const std::array<const char *, 7> kWords = {"directory", "directories", "folder", "folders",
                                            "dir",       "subfolder",   "subdirectory"};
const std::array<const char *, 18> kTypes = {"scn", "grf", "wtd", "pid", "swp", "spz", "spp", "asa", "asb",
                                             "kva", "sky", "ddf", "smk", "bmp", "tga", "dds", "png", "ini"};
const std::array<const char *, 6> kPictures = {"bmp", "tga", "png", "jpg", "pcx", "gif"};
const std::array<const char *, 5> kPrepositions = {"in", "to", "into", "inside", "within"};

template <std::size_t N>
bool OneOf(std::string_view word, const std::array<const char *, N> &table) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

std::string Strip(std::string_view text, std::string_view set) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && set.find(text[begin]) != std::string_view::npos) ++begin;
  while (end > begin && set.find(text[end - 1]) != std::string_view::npos) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string LastSegment(std::string_view text) {
  const std::size_t cut = text.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
}

// Typographic single quotes become "'" and double quotes '"'.
std::string FoldQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In UTF-8 the bytes E2 80 98 to E2 80 9B are single quotes, and E2 80 9C to E2 80 9F double
    // ones. Left as they are, a curly "isn't" would miss NeedOf's list and curly quotes would
    // stick to file names.
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80') {
      const unsigned char c = static_cast<unsigned char>(text[i + 2]);
      if (c >= 0x98 && c <= 0x9F) {
        out += c <= 0x9B ? '\'' : '"';
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<Sentence> Sentences(std::string_view raw) {
  const std::string text = FoldQuotes(raw.substr(0, kMaxBytes));
  // The last entry is the sentence still open. A new one is opened only after a filled one, so
  // just the last can be empty, and it is dropped at the end.
  std::vector<Sentence> sentences(1);
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t line_feeds = 0;
    while (i < text.size() && is_space(text[i])) line_feeds += text[i++] == '\n';
    // A blank line ends a sentence too, so a heading without a full stop does not run into the
    // text below it.
    if (line_feeds >= 2 && !sentences.back().empty()) sentences.emplace_back();
    if (i >= text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    const std::string word = text.substr(start, i - start);
    const std::string bare = Strip(word, kEndQuotes);
    const bool ends = !bare.empty() && (bare.back() == '.' || bare.back() == '!' || bare.back() == '?');
    // Marks can sit on both sides of the full stop, hence two passes: "(data)." becomes "data).",
    // then "data)" and at last "data".
    std::string token = Strip(word, kPunctuation);
    while (!token.empty() && token.back() == '.') token.pop_back();
    token = Strip(token, kPunctuation);
    std::string lower = LowerAscii(Strip(token, "/\\"));
    if (!lower.empty()) {
      const bool path = token.find_first_of("/\\") != std::string::npos;
      sentences.back().push_back({std::move(token), std::move(lower), path});
    }
    if (!sentences.back().empty() && (ends || sentences.back().size() >= kMaxTokens)) sentences.emplace_back();
  }
  if (sentences.back().empty()) sentences.pop_back();
  return sentences;
}

bool Has(const Sentence &sentence, std::string_view word) {
  return std::any_of(sentence.begin(), sentence.end(), [&](const Token &t) { return t.lower == word; });
}

bool HasAny(const Sentence &sentence, std::initializer_list<const char *> words) {
  for (const char *word : words) {
    if (Has(sentence, word)) return true;
  }
  return false;
}

// Also takes a verb glued to a list number of up to two characters: "1.copy" has its dot at 1 and
// counts as "copy".
bool IsVerb(const Token &token) {
  if (OneOf(token.lower, kVerbs)) return true;
  const std::size_t dot = token.lower.rfind('.');
  return dot != std::string::npos && dot <= 2 && OneOf(token.lower.substr(dot + 1), kVerbs);
}

bool IsFolderWord(const Token &token) {
  return OneOf(token.lower, kWords);
}

bool IsPreposition(const Token &token) {
  return OneOf(token.lower, kPrepositions);
}

std::optional<ReadmeTarget> PlaceName(std::string_view name) {
  if (name == "data") return kReadmeData;
  if (name == "anim") return kReadmeAnim;
  if (name == "menu") return kReadmeMenu;
  if (name == "texhw") return kReadmeTexhw;
  if (name == "maps") return kReadmeMaps;
  if (name == "mods" || name == "mod" || name == "fms") return kReadmeMods;
  return std::nullopt;
}

// Whether a single file of this type, given in lower case without the dot, belongs in the folder.
// None fits the mods target, which takes only folders.
bool FitsTarget(ReadmeTarget target, std::string_view type) {
  switch (target) {
    case kReadmeData:
      return true;
    case kReadmeAnim:
      return type == "asa";
    case kReadmeMenu:
      return OneOf(type, kPictures) || type == "ddf" || type == "smk";
    case kReadmeTexhw:
      return type == "dds" || type == "tga" || type == "bmp";
    case kReadmeMaps:
      return OneOf(type, kPictures);
    default:
      return false;
  }
}

// Found or not; when found, known (with a target) or not.
struct Place {
  bool found = false;
  std::optional<ReadmeTarget> target;
};

// Holds references only, so the lists, the name and the notes must outlive it. The notes build up
// over all Read calls: needs only rise, and no_restart is never cleared.
class Reader {
 public:
  Reader(const std::vector<std::string> &files, const std::vector<std::string> &folders, const std::string &name,
         ReadmeNotes &notes)
      : files_(files), folders_(folders), name_(name), notes_(notes) {}

  void Read(const Sentence &sentence, int number) {
    // Set first, since Cite uses it in the steps below.
    number_ = number;
    Dependencies(sentence);
    for (const Token &token : sentence) {
      // Picks up names such as "dravenholt.castle.ini" and ignores a path before them; plain
      // "dravenholt.ini" is left out. A name that fits no file or several is passed over without a
      // note.
      const std::string n = LastSegment(token.lower);
      if (n.size() > 10 && n.rfind("dravenholt.", 0) == 0 && n.size() >= 4 && n.compare(n.size() - 4, 4, ".ini") == 0 &&
          n != "dravenholt.ini") {
        const std::vector<std::string> found = Named(files_, n);
        if (found.size() == 1 && std::find(notes_.ini_files.begin(), notes_.ini_files.end(), found[0]) ==
                                     notes_.ini_files.end()) {
          notes_.ini_files.push_back(found[0]);
        }
      }
    }
    Instructions(sentence);
  }

 private:
  std::string Cite() const {
    std::string cite = name_.empty() ? "" : name_ + ", ";
    return cite + "sentence " + std::to_string(number_);
  }

  void Ambiguous() {
    const std::string cite = Cite();
    if (std::find(notes_.not_followed.begin(), notes_.not_followed.end(), cite) == notes_.not_followed.end()) {
      notes_.not_followed.push_back(cite);
    }
  }

  static std::vector<std::string> Named(const std::vector<std::string> &list, std::string_view name) {
    std::vector<std::string> found;
    for (const std::string &path : list) {
      if (SameText(LastSegment(path), name)) found.push_back(path);
    }
    return found;
  }

  // The order of the tests decides. "CE is not required but recommended" skips the required line
  // because of "not" and gives recommended; "KRV is not needed" drops through to optional. "Only
  // works with" counts as required when only_rule is set, and a sentence with none of these words
  // is a mere mention.
  static Need NeedOf(const Sentence &s, bool only_rule) {
    const bool negated = HasAny(s, {"not", "isn't", "without"});
    const bool required = HasAny(s, {"required", "requires", "require", "needed", "needs", "must"});
    const bool optional = HasAny(s, {"optional", "if", "optimized"});
    const bool recommended = HasAny(s, {"recommended", "recommend", "tested"});
    if (only_rule && !negated && Has(s, "only") && HasAny(s, {"run", "played", "works"})) return kNeedRequired;
    if (required && !negated) return kNeedRequired;
    if (recommended) return kNeedRecommended;
    if (required || optional) return kNeedOptional;
    return kNeedMentioned;
  }

  void Dependencies(const Sentence &s) {
    bool ce = false;
    for (std::size_t i = 0; i < s.size() && !ce; ++i) {
      if (s[i].lower == "dravce" || s[i].lower == "dravenholtce") ce = true;
      // The letters must be capitals and need a fitting neighbour, as in "Dravenholt CE" or "CE
      // patch".
      if (s[i].text != "CE") continue;
      if (i > 0 && (s[i - 1].lower == "dravenholt" || s[i - 1].lower == "drav" || s[i - 1].lower == "recommended")) {
        ce = true;
      }
      if (i + 1 < s.size()) {
        static const std::array<const char *, 8> kAfter = {"package", "version", "install", "packages",
                                                           "patch",   "directory", "folder", "installation"};
        if (OneOf(s[i + 1].lower, kAfter)) ce = true;
      }
    }
    if (ce) {
      const Need need = NeedOf(s, true);
      // A stronger need replaces the citation; at equal strength the earlier sentence stays cited.
      if (need > notes_.ce_need) {
        notes_.ce_need = need;
        notes_.ce_cite = Cite();
      }
    }
    if (Has(s, "krv")) {
      const Need need = NeedOf(s, false);
      if (need > notes_.krv_need) {
        notes_.krv_need = need;
        notes_.krv_cite = Cite();
      }
    }
    if (HasAny(s, {"cannot", "can't", "not", "doesn't"}) && HasAny(s, {"restarted", "restart"})) {
      notes_.no_restart = true;
    }
  }

  void Add(const Sentence &s, ReadmeTarget target, const std::string &file, const std::string &folder, bool whole) {
    notes_.rules.push_back({target, file, folder, whole, HasAny(s, {"optional", "if"}), Cite()});
  }

  // Whether the package holds the folder's own fm.ini.
  bool Folder(const std::string &folder) const {
    const std::string wanted = folder + "/fm.ini";
    return std::find(files_.begin(), files_.end(), wanted) != files_.end();
  }

  // A sentence with "optional" or "if" describes a choice, so failing to follow it is not
  // reported.
  void Unclear(const Sentence &s) {
    if (!HasAny(s, {"optional", "if"})) Ambiguous();
  }

  // Looks at up to eight words after the preposition at k. "to the data folder" and "to game\data"
  // give the data target; "into the game folder" gives a place without a target; a bare "to data"
  // gives none, as neither a slash nor a folder word marks it.
  Place FindPlace(const Sentence &s, std::size_t k) const {
    const std::size_t n = s.size();
    for (std::size_t m = k + 1; m <= k + 8 && m < n; ++m) {
      const Token &t = s[m];
      if (IsPreposition(t) && m != k + 1) return {};
      const bool folder_next = m + 1 < n && IsFolderWord(s[m + 1]);
      if (folder_next || t.path) {
        if (const auto target = PlaceName(LowerAscii(LastSegment(t.lower)))) return {true, target};
        if (IsFolderWord(t) || t.path) return {true, std::nullopt};
      } else if (IsFolderWord(t)) {
        return {true, std::nullopt};
      }
    }
    return {};
  }

  // Handles one word between the verb and the preposition at k. A known file type makes it a file;
  // otherwise it must name a package folder, and a word that is neither ends without effect.
  void Object(const Sentence &s, std::size_t o, std::size_t k, const Place &place) {
    const Token &token = s[o];
    const std::string name = LastSegment(token.lower);
    const std::size_t dot = token.lower.rfind('.');
    const std::string type = dot != std::string::npos && dot >= 1 ? token.lower.substr(dot + 1) : std::string();
    if (!type.empty() && OneOf(type, kTypes)) {
      const std::vector<std::string> matches = Named(files_, name);
      if (matches.empty()) {
        if (place.target && std::find(notes_.absent.begin(), notes_.absent.end(), name) == notes_.absent.end()) {
          notes_.absent.push_back(name);
        }
        return;
      }
      const std::size_t own_dot = name.rfind('.');
      // Ini files never become rules here; Read collects the ones it wants by name.
      if (own_dot != std::string::npos && name.substr(own_dot + 1) == "ini") return;
      if (matches.size() == 1 && place.target) {
        if (FitsTarget(*place.target, type)) {
          Add(s, *place.target, matches[0], "", false);
        } else {
          Unclear(s);
        }
        return;
      }
      Unclear(s);
      return;
    }
    std::vector<std::string> matches = Named(folders_, name);
    if (matches.empty()) return;
    bool folder_word = false;
    // A folder word must follow within three words and before the preposition, so a chance match
    // with a folder's name does not count.
    for (std::size_t j = o + 1; j <= o + 3 && j < k; ++j) folder_word = folder_word || IsFolderWord(s[j]);
    if (!folder_word) return;
    if (!place.target) {
      // "Copy the data folder into the game folder" ends here: the folder already bears the name
      // of a game folder, so nothing is noted.
      const std::string last = LowerAscii(LastSegment(matches[0]));
      if (last == "data" || last == "anim" || last == "menu" || last == "maps" || last == "texhw") return;
      Unclear(s);
      return;
    }
    const ReadmeTarget target = *place.target;
    if (target == kReadmeMods && matches.size() > 1) {
      // Of several folders with the same name, the one with its own fm.ini is taken; if none or
      // more than one is left, the sentence is unclear.
      std::erase_if(matches, [&](const std::string &m) { return !Folder(m); });
      if (matches.size() != 1) {
        Unclear(s);
        return;
      }
    }
    if (matches.size() == 1) {
      if (target == kReadmeData || target == kReadmeMods) {
        Add(s, target, "", matches[0], false);
      } else {
        // A whole folder goes only to data or mods. Another target is noted even in an "optional"
        // or "if" sentence, since this bypasses Unclear.
        Ambiguous();
      }
      return;
    }
    Unclear(s);
  }

  void Instructions(const Sentence &s) {
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!IsVerb(s[i])) continue;
      Place place;
      std::size_t at = 0;
      // Tries the prepositions within 20 words and before the next verb. In "put the files in this
      // archive into the data folder" the first, "in", finds no place because "into" cuts its
      // search short, and the second gives data.
      for (std::size_t k = i + 1; k <= i + 20 && k < n; ++k) {
        if (IsVerb(s[k])) break;
        if (!IsPreposition(s[k])) continue;
        place = FindPlace(s, k);
        if (place.found) {
          at = k;
          break;
        }
      }
      if (!place.found) continue;
      bool whole = false;
      for (std::size_t o = i + 1; o < at; ++o) {
        Object(s, o, at, place);
        whole = whole || s[o].lower == "files" || s[o].lower == "everything";
      }
      // Words such as "files" cover the whole package, which is followed only to data; the rule
      // then names no file or folder.
      if (whole && place.target && *place.target == kReadmeData) Add(s, kReadmeData, "", "", true);
    }
  }

  const std::vector<std::string> &files_;
  const std::vector<std::string> &folders_;
  const std::string &name_;
  ReadmeNotes &notes_;
  int number_ = 0;
};

}  // namespace

ReadmeNotes ReadReadme(std::string_view text, const std::vector<std::string> &files,
                       const std::vector<std::string> &folders, const std::string &name) {
  ReadmeNotes notes;
  Reader reader(files, folders, name, notes);
  int number = 0;
  // Numbers start at 1 and count only sentences that hold a word.
  for (const Sentence &sentence : Sentences(text)) reader.Read(sentence, ++number);
  return notes;
}

}  // namespace dvh
