// The import log: what an import, link or analysis made of a package, as lines a person reads.
#pragma once

#include <string>
#include <vector>

#include "import_record.h"

namespace dvh {

// Lines without line ends; those inside a group start with two blanks.
std::vector<std::string> ImportLog(const ImportRecord &record);

}  // namespace dvh
