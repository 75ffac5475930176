// Reader of ISO 9660 disc images (primary tree, or the Joliet tree when present): lists every
// file once when opened, finds files by path and hands out their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_reader.h"

namespace dvh {

// One listed file of an image.
struct IsoFile {
  std::string path;     // UTF-8, "/" separators, no leading separator, version suffix removed
  uint32_t extent = 0;  // first logical block; the data starts at extent x 2048
  uint64_t size = 0;    // data length in bytes
};

// An opened disc image. Failures come back as false with a reason in the caller's text.
class IsoImage {
 public:
  // Opens the image and lists its files.
  bool Open(const std::filesystem::path &image, std::string &error);
  // Lists one directory and its subdirectories below prefix (used by Open for the root).
  bool Walk(uint32_t extent, uint32_t size, const std::string &prefix, int depth, std::string &error);
  // The first file whose path equals path ignoring ASCII case; null when none.
  const IsoFile *Find(const std::string &path) const;
  // Raw bytes of the image; false when the range passes the image's end or the read fails.
  bool Read(uint64_t offset, void *buffer, uint64_t length);
  // The whole file in memory (at most 1 GiB), read in steps of 1 MiB.
  bool ReadAll(const IsoFile &file, std::vector<uint8_t> &bytes, std::string &error);
  // Copies the file to target through a part file, calling progress with each step's size
  // (false cancels) and, when digest is given, setting it to the SHA-256 of the bytes.
  bool Extract(const IsoFile &file, const std::filesystem::path &target,
               const std::function<bool(uint64_t)> &progress, std::string &error, std::string *digest);
  // Extract for n files at once (CopyTogether), digests[i] for files[i] when digests is given:
  // their steps are read and written in turn and hashed together, which costs less processor
  // time where several messages can be compressed at once. The files are committed only when
  // all are complete.
  bool ExtractTogether(const IsoFile *const *files, const std::filesystem::path *const *targets, size_t n,
                       const std::function<bool(uint64_t)> &progress, std::string &error,
                       std::string *digests);

  // Asked between the steps of a long read (each directory of the walk, each 1 MiB of
  // ReadAll); false stops the read with the reason "cancelled". Empty: never stops.
  std::function<bool()> keep_going;
  FileReader reader;
  uint64_t size = 0;
  std::string label;  // the primary volume identifier without trailing blanks and NULs
  bool joliet = false;
  std::vector<IsoFile> files;
  std::vector<uint32_t> visited;
};

}  // namespace dvh
