// Text bound for the log or the terminal. Names and contents of files are anybody's bytes: a line
// feed in a name would start a log line of its own, an escape sequence would move the terminal.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Copies text into out with every byte that is no printable UTF-8 shown escaped: "\n", "\r",
// "\t", else "\xHH" (lower-case digits) for a control byte, DEL, a C1 control and any byte of
// no valid UTF-8 sequence. Valid UTF-8 text is kept as it is, backslashes included: the game's
// Windows paths ("D:\t.txt") read as they are, and a backslash of a name's own can start no
// line and move no terminal. The copy is cut before an
// escape or a character that would not fit whole and is always terminated (capacity > 0).
// Returns its length. Takes no lock and allocates nothing: a signal handler may call it.
size_t dvh_log_escape(const char *text, char *out, size_t capacity);

#ifdef __cplusplus
}
#endif
