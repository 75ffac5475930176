// Fuzz target: the inspection of a save and the checks that share its container reading.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dvh_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dvh_save_info_t info;
  int ok = dvh_save_inspect(data, size, &info);
  if (ok == (info.reason[0] != '\0')) std::abort();  // a reason exactly when refused
  char message[128], worlds[5][64];
  int container = dvh_save_container(data, size, message, sizeof message);
  if (ok && !container) std::abort();
  dvh_save_state(data, size, message, sizeof message);
  dvh_save_worlds(data, size, worlds);
  if (ok) dvh_save_belongs(&info, "fuzz", 1, message, sizeof message);
  return 0;
}
