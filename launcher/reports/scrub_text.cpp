#include "scrub_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "scrub_maskers.h"
#include "utf8.h"

namespace dvh {
namespace {

using namespace scrub;

struct KnownFolder {
  std::string folder;  // trailing slashes removed, at least 3 bytes
  std::string_view replacement;
};

struct KnownName {
  std::string_view name;  // at least 2 bytes
  std::string_view replacement;
};

constexpr std::string_view kHome = "<home>";
constexpr std::string_view kInstall = "<install>";

// Names too common to be anybody's own: replacing them would wreck ordinary log text.
constexpr std::array<std::string_view, 14> kGenericNames = {
    "admin", "administrator", "deck", "default", "game", "guest", "localhost",
    "owner", "player", "public", "root", "steam", "steamdeck", "user"};

// Labels after which a log line quotes a custom level's own text, in the order they are tried.
constexpr std::array<std::string_view, 13> kLevelQuoteAfter = {
    "readme_not_followed: ",      "README_NOT_FOLLOWED package: ", "depends on: ",
    "Dravenholt CE mentioned: ",  "Dravenholt CE optional: ",      "Dravenholt CE recommended: ",
    "Dravenholt CE required: ",   "KRV mentioned: ",               "KRV optional: ",
    "KRV recommended: ",          "KRV required: ",                "Dravenholt CE: required (",
    "KRV: required ("};

constexpr std::string_view kImportMarker = "custom level import: |";

std::vector<KnownFolder> KnownFolders(const PrivateFacts &facts) {
  std::vector<KnownFolder> folders;
  auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      std::string folder = entry;
      while (!folder.empty() && IsSlash(static_cast<unsigned char>(folder.back()))) folder.pop_back();
      if (folder.size() >= 3) folders.push_back({std::move(folder), replacement});
    }
  };
  add(facts.home_folders, kHome);
  add(facts.install_folders, kInstall);
  std::stable_sort(folders.begin(), folders.end(), [](const KnownFolder &a, const KnownFolder &b) {
    return a.folder.size() > b.folder.size();
  });
  return folders;
}

std::vector<KnownName> KnownNames(const PrivateFacts &facts) {
  std::vector<KnownName> names;
  auto add = [&](const std::vector<std::string> &list, std::string_view replacement) {
    for (const std::string &entry : list) {
      if (entry.size() < 2) continue;
      bool generic = false;
      for (std::string_view name : kGenericNames) generic = generic || EqualsFolded(entry, name);
      if (!generic) names.push_back({entry, replacement});
    }
  };
  add(facts.user_names, "<user>");
  add(facts.computer_names, "<computer>");
  std::stable_sort(names.begin(), names.end(), [](const KnownName &a, const KnownName &b) {
    return a.name.size() > b.name.size();
  });
  return names;
}

// The length of the line's match of `folder` at `p` (a slash matches a run of slashes), or 0.
std::size_t FolderMatch(std::string_view line, std::size_t p, std::string_view folder) {
  std::size_t i = p, f = 0;
  while (f < folder.size()) {
    if (i >= line.size()) return 0;
    const auto fc = static_cast<unsigned char>(folder[f]);
    if (IsSlash(fc)) {
      if (!IsSlash(At(line, i))) return 0;
      while (f < folder.size() && IsSlash(static_cast<unsigned char>(folder[f]))) ++f;
      while (i < line.size() && IsSlash(At(line, i))) ++i;
      continue;
    }
    if (Fold(fc) != Fold(At(line, i))) return 0;
    ++f;
    ++i;
  }
  if (i < line.size() && IsWord(At(line, i))) return 0;
  return i - p;
}

std::string ReplaceFolders(std::string_view line, const std::vector<KnownFolder> &folders) {
  if (folders.empty()) return std::string(line);
  std::string out;
  out.reserve(line.size());
  for (std::size_t p = 0; p < line.size();) {
    std::size_t matched = 0;
    if (WordStart(line, p)) {
      for (const KnownFolder &known : folders) {
        if ((matched = FolderMatch(line, p, known.folder)) != 0) {
          out += known.replacement;
          break;
        }
      }
    }
    if (matched) {
      p += matched;
    } else {
      out.push_back(line[p++]);
    }
  }
  return out;
}

std::string ReplaceName(std::string_view line, const KnownName &known) {
  std::string out;
  out.reserve(line.size());
  const std::size_t size = known.name.size();
  for (std::size_t p = 0; p < line.size();) {
    if (StartsFolded(line.substr(p), known.name) && WordStart(line, p) &&
        (p + size == line.size() || !IsWord(At(line, p + size))) &&
        !(p > 0 && line[p - 1] == '<' && p + size < line.size() && line[p + size] == '>')) {
      out += known.replacement;
      p += size;
    } else {
      out.push_back(line[p++]);
    }
  }
  return out;
}

// Cuts a custom level's quoted text after the first label of the table that the line holds.
std::string CutLevelQuote(std::string_view line) {
  for (std::string_view label : kLevelQuoteAfter) {
    const std::size_t at = line.find(label);
    if (at == std::string_view::npos) continue;
    std::string out(line.substr(0, at + label.size()));
    out += "<level text removed>";
    if (label.back() == '(') out.push_back(')');
    return out;
  }
  return std::string(line);
}

std::string ScrubLine(std::string_view line, const std::vector<KnownFolder> &folders,
                      const std::vector<KnownName> &names) {
  std::string text = line.find("custom level") != std::string_view::npos ? CutLevelQuote(line)
                                                                          : std::string(line);
  text = ReplaceFolders(text, folders);
  text = ReplaceProfilePaths(text);
  text = ReplaceLocalFolders(text);
  text = MaskLabelledSecrets(text);
  text = MaskEmails(text);
  text = MaskAccounts(text, "peer ");
  text = MaskAccounts(text, "account ");
  text = MaskRoomCodes(text);
  text = MaskAddresses(text);
  for (const KnownName &known : names) text = ReplaceName(text, known);
  return text;
}

std::string CleanBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = At(text, i);
    if (c < 0x80) {
      if ((c >= 0x20 && c <= 0x7E) || c == '\t' || c == '\n') out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::size_t size = zel::update::Utf8Size(text, i);
    if (size == 0) {
      out.push_back('?');
      ++i;
      continue;
    }
    // The C1 controls are dropped like the C0 ones.
    if (!(c == 0xC2 && At(text, i + 1) <= 0x9F)) out.append(text.substr(i, size));
    i += size;
  }
  return out;
}

}  // namespace

std::string ScrubText(std::string_view text, const PrivateFacts &facts) {
  const std::vector<KnownFolder> folders = KnownFolders(facts);
  const std::vector<KnownName> names = KnownNames(facts);
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    std::string_view line = text.substr(start, (has_feed ? end : text.size()) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find(kImportMarker) != std::string_view::npos) {
      if (!has_feed) {
        if (!out.empty() && out.back() == '\n') out.pop_back();
        break;
      }
    } else {
      if (line.substr(0, 5) == "Chat:")
        out += "Chat: <message removed>";
      else
        out += ScrubLine(line, folders, names);
      if (has_feed) out.push_back('\n');
    }
    if (!has_feed) break;
    start = end + 1;
  }
  return CleanBytes(out);
}

}  // namespace dvh
