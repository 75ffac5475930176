// Writes the seeds of the package-record fuzz target into OUT, each record as its writer gives
// it behind the target's reader byte: link records, a world's facts and worlds caches.
// Usage: make_record_seeds OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "package_link.h"
#include "world_facts_text.h"

namespace {

void Write(const std::filesystem::path &path, char reader, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << reader << text;
  if (!out) {
    std::fprintf(stderr, "make_record_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// A world with every kind of fact, as the records tests fill one.
dvh::WorldFacts Full() {
  dvh::WorldFacts f;
  f.terrain = "island.wtd";
  f.header_flag = true;
  f.has_texture_set = true;
  f.counts = {{"objects", 12}, {"textures", 40}, {"mesh_bytes", 4294967295u}};
  f.actions = {{-2, 1}, {16, 3}, {99, 2}};
  f.levels = {"next.scn"};
  f.maps = {"map one"};
  f.missing = {"rock (obj 1)"};
  f.scripts = {{"Door", "gate 1", true, 2}, {"Lift", "", false, 1}};
  f.largest = "tower";
  f.faults = {{"NAME_EXCEEDS_LIMIT", "a name", "140 where the engine takes 127, in 1 place(s)",
               dvh::kRejectedUnsupported}};
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_record_seeds OUT\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);

  dvh::PackageLink link;
  link.path = "/home/kai/Downloads/Lost Island";
  Write(out / "link_plain.bin", 0, dvh::PackageLinkText(link));
  link.scope = {"FM/maps", "FM/readme.txt"};
  link.fm = "FM";
  link.name = "Lost Island \xC3\xA9";
  link.identity = std::string(64, 'e');
  Write(out / "link_full.bin", 0, dvh::PackageLinkText(link));

  const dvh::WorldFacts full = Full();
  dvh::WorldFacts failed;
  failed.problem = "the world's header is cut short";
  Write(out / "facts_full.bin", 1, dvh::WorldFactsText(full));
  Write(out / "facts_failed.bin", 1, dvh::WorldFactsText(failed));
  Write(out / "cache.bin", 2,
        dvh::WorldsCacheText({{"island.grf 1234 99", full}, {"broken.grf 5 6", failed}}));
  return 0;
}
