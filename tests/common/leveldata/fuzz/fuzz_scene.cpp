// Fuzz target: the scene adapter; every output passes the save container checks.
#include <cstdint>
#include <cstdlib>

#include "dvh_save.h"
#include "dvh_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_scene_report_t report;
  size_t out_size = 0;
  uint8_t *out = dvh_scene_adapt(data, size, &out_size, &report);
  if (report.note_count > 12) std::abort();
  if (out) {
    char message[128];
    if (report.reason[0] || !dvh_save_container(out, out_size, message, sizeof message)) std::abort();
    free(out);
  }
  dvh_scene_version(data, size);
  return 0;
}
