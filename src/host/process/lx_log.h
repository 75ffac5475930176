// The run log: one numbered file per run (or the --log-file, appended to), every line also
// copied to standard error and flushed at once, so a run that dies leaves a complete log.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opens the run's log: the given file (appended to) when log_file is not null, else the next
// numbered "dravenholt_vozeva_%03u.log" in log_dir, past the highest number a log or dump there
// uses; past 99999 the numbering wraps round to the lowest unused number. 1 when a log is open.
int lx_log_open(const char *log_dir, const char *log_file);
// Creates the first free numbered log from first_number on (0 counts as 1), wrapping round to 1
// after 99999. 1 on success.
int lx_log_open_from(const char *log_dir, unsigned first_number);
// One line "[%8.3f] [%s] text" on standard error (unless quiet) and in the open log; the text
// as dvh_log_escape shows it, so that a line feed or a control byte in it stays on that line.
void lx_log(const char *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
void host_log(const char *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
void host_log_perf(const char *channel, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Non-zero stops copying lines to standard error.
void lx_log_quiet(int quiet);
// The open log's path, "" when none.
const char *lx_log_path(void);
// The open log's descriptor (the crash reporter writes through it), -1 when none.
int lx_log_fd(void);
// Closes the log; later lines still reach standard error.
void lx_log_close(void);

#ifdef __cplusplus
}
#endif
