// Facts about the running process that the updater needs: the original AppImage it runs from,
// its own arguments, executable and process id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::update {

// The file begins with the ELF magic and "AI" 2 at offset 8.
bool IsTypeTwoAppImage(const std::filesystem::path &path);
// True when APPIMAGE names a type-2 AppImage outside APPDIR; `path` then receives its
// resolved path and is left alone otherwise.
bool HasOriginalAppImage(std::filesystem::path &path);
// The program's own arguments without the program name.
std::vector<std::string> CurrentProcessArguments();
std::filesystem::path CurrentExecutablePath();
std::uint64_t CurrentProcessId();

}  // namespace zel::update
