#include "private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "files.h"

namespace dvh {
namespace {

constexpr const char *kNewSuffix = ".new";

}  // namespace

bool WritePrivateFile(const std::string &path, std::string_view data) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  std::string temp;
  std::FILE *file = zel::CreateFileBeside(path, kNewSuffix, temp, zel::BesideMode::Private);
  if (!file) return false;
  const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  if (!zel::CloseSynced(file) || !written || !zel::MoveFileOver(temp, path)) {
    zel::RemoveFile(temp);
    return false;
  }
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

void RemoveStalePrivateFiles(const std::string &path) {
  zel::RemoveStaleBeside(path, kNewSuffix);
}

}  // namespace dvh
