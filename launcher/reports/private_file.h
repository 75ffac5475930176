// Replacing a small file that holds private data, so that it is whole and private (0600) at
// every moment: a new file beside it opened exclusively, written, synced and renamed over it,
// then the folder synced.
#pragma once

#include <string>
#include <string_view>

namespace dvh {

// Creates missing parent folders first. False when the file could not be replaced; the old
// one is then untouched.
bool WritePrivateFile(const std::string &path, std::string_view data);
// Removes the new files that writes of `path` killed before their rename left beside it, once
// they are a day old. Its readers call it as they load it.
void RemoveStalePrivateFiles(const std::string &path);

}  // namespace dvh
