// Line reading shared by the settings file's readers and its rewrite.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dvh_settings.h"

// Opens the settings file for reading without ever waiting on what the path names (a named
// pipe, a device). Null when it cannot be opened, with the cause in why; *absent is then
// ENOENT or ENOTDIR when the path names nothing at all (no file yet), else 0.
FILE *dvh_settings_open(const char *path, int *absent, char *why, size_t capacity);

// Reads the rest of the file into text: 0 when it was read to its end; EFBIG when it holds more
// than DVH_SETTINGS_FILE_MAX bytes (reading stops one piece of 8 KiB past the bound, whatever
// size the file claims); ENOMEM when text could not grow; else the read's error.
int dvh_settings_read_text(FILE *file, std::string &text);

// The text of a read's error for a why: DVH_SETTINGS_TOO_LARGE for EFBIG, else strerror's.
const char *dvh_settings_read_cause(int error);

// Calls fn(line) for every line of the file shorter than DVH_INI_LINE_MAX characters, cut at its
// first carriage return or line feed. A longer line is skipped whole: reading it in pieces would
// let its tail pass for a line of its own. Returns 0 when the whole file was read, else the
// error that stopped the read (dvh_settings_read_text's); fn is then never called, so no line
// of a file read in part is taken.
template <typename Fn>
int dvh_settings_for_each_line(FILE *file, Fn &&fn) {
  std::string text;
  const int error = dvh_settings_read_text(file, text);
  if (error) return error;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Cut in place: the line ends at its first CR, LF or NUL, as a C string.
    char *line = &text[at];
    text[end] = '\0';  // the terminator of a last line without a line feed is text's own
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strlen(line) < DVH_INI_LINE_MAX) fn(static_cast<const char *>(line));
    at = end + 1;
  }
  return 0;
}

// Every line of the file as read (without its line feed and a carriage return before it).
// False when the file exists but cannot be read whole, with the cause in why; a missing file is
// an empty list.
bool dvh_settings_read_lines(const char *path, std::vector<std::string> &lines, char *why = nullptr,
                             size_t capacity = 0);
