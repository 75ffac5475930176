// The temporary files a writer killed between its new file and the rename leaves beside its
// target: "TARGET.XXXXXX" and a suffix, the six letters or digits mkostemps picks.
#pragma once

// Removes the regular files (a link or a folder of such a name is never touched) named exactly
// "<target>.XXXXXX<suffix>" and untouched for a day: a writer still at work writes its file as
// it goes. A folder that cannot be listed is no error; nothing is logged.
void dvh_remove_stale_beside(const char *target, const char *suffix);
