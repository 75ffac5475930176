// Fuzz target: the package store's own records in a package folder, read from text. The first
// byte picks the reader: the listing record (".runtime/listing.txt", under the seeds' key) or
// the manifest ("manifest.json"); the rest is the record. A record read, written again and
// read back is the same record; a manifest's origin survives the manifest writer, its date
// survives its text form, and a manifest of a newer schema is never read as this one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing_record.h"
#include "package_manifest.h"

namespace {

// The key the seeds' listing records were written under.
constexpr const char *kKey = "fuzz-listing-key";

void CheckListing(const std::string &text) {
  dvh::LevelPackage package;
  if (!dvh::ParseListingRecord(text, kKey, package)) return;
  const std::string written = dvh::ListingRecordText(kKey, package);
  dvh::LevelPackage again;
  if (!dvh::ParseListingRecord(written, kKey, again) || dvh::ListingRecordText(kKey, again) != written)
    std::abort();
  // A record is valid under its own key only.
  dvh::LevelPackage other;
  if (dvh::ParseListingRecord(written, "another-key", other)) std::abort();
}

bool SameOrigin(const dvh::PackageOrigin &a, const dvh::PackageOrigin &b) {
  return a.source_type == b.source_type && a.source_name == b.source_name && a.source_hash == b.source_hash &&
         a.refused_files == b.refused_files && a.imported_at == b.imported_at;
}

void CheckManifest(const std::string &text) {
  dvh::PackageOrigin origin;
  const bool read = dvh::ReadManifestOrigin(text, origin);
  if (read && dvh::ManifestIsNewer(text)) std::abort();
  if (read) {
    dvh::PackageManifest manifest;
    manifest.package_id = "fuzz";
    manifest.origin = origin;
    dvh::PackageOrigin again;
    if (!dvh::ReadManifestOrigin(dvh::ManifestJson(manifest), again) || !SameOrigin(again, origin))
      std::abort();
  }
  if (const std::int64_t seconds = dvh::DateOf(text)) {
    const std::string date = dvh::DateText(seconds);
    if (date.empty() || dvh::DateOf(date) != seconds) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    CheckListing(text);
  } else {
    CheckManifest(text);
  }
  return 0;
}
