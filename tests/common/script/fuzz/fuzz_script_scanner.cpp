// Fuzz target: any bytes scanned as a level-script file and planned as a package of that one
// file. A scan that fails keeps only the name; one that succeeds records classes with names, and
// the plan only ever lists that file and classes it declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dvh_script_planner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const dvh::script::FileInfo info = dvh::script::ScanFile("fuzz.nut", text);
  if (info.name != "fuzz.nut") std::abort();
  if (!info.error.empty()) {
    if (!info.classes.empty() || !info.declares.empty() || !info.locals.empty() || !info.uses.empty())
      std::abort();
    return 0;
  }
  std::vector<dvh::script::WorldScript> world;
  for (const dvh::script::ClassInfo &cls : info.classes) {
    if (cls.name.empty() || cls.line < 1) std::abort();
    world.push_back({cls.name, "object", false});
    world.push_back({cls.name, "", true});
  }
  const std::vector<dvh::script::FileInfo> files = {info};
  const dvh::script::LevelPlan plan = dvh::script::PlanLevel(files, "levels/fuzz.scn", world);
  if (plan.files.size() > 1 || (plan.files.size() == 1 && plan.files[0] != "fuzz.nut")) std::abort();
  for (const dvh::script::PlannedClass &planned : plan.classes)
    if (planned.file != "fuzz.nut" || planned.kind == dvh::script::kNone) std::abort();
  dvh::script::FileRequires(files, files[0]);
  return 0;
}
