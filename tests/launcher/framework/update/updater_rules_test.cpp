/*
 * Drives the update rules with literal inputs: version text is parsed, printed and ordered,
 * release JSON becomes a release with assets and digests, and addresses are judged against a host
 * list or an UpdateConfig. Most cases sit in tables whose rows pair an input with its exact
 * outcome, and the loop prints the input on failure, so a new case needs only a row. Error
 * messages are compared word for word, so rewording one breaks its row. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release.h"
#include "update_config.h"
#include "version.h"

namespace {

using zel::update::ParseVersion;
using zel::update::SemanticVersion;

// Spaces, tabs and newlines around the text are dropped and one leading v or V is skipped, but a
// vertical tab is refused. Core numbers reach 18446744073709551615, the largest 64-bit value, and
// one more fails instead of wrapping. A leading zero is refused in the core and in an all-digit
// prerelease part (01), yet allowed in 0a and in build metadata (+01).
TEST(ZelVersion, ParsesAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
    // Refused rows leave this out, so it stays empty there and is read only when ok is true.
    std::string shown;
  } cases[] = {
      {"1.2.3", true, "1.2.3"},
      {" v1.2.3\n", true, "1.2.3"},
      {"\tV1.2.3 ", true, "1.2.3"},
      {"0.0.0", true, "0.0.0"},
      {"18446744073709551615.0.0", true, "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", false},
      {"vv1.2.3", false},
      {"v", false},
      {"", false},
      {"   ", false},
      {"v 1.2.3", false},
      {"1.2", false},
      {"1.2.3.4", false},
      {"1..3", false},
      {"1.2.3.", false},
      {"01.2.3", false},
      {"1.2.3-", false},
      {"1.2.3+", false},
      {"1.2.3-a..b", false},
      {"1.2.3-a.", false},
      {"1.2.3-01", false},
      {"1.2.3-0", true, "1.2.3-0"},
      {"1.2.3-0a", true, "1.2.3-0a"},
      {"1.2.3+01", true, "1.2.3+01"},
      {"1.2.3-a_b", false},
      {"1.2.3-\xC3\xA9", false},
      {"1.2.3+build-5", true, "1.2.3+build-5"},
      {"1.2.3-rc.1+b.7", true, "1.2.3-rc.1+b.7"},
      {"1.2.3\v", false},
  };
  for (const Case &c : cases) {
    const auto v = ParseVersion(c.text);
    // Has to stop the test on a mismatch, because the next step dereferences v whenever the row
    // expects success.
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v->ToString(), c.shown) << c.text;
    }
  }
  // A hyphen after the plus belongs to the build metadata, so build-5 must not be taken for a
  // prerelease.
  EXPECT_TRUE(ParseVersion("1.2.3+build-5")->prerelease.empty());
  EXPECT_EQ(ParseVersion("1.4.0-rc.2")->CoreString(), "1.4.0");
}

// Neighbours each pin one rule: a numeric part ranks below one with letters (10 before 9a),
// letters go by ASCII (Z before a), a longer list of equal parts ranks higher (alpha before
// alpha.1), numbers compare by value (beta.2 before beta.11), and a release outranks its own
// prereleases.
TEST(ZelVersion, Precedence) {
  // Each version ranks below the next.
  const char *ordered[] = {"1.2.3-10",      "1.2.3-9a",     "1.2.3-Z",       "1.2.3-a",   "1.2.3-alpha",
                           "1.2.3-alpha.1", "1.2.3-alpha.beta", "1.2.3-beta.2", "1.2.3-beta.11", "1.2.3-rc.1",
                           "1.2.3",         "1.9.0",        "1.10.0"};
  // Stops one short so that i + 1 stays inside the array: 13 versions give 12 pairs.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    const SemanticVersion a = *ParseVersion(ordered[i]), b = *ParseVersion(ordered[i + 1]);
    // Both directions are checked, and the result has to be exactly -1 or 1, not merely negative
    // or positive.
    EXPECT_EQ(SemanticVersion::Compare(a, b), -1) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(SemanticVersion::Compare(b, a), 1) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in the order, so versions that differ only there compare equal.
  EXPECT_EQ(SemanticVersion::Compare(*ParseVersion("1.2.3+a"), *ParseVersion("1.2.3+b")), 0);
}

// An asset lacking both name and address is reported for the address, which fixes which complaint
// wins. A size in quotes counts as absent, while 12.0 and 1e3 are numbers but invalid, because the
// size must be written as an integer. The last row is 2^63, one past the signed 64-bit maximum.
TEST(ZelRelease, ParseMessages) {
  struct Case {
    std::string text, error;
  } cases[] = {
      {"[]", "The release response is not a JSON object."},
      {"null", "The release response is not a JSON object."},
      {"{}", "The release response is missing tag_name."},
      {R"({"tag_name":5})", "The release response has an invalid tag_name."},
      {R"({"tag_name":"latest"})", "The release tag is not a semantic version: latest."},
      {R"({"tag_name":"v1.0.0","draft":"no"})", "The release response has an invalid draft."},
      {R"({"tag_name":"v1.0.0","draft":1,"prerelease":2})", "The release response has an invalid prerelease."},
      {R"({"tag_name":"v1.0.0","assets":{}})", "The release response has an invalid assets list."},
      {R"({"tag_name":"v1.0.0","assets":[null]})", "The release response has an invalid asset."},
      {R"({"tag_name":"v1.0.0","assets":[{"browser_download_url":"u","size":1}]})",
       "The release response is missing name."},
      {R"({"tag_name":"v1.0.0","assets":[{"size":1}]})", "The release response is missing browser_download_url."},
      {R"({"tag_name":"v1.0.0","assets":[{"name":"a","browser_download_url":"u","size":"1"}]})",
       "The release response has an asset without a size."},
      {R"({"tag_name":"v1.0.0","assets":[{"name":"a","browser_download_url":"u","size":12.0}]})",
       "The release response has an asset with an invalid size."},
      {R"({"tag_name":"v1.0.0","assets":[{"name":"a","browser_download_url":"u","size":1e3}]})",
       "The release response has an asset with an invalid size."},
      {R"({"tag_name":"v1.0.0","assets":[{"name":"a","browser_download_url":"u","size":-1}]})",
       "The release response has an asset with an invalid size."},
      {R"({"tag_name":"v1.0.0","assets":[{"name":"a","browser_download_url":"u","size":9223372036854775808}]})",
       "The release response has an asset with an invalid size."},
  };
  for (const Case &c : cases) {
    // Fresh for each row, so a message left by an earlier row cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(zel::update::ParseRelease(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string error;
  EXPECT_FALSE(zel::update::ParseRelease("{} {}", error));
  // Text after the first object is refused too; only the non-object message is ruled out here, the
  // actual wording is left open.
  EXPECT_NE(error, "The release response is not a JSON object.");
}

// Optional fields of the wrong type do not sink the release: a numeric html_url reads as empty and
// a numeric digest as none. Two assets share the name pkg to show that the first one listed is
// found.
TEST(ZelRelease, AssetsAndDigests) {
  const std::string hex(64, 'A');
  std::string error;
  const auto release = zel::update::ParseRelease(
      R"({"tag_name":"v1.2.0+b.1","html_url":5,"assets":[)"
      R"({"name":"pkg","browser_download_url":"u1","size":0,"digest":"sha256:)" + hex + R"("},)"
      R"({"name":"pkg","browser_download_url":"u2","size":2,"digest":7},)"
      R"({"name":"pkg.sha256","browser_download_url":"u3","size":3}]})",
      error);
  ASSERT_TRUE(release) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(release->html_url, "");
  EXPECT_TRUE(zel::update::IsInstallableRelease(*release));
  EXPECT_EQ(zel::update::FindAsset(*release, "pkg")->download_url, "u1");
  EXPECT_EQ(zel::update::FindAsset(*release, "PKG"), nullptr);
  // The digest was given in capitals and comes back in lower case, so digests can be compared as
  // plain strings.
  EXPECT_EQ(release->assets[0].sha256(), std::string(64, 'a'));
  EXPECT_FALSE(release->assets[1].sha256());
  auto rc = zel::update::ParseRelease(R"({"tag_name":"1.2.0-rc.1"})", error);
  ASSERT_TRUE(rc);
  // The JSON has no prerelease field; the rc.1 in the tag alone makes the release not installable,
  // whereas the build metadata above did not.
  EXPECT_FALSE(zel::update::IsInstallableRelease(*rc));
  EXPECT_TRUE(zel::update::ParseRelease(R"({"tag_name":"1.2.0","assets":[]})", error)->assets.empty());

  const std::string good(64, 'b');
  // The sha256: prefix is required in either case and must be followed at once by exactly 64 hex
  // digits; only whitespace around the whole text is forgiven.
  EXPECT_EQ(zel::update::ParseSha256Digest(" SHA256:" + std::string(64, 'B') + "\n"), good);
  EXPECT_FALSE(zel::update::ParseSha256Digest("sha512:" + std::string(128, 'b')));
  EXPECT_FALSE(zel::update::ParseSha256Digest("sha256:" + std::string(63, 'b')));
  EXPECT_FALSE(zel::update::ParseSha256Digest("sha256:" + std::string(65, 'b')));
  EXPECT_FALSE(zel::update::ParseSha256Digest("sha256: " + std::string(64, 'b')));
  EXPECT_FALSE(zel::update::ParseSha256Digest(good));
  // For a checksum file the first word is the digest. The file name after it may be missing and is
  // not compared with anything, and blank lines may come first, but a vertical tab does not end
  // the word.
  EXPECT_EQ(zel::update::ParseSha256File(good + "  pkg.AppImage\n"), good);
  EXPECT_EQ(zel::update::ParseSha256File(good + "\tpkg"), good);
  EXPECT_EQ(zel::update::ParseSha256File(good), good);
  EXPECT_EQ(zel::update::ParseSha256File("\n\n" + std::string(64, 'B') + "\n"), good);
  EXPECT_FALSE(zel::update::ParseSha256File(std::string(63, 'b') + "  pkg"));
  EXPECT_FALSE(zel::update::ParseSha256File(std::string(65, 'b')));
  EXPECT_FALSE(zel::update::ParseSha256File(std::string(63, 'b') + "g"));
  EXPECT_FALSE(zel::update::ParseSha256File(good + "\vpkg"));
}

// Hosts match whole and without regard to case, so a subdomain or a trailing dot fails. The port
// may be absent or spelled exactly 443; 0443 and an empty port are refused, as are user names,
// backslashes and plain http.
TEST(ZelUpdateHosts, AddressChecks) {
  const std::vector<std::string> hosts = {"api.example", "web.example"};
  struct Case {
    std::string address;
    bool allowed;
  } cases[] = {
      {"HTTPS://API.EXAMPLE/repos", true},
      {"https://web.example:443/x", true},
      {"https://web.example?x", true},
      {"https://web.example#x", true},
      {"https://web.example", true},
      {"https://web.example:8443/x", false},
      {"https://web.example:0443/x", false},
      {"https://web.example:/x", false},
      {"https://user@web.example/x", false},
      {"https://web.example\\x", false},
      {"https://sub.web.example/x", false},
      {"https://web.example./x", false},
      {"http://web.example/x", false},
      {"https://", false},
      {"https:///x", false},
      {"https://[::1]/x", false},
  };
  for (const Case &c : cases) EXPECT_EQ(zel::update::UrlHostAllowed(c.address, hosts), c.allowed) << c.address;
  // An empty host list admits nothing, rather than lifting the restriction.
  EXPECT_FALSE(zel::update::UrlHostAllowed("https://web.example/x", {}));

  zel::update::UpdateConfig config;
  config.allowed_hosts = {"web.example", "assets.example"};
  config.download_prefix = "https://web.example/owner/repo/releases/download/";
  // With a prefix set, a download must start with it, letter case included, so Owner fails where
  // owner passes. A listed host is then not enough: assets.example passes IsAllowedHost but not
  // IsAllowedDownload.
  EXPECT_TRUE(zel::update::IsAllowedDownload(config, config.download_prefix + "v1/pkg"));
  EXPECT_FALSE(zel::update::IsAllowedDownload(config, "https://web.example/other/repo/releases/download/v1/pkg"));
  EXPECT_FALSE(zel::update::IsAllowedDownload(config, "https://web.example/Owner/repo/releases/download/v1/pkg"));
  EXPECT_FALSE(zel::update::IsAllowedDownload(config, "https://assets.example/x"));
  EXPECT_TRUE(zel::update::IsAllowedHost(config, "https://assets.example/x"));
  // Without a prefix the download check falls back to the host list.
  config.download_prefix.clear();
  EXPECT_TRUE(zel::update::IsAllowedDownload(config, "https://assets.example/x"));
  // A url_allowed callback replaces the list instead of adding to it: the loopback address passes
  // though unlisted, and web.example is now refused though listed. The rfind call with position 0
  // is a starts-with test.
  config.url_allowed = [](const std::string &a) { return a.rfind("https://127.0.0.1:", 0) == 0; };
  EXPECT_TRUE(zel::update::IsAllowedDownload(config, "https://127.0.0.1:8443/anything"));
  EXPECT_FALSE(zel::update::IsAllowedHost(config, "https://web.example/x"));
}

// A fresh configuration allows the release service's four hosts as the build names them, in
// their order: API, web, and the two of the asset storage.
TEST(ZelUpdateHosts, AFreshConfigurationAllowsTheReleaseServicesHosts) {
  const zel::update::UpdateConfig fresh;
  // Must stop the test on a mismatch, since indexes 0 to 3 are read below.
  ASSERT_EQ(fresh.allowed_hosts.size(), 4u);
  EXPECT_EQ(fresh.allowed_hosts[0], DVH_RELEASE_API_HOST);
  EXPECT_EQ(fresh.allowed_hosts[1], DVH_RELEASE_WEB_HOST);
  // The build names both asset hosts in one comma-separated string, so the two entries are joined
  // again before comparing.
  EXPECT_EQ(fresh.allowed_hosts[2] + "," + fresh.allowed_hosts[3], DVH_RELEASE_ASSET_HOSTS);
  for (const std::string &host : fresh.allowed_hosts)
    EXPECT_TRUE(zel::update::IsAllowedHost(fresh, "https://" + host + "/x")) << host;
  EXPECT_FALSE(zel::update::IsAllowedHost(fresh, "https://elsewhere.invalid/x"));
}

}  // namespace
