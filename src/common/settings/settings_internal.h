// Line reading shared by the settings file's readers and its rewrite.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_settings.h"

// Opens the settings file for reading without ever waiting on what the path names (a named
// pipe, a device). Null when it cannot be opened, with the cause in why; *absent is then
// ENOENT or ENOTDIR when the path names nothing at all (no file yet), else 0.
FILE *dvh_settings_open(const char *path, int *absent, char *why, size_t capacity);

// Calls fn(line) for every line of the file shorter than DVH_INI_LINE_MAX characters, cut at its
// first carriage return or line feed. A longer line is skipped whole: reading it in pieces would
// let its tail pass for a line of its own. Returns 0 when the file was read to its end, else the
// error that stopped the read.
template <typename Fn>
int dvh_settings_for_each_line(FILE *file, Fn &&fn) {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length = 0;
  errno = 0;
  while ((length = getline(&line, &capacity, file)) >= 0) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strlen(line) < DVH_INI_LINE_MAX) fn(static_cast<const char *>(line));
    errno = 0;
  }
  const int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
  std::free(line);
  return error;
}

// Every line of the file as read (without its line feed and a carriage return before it).
// False when the file exists but cannot be read, with the cause in why; a missing file is an
// empty list.
bool dvh_settings_read_lines(const char *path, std::vector<std::string> &lines, char *why = nullptr,
                             size_t capacity = 0);
