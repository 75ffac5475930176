// The temporary files a writer killed between its new file and the rename leaves beside its
// target, and the one sweep that removes them by the names the writers give them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Removes the regular files (a link or a folder of such a name is never touched) named exactly
// "<target>.XXXXXX<suffix>" and untouched for a day: a writer still at work writes its file as
// it goes. A folder that cannot be listed is no error; nothing is logged.
void dvh_remove_stale_beside(const char *target, const char *suffix);
// The sweep of one of the player's files at the start of the game and of the launcher: removes
// the temporaries that its saves leave when killed and that are untouched for a day, beside
// target and, when target is a link to a file, beside that file, where saves through the link
// write: "<target>.tmp.<pid>.<n>" of the record writer (kept while process <pid> runs),
// "<target>.XXXXXX.new" of the private writer and "<target>.XXXXXX.tmp" of earlier launchers.
// Only regular files go; nothing is logged.
void dvh_remove_stale_temporaries(const char *target);
// Whether name is the temporary of a killed record writer for the file named file: the file's
// name, ".tmp.", a process id other than this one's that no longer runs, ".", a count.
int dvh_stale_record_name(const char *name, const char *file);

#ifdef __cplusplus
}
#endif
