// Exact-length reads at an offset, and files written under a temporary name that replace their
// target only when complete. Shared by the installer and the package archive readers; neither
// type reports a reason nor throws: callers word their own messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace dvh {

// A file opened for binary reading at arbitrary offsets.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader() { Close(); }
  FileReader(const FileReader &) = delete;
  FileReader &operator=(const FileReader &) = delete;

  // Closes any open file, then opens path for reading; true when it opened. What is not a
  // regular file (a named pipe, a device, a folder) is refused at once, never waited on; the
  // second form gives the cause ("is a named pipe", "Permission denied").
  bool Open(const std::filesystem::path &path);
  bool Open(const std::filesystem::path &path, std::string &cause);
  // Closes the file when one is open.
  void Close();
  // The file's size; false when closed or the size cannot be found (size is then unchanged).
  bool Size(uint64_t &size) const;
  // Reads exactly length bytes at offset; false on a short read (the bytes that were read stay
  // in buffer). A length of 0 succeeds. Safe to call from several threads at once.
  bool ReadAt(uint64_t offset, void *buffer, uint64_t length);

  FILE *file = nullptr;
};

// Writes a new file beside its target and renames it over the target on Commit, so the target
// never exists half-written. The temporary file is created exclusively under a unique name
// (the target's name, ".part" and a random tail), never by truncating an existing file.
class PartFileWriter {
 public:
  PartFileWriter() = default;
  ~PartFileWriter() { Abort(); }
  PartFileWriter(const PartFileWriter &) = delete;
  PartFileWriter &operator=(const PartFileWriter &) = delete;

  // Abandons an open part file, then creates a new one for target; the target is not touched.
  bool Open(const std::filesystem::path &target);
  // Appends length bytes; false without an open part file or when not all were written.
  bool Write(const void *data, uint64_t length);
  // Flushes, closes and renames the part file over the target; on any failure the part file is
  // removed and the target keeps its old contents.
  bool Commit();
  // Closes and removes an open part file; does nothing otherwise.
  void Abort();

  FILE *file = nullptr;
  std::filesystem::path target;
  std::filesystem::path part;
};

}  // namespace dvh
