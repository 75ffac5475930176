// Line reading shared by the settings file's readers and its rewrite.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dvh_settings.h"

// Calls fn(line) for every line of the file shorter than DVH_INI_LINE_MAX characters, cut at its
// first carriage return or line feed. A longer line is skipped whole: reading it in pieces would
// let its tail pass for a line of its own.
template <typename Fn>
void dvh_settings_for_each_line(FILE *file, Fn &&fn) {
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, file)) >= 0) {
    line[std::strcspn(line, "\r\n")] = '\0';
    if (std::strlen(line) >= DVH_INI_LINE_MAX) continue;
    fn(static_cast<const char *>(line));
  }
  std::free(line);
}

// Every line of the file as read (without its line feed and a carriage return before it).
// False when the file exists but cannot be read; a missing file is an empty list.
bool dvh_settings_read_lines(const char *path, std::vector<std::string> &lines);
