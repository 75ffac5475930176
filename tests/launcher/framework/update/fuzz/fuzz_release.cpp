// Fuzz target: the release service's answer and the published digests. A release it reads has
// no error, assets whose digests are either none or 64 lower-case digits that the digest reader
// gives as well, sizes of no fewer than 0 bytes, a first asset for each name and the installable
// verdict of its flags; an answer it refuses says why. The same bytes read as a digest or a
// checksum file give 64 lower-case digits found in the text (ASCII case aside) or nothing.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release.h"
#include "sha256.h"

namespace {

bool LowerHex64(const std::string &text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::string error;
  if (const auto release = zel::update::ParseRelease(text, error)) {
    if (!error.empty() || release->tag.empty()) std::abort();
    for (std::size_t i = 0; i < release->assets.size(); ++i) {
      const zel::update::ReleaseAsset &asset = release->assets[i];
      const auto digest = asset.sha256();
      if (digest && (!LowerHex64(*digest) || zel::update::ParseSha256Digest(asset.digest) != digest))
        std::abort();
      if (asset.size < 0) std::abort();
      const zel::update::ReleaseAsset *first = zel::update::FindAsset(*release, asset.name);
      if (!first || first > &asset || first->name != asset.name) std::abort();
    }
    if ((release->draft || release->prerelease) && zel::update::IsInstallableRelease(*release)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }

  if (const auto digest = zel::update::ParseSha256Digest(text)) {
    if (!LowerHex64(*digest) || zel::update::ParseSha256Digest("sha256:" + *digest) != digest) std::abort();
  }
  if (const auto digest = zel::update::ParseSha256File(text)) {
    if (!LowerHex64(*digest) || zel::update::NormalizeSha256(text).find(*digest) == std::string::npos)
      std::abort();
  }
  if (zel::update::IsValidSha256(text) != (size == 64 && LowerHex64(zel::update::NormalizeSha256(text))))
    std::abort();
  return 0;
}
