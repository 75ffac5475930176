/*
 * Gives exact reads at an offset and writes that reach their target only through a rename. A
 * writer goes through Open, any number of Write calls, then Commit; the open stream marks a part
 * file as pending, so Abort, which the destructor also calls, does nothing after a Commit.
 */
#include "file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "dvh_file_open.h"

namespace dvh {

bool FileReader::Open(const std::filesystem::path &path) {
  std::string ignored;
  return Open(path, ignored);
}

bool FileReader::Open(const std::filesystem::path &path, std::string &cause) {
  Close();
  char why[256] = "";
  file = dvh_fopen_regular(path.c_str(), why, sizeof why);
  if (!file) cause = why;
  return file != nullptr;
}

void FileReader::Close() {
  if (file) std::fclose(file);
  file = nullptr;
}

bool FileReader::Size(uint64_t &size) const {
  // Seeking moves the stream's own position, which ReadAt does not use.
  if (!file || fseeko(file, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(file);
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  return true;
}

bool FileReader::ReadAt(uint64_t offset, void *buffer, uint64_t length) {
  if (!file || offset > static_cast<uint64_t>(INT64_MAX)) return false;
  // Positioned reads keep no shared file position, so one reader may serve several threads.
  const int fd = fileno(file);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t got =
        pread(fd, static_cast<uint8_t *>(buffer) + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended before length bytes were read, which counts as failure just like
    // an error.
    if (got <= 0) return false;
    done += static_cast<uint64_t>(got);
  }
  return true;
}

bool PartFileWriter::Open(const std::filesystem::path &path) {
  Abort();
  target = path;
  part = target;
  // A path with a trailing slash has no file name; dropping the slash keeps the part file beside
  // the target instead of inside it.
  if (!part.has_filename()) part = part.parent_path();
  // Staying in the target's folder lets Commit replace it by a plain rename. mkostemp overwrites
  // the X's in place, so name then holds the real path.
  std::string name = part.string() + ".part.XXXXXX";
  // mkostemp creates with O_CREAT|O_EXCL, so a planted file or link is never written through.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    part.clear();
    return false;
  }
  part = name;
  // Installed files are ordinary readable files, not the 0600 that mkostemp gives.
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
  file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(part.c_str());
    part.clear();
    return false;
  }
  return true;
}

bool PartFileWriter::Write(const void *data, uint64_t length) {
  if (!file) return false;
  if (length == 0) return true;
  return std::fwrite(data, 1, length, file) == length;
}

bool PartFileWriter::Commit() {
  if (!file) return false;
  bool ok = std::fflush(file) == 0;
  // fclose stands first in the condition so that the stream is closed even when the flush failed;
  // a late write error it reports also stops the rename.
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  if (ok && std::rename(part.c_str(), target.c_str()) == 0) return true;
  unlink(part.c_str());
  return false;
}

void PartFileWriter::Abort() {
  if (!file) return;
  std::fclose(file);
  file = nullptr;
  unlink(part.c_str());
}

}  // namespace dvh
