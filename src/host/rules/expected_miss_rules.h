// Import failures the game is known to provoke, so that reports of failed imports can leave
// them out.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 for FindFirstFileA failing with error 2 on a "*.swp" pattern (the editor swap-file search),
// compared on the path's file part in any letter case; 0 otherwise and for null texts.
int32_t host_expected_miss(const char *call_name, const char *path, uint32_t error);

// 1 when the path's file part is "A3d.dll" in any letter case (a 3D-audio library the host
// does not offer); 0 otherwise and for a null path.
int32_t host_unavailable_library(const char *path);

#ifdef __cplusplus
}
#endif
