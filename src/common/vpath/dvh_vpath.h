// Virtual drive paths: the game's Windows paths (a drive letter, backslashes, any case,
// relative to a current directory) mapped onto host files under mounted drives. Every path
// component is matched without regard to ASCII case through a cache of folder listings, so
// that resolving a path reads host folders only when a name is missing from what was read.
// An active custom level may lay its files over one folder of one drive (read overlays).
//
// A layer has no lock: its users run under the big guest lock, or before the guest runs.
// Nothing here logs; results say what happened.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dvh_vpath dvh_vpath;

// Results of resolution.
typedef enum dvh_vpath_result_t {
  DVH_VPATH_OK = 0,
  DVH_VPATH_NOT_FOUND = -1,   // a component does not exist
  DVH_VPATH_ABOVE_ROOT = -2,  // ".." would climb above the drive's root
  DVH_VPATH_BAD = -3,         // malformed, drive not mounted, no drive, or a missing argument
  DVH_VPATH_TOO_LONG = -4,    // the host path would not fit
} dvh_vpath_result_t;

// The result's name ("ok", "not found", "above the drive root", "bad path", "too long").
const char *dvh_vpath_result_name(int result);

// An overlay lookup: writes the host path of a file it serves into out (capacity bytes) and
// answers non-zero; 0 when it does not serve the path.
typedef int (*dvh_vpath_lookup_fn)(const char *path, char *out, size_t capacity);

// An empty layer; null when memory is short.
dvh_vpath *dvh_vpath_new(void);
// Frees the layer and its cache; null is ignored.
void dvh_vpath_free(dvh_vpath *layer);
// Maps drive letter (either case) to a host folder (trailing '/' removed, one character always
// kept). 0 for a letter outside A..Z, an empty folder, a letter already mounted or a ninth
// drive. The first mount makes the current directory that drive's root.
int dvh_vpath_mount(dvh_vpath *layer, char letter, const char *host_folder);
// The current directory in Windows form ("C:\DATA\"); "" before the first mount.
const char *dvh_vpath_cwd(const dvh_vpath *layer);
// Makes the path (relative to the current directory) the current directory; 0 when it does not
// normalise, its drive is not mounted or the text would not fit. The host is not consulted.
int dvh_vpath_chdir(dvh_vpath *layer, const char *path);
// The host path of a game path (dvh_vpath_result_t). With create, a missing last component is
// used as written (a file about to be created).
int dvh_vpath_resolve(dvh_vpath *layer, const char *path, int create, char *out, size_t capacity);
// Resolution for reading: the overlay lookups are offered the path first. served (may be null)
// is set to 1 when a lookup supplied the file, else 0.
int dvh_vpath_resolve_read(dvh_vpath *layer, const char *path, char *out, size_t capacity, int *served);
// The read overlay: paths below the folder (one name at the drive's root) are offered to the
// lookup, as the components after the folder joined with '/'. A null lookup switches it off.
void dvh_vpath_set_overlay(dvh_vpath *layer, char letter, const char *folder, dvh_vpath_lookup_fn lookup);
// Two further lookups for any path of the overlay drive while the overlay is on: by its
// components joined with '/', and by the text as the game wrote it. Either may be null.
void dvh_vpath_set_drive_overlay(dvh_vpath *layer, dvh_vpath_lookup_fn by_components,
                                 dvh_vpath_lookup_fn by_text);
// 1 when the path is the overlay folder or lies below it while the overlay is on; callers then
// refuse the write with an access error.
int dvh_vpath_write_refused(dvh_vpath *layer, const char *path);
// Drops the cached listing of exactly that host folder; callers pass the parent folder of
// every file or folder they create, delete or rename.
void dvh_vpath_invalidate(dvh_vpath *layer, const char *host_folder);
// Folder listings read from the host, and components found in a cached listing. Either output
// may be null.
void dvh_vpath_stats(const dvh_vpath *layer, int *listings, int *hits);

#ifdef __cplusplus
}
#endif
