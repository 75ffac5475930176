// Writes the seeds of the package-record fuzz target into OUT, each record as its writer gives
// it behind the target's reader byte: link records, a world's facts and worlds caches.
// Usage: make_record_seeds OUT
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_seeds.h"
#include "package_link.h"
#include "world_facts_text.h"

namespace {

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
  const std::filesystem::path out = dvh::fuzz::SeedFolder(argc, argv);

  dvh::PackageLink link;
  link.path = "/home/kai/Downloads/Lost Island";
  dvh::fuzz::WriteSeed(out / "link_plain.bin", std::string(1, '\0') + dvh::PackageLinkText(link));
  link.scope = {"FM/maps", "FM/readme.txt"};
  link.fm = "FM";
  link.name = "Lost Island \xC3\xA9";
  link.identity = std::string(64, 'e');
  dvh::fuzz::WriteSeed(out / "link_full.bin", std::string(1, '\0') + dvh::PackageLinkText(link));

  const dvh::WorldFacts full = Full();
  dvh::WorldFacts failed;
  failed.problem = "the world's header is cut short";
  dvh::fuzz::WriteSeed(out / "facts_full.bin", std::string(1, '\1') + dvh::WorldFactsText(full));
  dvh::fuzz::WriteSeed(out / "facts_failed.bin", std::string(1, '\1') + dvh::WorldFactsText(failed));
  dvh::fuzz::WriteSeed(out / "cache.bin",
                       std::string(1, '\2') +
                           dvh::WorldsCacheText({{"island.grf 1234 99", full}, {"broken.grf 5 6", failed}}));
  return 0;
}
