// The space a file system leaves the user, and the query the installer and the level store take
// in its place (tests put a figure of their own there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace dvh::file {

// Bytes available to the user on the file system of `path`; nothing when it cannot be told.
std::optional<std::uint64_t> AvailableSpace(const std::filesystem::path &path);

// Asks how many bytes the caller may still write at a folder; nothing when unknown, and the
// space check is then skipped.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path &)>;

}  // namespace dvh::file
