// The last step of a self-update on Linux: the downloaded AppImage takes the installed one's
// place by one rename, with a backup beside it, and is started; the old file comes back when
// the start fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::update {

// Starts `program` with `arguments` (no PATH search, never waited for); `strip_test_variables`
// leaves the updater's test variables out of its environment.
bool LaunchApplication(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                       const std::filesystem::path &folder, std::string &error, bool strip_test_variables);
// Replaces `installed` with `downloaded` and starts it. `expected_sha256`, when not empty, is
// the digest the download proved: the copy beside the installed file must still have it.
bool ApplyAppImageUpdate(const std::filesystem::path &downloaded, const std::filesystem::path &installed,
                         const std::vector<std::string> &arguments, std::string &error,
                         const std::string &expected_sha256 = "");
bool WaitForProcess(std::uint64_t pid, std::int32_t limit_ms, std::string &error);
// There is no update helper on this platform: always false with the reason.
bool LaunchUpdateHelper(const std::filesystem::path &helper, const std::filesystem::path &target, std::string &error);

}  // namespace zel::update
