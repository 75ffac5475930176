// Writes the seeds of the store-record fuzz target into OUT, each record as the store writes
// it behind the target's reader byte: listing records of the listing tests' rows and the
// manifests of the manifest tests' package.
// Usage: make_store_seeds OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "listing_fixture.h"
#include "manifest_fixture.h"

namespace {

void Write(const std::filesystem::path &path, char reader, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << reader << text;
  if (!out) {
    std::fprintf(stderr, "make_store_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_store_seeds OUT\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  // The key the fuzz target reads listing records under.
  const std::string key = "fuzz-listing-key";
  Write(out / "listing_full.bin", 0, dvh::ListingRecordText(key, dvh_test::FullListingPackage()));
  Write(out / "listing_empty.bin", 0, dvh::ListingRecordText(key, dvh::LevelPackage()));
  dvh::PackageManifest manifest = dvh_test::FullManifest();
  Write(out / "manifest_full.bin", 1, dvh::ManifestJson(manifest));
  manifest.origin = {"folder", "Lost Island", "", {}, 0};
  Write(out / "manifest_folder.bin", 1, dvh::ManifestJson(manifest));
  return 0;
}
