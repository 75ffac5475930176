/* Built as C: the rule headers must stay usable from C code as well as C++. */
#include "host_rules.h"

int rules_c_check_keys(void) {
  key_policy_set_quick_keys(0, 0);
  return key_policy(RULES_WM_KEYDOWN, 0x71, 0, 0, 0);
}

int rules_c_check_plan(void) {
  ds_facts_t facts = {1, 1, 1, 0, -1, 1, 1};
  return ds_plan_from_back(ds_plan(&facts));
}
