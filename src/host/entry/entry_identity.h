// The program's identity as SDL3 reports it, set at the start of every run that prepares folders.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Gives SDL3 the application's name, identifier, type and `version` (dvh_app_identity_apply).
void entry_app_identity_apply(const char *version);

#ifdef __cplusplus
}
#endif
