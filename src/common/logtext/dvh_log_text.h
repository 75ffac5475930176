// Text bound for the log or the terminal. Names and contents of files are anybody's bytes: a line
// feed in a name would start a log line of its own, an escape sequence would move the terminal.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies text into out with every byte that is no printable UTF-8 shown escaped: "\n", "\r",
// "\t", else "\xHH" (lower-case digits) for a control byte, DEL, a C1 control and any byte of
// no valid UTF-8 sequence. A backslash is doubled where it stands before "n", "r", "t", "x", a
// backslash or an escaped byte, so that the text can be read back without doubt; elsewhere (a
// Windows path) it stays single. Valid UTF-8 text is kept as it is. The copy is cut before an
// escape or a character that would not fit whole and is always terminated (capacity > 0).
// Returns its length. Takes no lock and allocates nothing: a signal handler may call it.
size_t dvh_log_escape(const char *text, char *out, size_t capacity);

#ifdef __cplusplus
}
#endif
