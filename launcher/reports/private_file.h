// Replacing a small file that holds private data, so that it is whole and private (0600) at
// every moment: a new file beside it opened exclusively, written, synced and renamed over it,
// then the folder synced.
#pragma once

#include <string>
#include <string_view>

namespace dvh {

// Creates missing parent folders first. False when the file could not be replaced, with the
// cause in why when given ("No space left on device"); the old one is then untouched. A file the
// player linked elsewhere is replaced through the link: the new file is made beside the file the
// link leads to and renamed over it, so the link stays; a link to nothing or to no regular file
// is refused ("is a symbolic link to PATH, which does not exist") and left as it is.
bool WritePrivateFile(const std::string &path, std::string_view data, std::string *why = nullptr);
// Removes the temporaries that writes of `path` killed before their rename left beside it (and
// beside the file its link leads to), once they are a day old (dvh_remove_stale_temporaries).
// Its readers call it as they load it.
void RemoveStalePrivateFiles(const std::string &path);

}  // namespace dvh
