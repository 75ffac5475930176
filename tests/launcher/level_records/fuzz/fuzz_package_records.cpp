// Fuzz target: the records a package folder keeps beside its files, read from text. The first
// byte picks the reader: the link record ("external.link"), one world's facts, or the worlds
// cache; the rest is the record. Whatever the text, what is read is a record the program could
// have written: written again and read back it is the same record, and the link's paths stay
// normalised and within their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "package_link.h"
#include "path_safety.h"
#include "world_facts_text.h"

namespace {

void CheckLink(std::string_view text) {
  dvh::PackageLink link;
  if (!dvh::ParsePackageLink(text, link)) return;
  if (!link.path.has_root_directory() || link.scope.size() > 32) std::abort();
  for (const std::string &scope : link.scope)
    if (!dvh::file::IsSafeRelativePath(scope, nullptr)) std::abort();
  if (!link.fm.empty() && !dvh::file::IsSafeRelativePath(link.fm, nullptr)) std::abort();
  dvh::PackageLink again;
  if (!dvh::ParsePackageLink(dvh::PackageLinkText(link), again)) std::abort();
  if (again.path != link.path || again.scope != link.scope || again.fm != link.fm ||
      again.name != link.name || again.identity != link.identity || !dvh::SameLink(again, link))
    std::abort();
}

void CheckFacts(std::string_view text) {
  dvh::WorldFacts facts;
  if (!dvh::ReadWorldFacts(text, facts)) return;
  const std::string written = dvh::WorldFactsText(facts);
  dvh::WorldFacts again;
  if (!dvh::ReadWorldFacts(written, again) || dvh::WorldFactsText(again) != written) std::abort();
}

void CheckCache(std::string_view text) {
  const std::map<std::string, dvh::WorldFacts> cache = dvh::ReadWorldsCache(text);
  std::vector<std::pair<std::string, dvh::WorldFacts>> entries(cache.begin(), cache.end());
  const std::map<std::string, dvh::WorldFacts> again = dvh::ReadWorldsCache(dvh::WorldsCacheText(entries));
  if (again.size() != cache.size()) std::abort();
  for (const auto &[key, facts] : cache) {
    const auto found = again.find(key);
    if (found == again.end() || dvh::WorldFactsText(found->second) != dvh::WorldFactsText(facts))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckLink(text);
      break;
    case 1:
      CheckFacts(text);
      break;
    default:
      CheckCache(text);
      break;
  }
  return 0;
}
