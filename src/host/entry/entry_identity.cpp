/*
 * Passes the version straight on to the shared application identity code.
 */
#include "entry_identity.h"

#include "dvh_app_identity.h"

extern "C" void entry_app_identity_apply(const char *version) {
  dvh_app_identity_apply(version);
}
