/*
 * Turns the release service's JSON answer into a Release and picks out what the updater acts on.
 * ParseRelease reads the top object, derives the version from the tag and collects the assets; the
 * check job then puts IsInstallableRelease and FindAsset to the result. The two digest parsers
 * reduce a published asset digest or a checksum file to the same lower-case 64-digit form, so
 * digests can be compared as plain strings.
 */
#include "release.h"

#include "json.h"
#include "sha256.h"

namespace zel::update {
namespace {

using json::Kind;
using json::Value;

// A string member; a missing or mistyped required one sets the error.
std::optional<std::string> StringField(const Value &object, const char *name, bool required,
                                       std::string &error) {
  const Value *v = object.Find(name);
  if (!v) {
    if (required) error = std::string("The release response is missing ") + name + ".";
    return std::nullopt;
  }
  if (v->kind != Kind::String) {
    if (required) error = std::string("The release response has an invalid ") + name + ".";
    return std::nullopt;
  }
  return v->string;
}

// An absent member is false without an error. A member of another type also returns false, so the
// caller has to look at error to tell the two apart.
bool BoolField(const Value &object, const char *name, std::string &error) {
  const Value *v = object.Find(name);
  if (!v) return false;
  if (v->kind != Kind::Bool) {
    error = std::string("The release response has an invalid ") + name + ".";
    return false;
  }
  return v->boolean;
}

bool IsPosixSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsPosixSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsPosixSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<Release> ParseRelease(std::string_view text, std::string &error) {
  std::optional<Value> root = json::Parse(text, &error);
  if (!root) {
    // The parser's own message wins; this one fills in when it left none.
    if (error.empty()) error = "The release response is not a JSON object.";
    return std::nullopt;
  }
  if (root->kind != Kind::Object) {
    error = "The release response is not a JSON object.";
    return std::nullopt;
  }
  Release release;
  const std::optional<std::string> tag = StringField(*root, "tag_name", true, error);
  if (!tag) return std::nullopt;
  release.tag = *tag;
  const std::optional<SemanticVersion> version = ParseVersion(release.tag);
  if (!version) {
    error = "The release tag is not a semantic version: " + release.tag + ".";
    return std::nullopt;
  }
  release.version = *version;
  release.draft = BoolField(*root, "draft", error);
  release.prerelease = BoolField(*root, "prerelease", error);
  // The flags report trouble through error alone, which is why it must be passed in empty:
  // leftover text would reject a good release here.
  if (!error.empty()) return std::nullopt;
  std::string ignored;
  // A page link or asset digest that is missing or mistyped becomes an empty string and does not
  // fail the release.
  release.html_url = StringField(*root, "html_url", false, ignored).value_or("");
  const Value *assets = root->Find("assets");
  // Without an assets member the release is still valid, with an empty list in which FindAsset
  // finds nothing.
  if (!assets) return release;
  if (assets->kind != Kind::Array) {
    error = "The release response has an invalid assets list.";
    return std::nullopt;
  }
  // One malformed asset rejects the whole release, even when it is not the package this build
  // wants.
  for (const Value &item : assets->AsArray()) {
    if (item.kind != Kind::Object) {
      error = "The release response has an invalid asset.";
      return std::nullopt;
    }
    const auto name = StringField(item, "name", true, error);
    const auto url = StringField(item, "browser_download_url", true, error);
    const auto digest = StringField(item, "digest", false, ignored);
    if (!name || !url) return std::nullopt;
    const Value *size = item.Find("size");
    if (!size || size->kind != Kind::Number) {
      error = "The release response has an asset without a size.";
      return std::nullopt;
    }
    const std::optional<std::int64_t> bytes = size->AsInt64();
    // Zero passes here; the check job refuses a chosen package below 1 byte.
    if (!bytes || *bytes < 0) {
      error = "The release response has an asset with an invalid size.";
      return std::nullopt;
    }
    release.assets.push_back({*name, *url, digest.value_or(""), *bytes});
  }
  return release;
}

bool IsInstallableRelease(const Release &release) {
  return !release.draft && !release.prerelease && release.version.prerelease.empty();
}

// The pointer aims into release.assets, so it holds while that release lives and its list is
// unchanged.
const ReleaseAsset *FindAsset(const Release &release, std::string_view name) {
  for (const ReleaseAsset &asset : release.assets)
    if (asset.name == name) return &asset;
  return nullptr;
}

std::optional<std::string> ReleaseAsset::sha256() const { return ParseSha256Digest(digest); }

std::optional<std::string> ParseSha256Digest(std::string_view text) {
  text = Trim(text);
  // 71 is the 7 characters of "sha256:" plus 64 digits, counted after trimming.
  if (text.size() != 71) return std::nullopt;
  std::string prefix(text.substr(0, 7));
  for (char &c : prefix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (prefix != "sha256:" || !IsValidSha256(text.substr(7))) return std::nullopt;
  return NormalizeSha256(text.substr(7));
}

std::optional<std::string> ParseSha256File(std::string_view text) {
  text = Trim(text);
  // Without a separator, end is npos and the whole text is the run. An empty file gives an empty
  // run, which fails the check.
  const std::size_t end = text.find_first_of(" \t\n\r");
  const std::string_view run = text.substr(0, end);
  if (!IsValidSha256(run)) return std::nullopt;
  return NormalizeSha256(run);
}

}  // namespace zel::update
