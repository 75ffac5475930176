// Entries that are neither file nor folder, made where a test needs one: a named pipe, a socket
// (bound by a child from inside its folder, since a socket's path is short) and a character
// device (the numbers of /dev/null; only a process allowed to make devices, root, can).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

enum class DvhOddKind { Pipe, Socket, Device };

// What dvh_file_kind calls the kind ("a named pipe", "a socket", "a character device").
inline const char *DvhOddKindName(DvhOddKind kind) {
  switch (kind) {
    case DvhOddKind::Pipe:
      return "a named pipe";
    case DvhOddKind::Socket:
      return "a socket";
    case DvhOddKind::Device:
      return "a character device";
  }
  return "";
}

// Makes the entry at `path` (an absolute path whose folder exists); false when it could not be
// made (errno EPERM for a device made by an ordinary user).
inline bool DvhMakeOddFile(const std::string &path, DvhOddKind kind) {
  if (kind == DvhOddKind::Pipe) return ::mkfifo(path.c_str(), 0600) == 0;
  if (kind == DvhOddKind::Device) return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const std::size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
  const pid_t child = ::fork();
  if (child == 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (::chdir(folder.c_str()) != 0 || name.size() >= sizeof address.sun_path) ::_exit(1);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::_exit(fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
