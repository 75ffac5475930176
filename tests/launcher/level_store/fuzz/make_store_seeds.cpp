// Writes the seeds of the store-record fuzz target into OUT, each record as the store writes
// it behind the target's reader byte: listing records of the listing tests' rows and the
// manifests of the manifest tests' package.
// Usage: make_store_seeds OUT
#include <filesystem>
#include <string>

#include "fuzz_seeds.h"
#include "listing_fixture.h"
#include "manifest_fixture.h"

namespace {}  // namespace

int main(int argc, char **argv) {
  const std::filesystem::path out = dvh::fuzz::SeedFolder(argc, argv);
  // The key the fuzz target reads listing records under.
  const std::string key = "fuzz-listing-key";
  dvh::fuzz::WriteSeed(out / "listing_full.bin",
                       std::string(1, '\0') + dvh::ListingRecordText(key, dvh_test::FullListingPackage()));
  dvh::fuzz::WriteSeed(out / "listing_empty.bin",
                       std::string(1, '\0') + dvh::ListingRecordText(key, dvh::LevelPackage()));
  dvh::PackageManifest manifest = dvh_test::FullManifest();
  dvh::fuzz::WriteSeed(out / "manifest_full.bin", std::string(1, '\1') + dvh::ManifestJson(manifest));
  manifest.origin = {"folder", "Lost Island", "", {}, 0};
  dvh::fuzz::WriteSeed(out / "manifest_folder.bin", std::string(1, '\1') + dvh::ManifestJson(manifest));
  return 0;
}
