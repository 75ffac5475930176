// One install rule read from a readme, and the game folders a rule points into.
#pragma once

#include <cstdint>
#include <string>

namespace dvh {

enum ReadmeTarget : std::int32_t {
  kReadmeData = 0,
  kReadmeAnim = 1,
  kReadmeMenu = 2,
  kReadmeTexhw = 3,
  kReadmeMaps = 4,
  kReadmeMods = 5,  // the package's own mod folder
};

// "data", "data/anim", "data/menu", "data/texhw", "maps"; empty for the mods folders and any
// other value.
const char *ReadmeTargetFolder(std::int32_t target);

struct ReadmeRule {
  ReadmeTarget target = kReadmeData;
  std::string file;       // the one package file the rule moves; empty otherwise
  std::string folder;     // the one package folder the rule moves; empty otherwise
  bool whole = false;     // the whole package goes into the target
  bool optional = false;  // the sentence says "optional" or "if"
  std::string cite;       // citation of the sentence
};

}  // namespace dvh
