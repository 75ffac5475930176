/*
 * Turns a package link into a small line-based record and back, and compares and checks links.
 * Writing refuses values that would break the line format, then hands the text to
 * WriteRecordBeneath; reading takes the bytes from ReadRecordFile and parses them into a fresh
 * link that replaces the caller's only when the whole record is accepted. Paths inside the linked
 * folder are normalised on reading, not on writing.
 */
#include "package_link.h"

#include <set>
#include <system_error>

#include "lx_paths.h"
#include "path_safety.h"
#include "record_file.h"
#include "text_helpers.h"

namespace dvh {

namespace {

constexpr const char *kHead = "dravenholt-link 1";
constexpr std::uint64_t kLinkLimit = 65536;
constexpr std::size_t kMaxScopes = 32;

// A line break inside a value would begin a new line of the record and be read back as another
// field.
bool OneLine(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// Text for comparing folders the system can't compare itself. weakly_canonical resolves the part
// that exists and keeps the rest, so a missing folder still gets a usable text. Trailing
// separators go, making "/a/b/" equal "/a/b", but a lone "/" stays. Letter case is kept.
std::string ComparableFolder(const std::filesystem::path &path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  if (ec) canonical = path;
  std::string text = dvh::file::Utf8Path(canonical.lexically_normal());
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// As sets, two scope lists are equal whatever their order or repeats.
std::set<std::string> LowerSet(const std::vector<std::string> &list) {
  std::set<std::string> out;
  for (const std::string &entry : list) out.insert(LowerAscii(entry));
  return out;
}

}  // namespace

// Empty optional fields get no line, and the parser leaves a field without a line empty, so both
// forms mean the same.
std::string PackageLinkText(const PackageLink &link) {
  std::string out = std::string(kHead) + "\npath " + dvh::file::Utf8Path(link.path) + "\n";
  for (const std::string &scope : link.scope) out += "scope " + scope + "\n";
  if (!link.fm.empty()) out += "fm " + link.fm + "\n";
  if (!link.name.empty()) out += "name " + link.name + "\n";
  if (!link.identity.empty()) out += "identity " + link.identity + "\n";
  return out;
}

bool WritePackageLink(const std::filesystem::path &folder, const PackageLink &link, std::vector<std::string> *lines) {
  if (!OneLine(dvh::file::Utf8Path(link.path)) || !OneLine(link.name) || !OneLine(link.fm) ||
      !OneLine(link.identity) || link.scope.size() > kMaxScopes) {
    return false;
  }
  for (const std::string &scope : link.scope) {
    if (!OneLine(scope)) return false;
  }
  return WriteRecordBeneath(folder, "external.link", PackageLinkText(link), false, lines);
}

bool ParsePackageLink(std::string_view text, PackageLink &link) {
  PackageLink fresh;
  std::filesystem::path last_path;
  bool first = true;
  std::size_t start = 0;
  // Empty text still makes one pass, with an empty line that fails the test for the head. The last
  // line needs no line feed.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    const bool last_line = end == text.size();
    start = end + 1;
    // One carriage return before the line feed is accepted, so a record saved with CRLF endings
    // still parses.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // No writer puts a carriage return inside a line, and one left in a value would not survive
    // being written and read again.
    if (!OneLine(line)) return false;
    if (first) {
      if (line != kHead) return false;
      first = false;
    } else if (!line.empty()) {
      // Only the first space splits, so "name Two Words" gives the value "Two Words". A line
      // without a space has an empty value, and unknown keywords are passed over.
      const std::size_t space = line.find(' ');
      const std::string_view keyword = line.substr(0, space);
      const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
      if (keyword == "path") {
        // Of several path lines the last one with a value counts.
        if (!value.empty()) last_path = dvh::file::PathFromUtf8(value);
      } else if (keyword == "scope") {
        std::string normal;
        // A bad scope fails the whole record. Merely dropping it could leave the list empty, which
        // would widen the link to the entire folder.
        if (fresh.scope.size() >= kMaxScopes || !dvh::file::NormalizeRelativePath(value, normal, nullptr))
          return false;
        fresh.scope.push_back(std::move(normal));
      } else if (keyword == "fm") {
        std::string normal;
        if (!dvh::file::NormalizeRelativePath(value, normal, nullptr)) return false;
        fresh.fm = std::move(normal);
      } else if (keyword == "name") {
        fresh.name = value;
      } else if (keyword == "identity") {
        fresh.identity = value;
      }
    }
    if (last_line) break;
  }
  // Refuses a record without a usable path, as well as a relative one, whose meaning would change
  // with the working directory.
  if (first || !last_path.has_root_directory()) return false;
  fresh.path = std::move(last_path);
  link = std::move(fresh);
  return true;
}

bool ReadPackageLink(const std::filesystem::path &folder, PackageLink &link) {
  std::string text;
  if (!ReadRecordFile(folder / "external.link", kLinkLimit, text)) return false;
  return ParsePackageLink(text, link);
}

bool SameLink(const PackageLink &a, const PackageLink &b) {
  std::error_code ec;
  // Asks the file system first, so two spellings of one folder match; the texts are compared only
  // when it reports an error, for instance because a folder is gone.
  const bool same = std::filesystem::equivalent(a.path, b.path, ec);
  const bool same_folder = ec ? ComparableFolder(a.path) == ComparableFolder(b.path) : same;
  return same_folder && LowerSet(a.scope) == LowerSet(b.scope) && LowerAscii(a.fm) == LowerAscii(b.fm);
}

bool LinkAvailable(const PackageLink &link) {
  if (link.path.empty()) return false;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(link.path, ec);
  return !ec && std::filesystem::is_directory(status);
}

// Decides from the status alone; the path is not looked at.
bool IsReparsePoint(const std::filesystem::path &, const std::filesystem::file_status &status) {
  return std::filesystem::is_symlink(status);
}

bool GameCanOpen(const std::filesystem::path &folder) {
  const std::string text = dvh::file::Utf8Path(folder);
  char narrow[1024];
  // Only the outcome of the conversion matters here; the converted text is dropped.
  return dvh_fs_from_utf8(text.c_str(), narrow, sizeof narrow) != 0;
}

}  // namespace dvh
