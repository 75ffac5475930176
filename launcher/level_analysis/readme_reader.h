// The readme reader: a small word matcher that turns a readme written for people into plain
// facts: install rules resolved against the package's own files and folders, the needs for
// the community edition and the KRV patch, the alternative engine settings files it names,
// the instructions it could not follow, the files it names that the package lacks, and
// whether the level cannot be restarted. Every fact cites its sentence. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "need.h"
#include "readme_rule.h"

namespace dvh {

struct ReadmeNotes {
  std::vector<ReadmeRule> rules;          // in the order found
  std::vector<std::string> ini_files;     // "dravenholt.*.ini" files it names that exist once
  std::vector<std::string> not_followed;  // citations of instructions not followed, each once
  std::vector<std::string> absent;        // lower-case names of files it names that are absent
  Need ce_need = kNeedNone;
  Need krv_need = kNeedNone;
  std::string ce_cite;
  std::string krv_cite;
  bool no_restart = false;
};

// Reads one readme; `files` and `folders` are the package's paths, `name` the readme's own
// package path for the citations. At most the first 256 KiB of the text are read.
ReadmeNotes ReadReadme(std::string_view text, const std::vector<std::string> &files,
                       const std::vector<std::string> &folders, const std::string &name);

}  // namespace dvh
