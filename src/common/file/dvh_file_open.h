// The one opener of the files the player or a package puts in the program's way: a read never
// waits on what stands at the path (a named pipe, a device, a socket or a folder is refused at
// once) and the descriptor handed back is blocking again. Refusals write their cause where the
// caller asks ("is a named pipe", "Permission denied"); nothing here logs.
#pragma once

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens path for reading without ever blocking on what it names: a named pipe, a device, a
// socket or a folder is refused, as is anything open() refuses. Returns the descriptor (blocking,
// close-on-exec) or -1 with the cause written into why ("is a named pipe", "Permission denied").
int dvh_open_regular(const char *path, char *why, size_t capacity);
// The same as a stdio stream ("rb"): nullptr with the cause in why, as dvh_open_regular says it.
FILE *dvh_fopen_regular(const char *path, char *why, size_t capacity);
// ENOENT or ENOTDIR when nothing at all is at path (no file yet), else 0: what is there and
// cannot be opened, a link that loops included, is not absent.
int dvh_path_absent(const char *path);
// The same with the caller's open flags and mode (close-on-exec added), for writes too: the
// descriptor, blocking again; -1 when the open fails (errno kept, its text in why); -2 when what
// is there is not a regular file, with errno EACCES and what it is in why ("is a named pipe").
int dvh_open_file(const char *path, int flags, unsigned mode, char *why, size_t capacity);
// The opener beneath both: opens `name` in the open folder `at` (AT_FDCWD: the working folder)
// with the caller's flags and mode (close-on-exec added; O_NOFOLLOW is the caller's) without
// waiting on what it is, then checks it as dvh_open_file does: the descriptor, blocking again;
// -1 when the open fails (errno kept, its text in why); -2 when what opened is not a regular
// file (closed, errno EACCES, what it is in why).
int dvh_open_file_at(int at, const char *name, int flags, unsigned mode, char *why, size_t capacity);
// Opens relative ("/" between its components; not absolute, no empty, "." or ".." component)
// for reading beneath the open folder `folder`, one component at a time, never through a
// symbolic link, so a folder on the way that is or becomes a link fails the call instead of
// leading elsewhere. What it opens is checked as dvh_open_regular checks it: the descriptor
// (blocking, close-on-exec) or -1 with errno set and the cause in why.
int dvh_open_regular_beneath(int folder, const char *relative, char *why, size_t capacity);
// What a non-regular file is, for the line that refuses it ("a named pipe", "a folder").
const char *dvh_file_kind(unsigned mode);

#ifdef __cplusplus
}
#endif
