// Where a save of one of the player's files writes: a file the player linked elsewhere is saved
// through its link (the new file is made beside the file the link points to and renamed over
// it, so the link stays), and a link that points at nothing or at no regular file is refused
// rather than replaced. Nothing here logs.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes into target the file a save of path replaces: path itself when no symbolic link is
// there (a regular file, nothing yet, or anything the writer refuses on its own), else the file
// the link leads to. 1 on success; 0 when target cannot hold it, or when path is a link to
// nothing or to anything but a regular file, with why naming what the link points to ("is a
// symbolic link to /x/SAVEGAME.002, which does not exist", "is a symbolic link to /x/saves, a
// folder"), or a link that cannot be followed, with the cause ("Too many levels of symbolic
// links").
int dvh_save_target(const char *path, char *target, size_t capacity, char *why, size_t why_capacity);

#ifdef __cplusplus
}
#endif
