/*
 * Reports facts about the running process and its AppImage, read from the environment, /proc and
 * the file's first bytes. Failures come back as false or an empty result, without a reason.
 */
#include "process_facts.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "path_safety.h"

namespace zel::update {
namespace {

std::string Environment(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// Checks the ELF signature and the AppImage type 2 mark in bytes 8 to 10. A file shorter than 11
// bytes fails.
bool IsTypeTwoAppImage(const std::filesystem::path &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char head[11];
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::fclose(file);
  return got == sizeof head && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' &&
         head[8] == 'A' && head[9] == 'I' && head[10] == 2;
}

// Writes path only when it returns true. Both paths are made canonical first, so links do not
// distort the containment test.
bool HasOriginalAppImage(std::filesystem::path &path) {
  const std::string image = Environment("APPIMAGE");
  if (image.empty()) return false;
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(image, ec);
  if (ec || !dvh::file::IsRegularFile(canonical) || !IsTypeTwoAppImage(canonical)) return false;
  const std::string appdir = Environment("APPDIR");
  if (!appdir.empty()) {
    const std::filesystem::path folder = std::filesystem::weakly_canonical(appdir, ec);
    // A file inside the mounted or extracted image is no original AppImage.
    if (!ec && dvh::file::PathIsWithin(canonical, folder)) return false;
  }
  path = canonical;
  return true;
}

// Arguments are separated by zero bytes, and empty ones are kept: "app\0--x\0\0" yields "--x" and
// "", since the program name is dropped.
std::vector<std::string> CurrentProcessArguments() {
  std::FILE *file = std::fopen("/proc/self/cmdline", "rb");
  if (!file) return {};
  std::string buffer;
  char piece[4096];
  std::size_t got = 0;
  while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) buffer.append(piece, got);
  std::fclose(file);
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < buffer.size()) {
    std::size_t end = buffer.find('\0', start);
    if (end == std::string::npos) end = buffer.size();
    args.push_back(buffer.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::filesystem::path CurrentExecutablePath() {
  std::string buffer(1024, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    // readlink neither terminates its result nor reports truncation. A completely filled buffer
    // may hold a cut path, so it is doubled and read again.
    if (static_cast<std::size_t>(n) < buffer.size()) return buffer.substr(0, static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t CurrentProcessId() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace zel::update
