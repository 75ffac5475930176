// Reader of the retail installer's data cabinet (InstallShield 5), held whole in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dvh {

// One file listed in a cabinet.
struct CabinetFile {
  std::string path;          // folder name, "/" and file name; the bare name in an unnamed folder
  uint64_t size = 0;         // unpacked bytes
  uint64_t packed_size = 0;  // stored or compressed bytes in the cabinet
  uint64_t offset = 0;       // offset of the data from the start of the cabinet
  bool compressed = false;   // the data is raw DEFLATE (sync-flushed chunks, one stream)
};

// An opened cabinet. Failures come back as false with a reason in the caller's text.
class Cabinet {
 public:
  // Takes the cabinet's bytes and reads its header and file table; every name, record and data
  // range is checked against the bytes before the file is listed.
  bool Open(std::vector<uint8_t> bytes, std::string &error);
  // The first file whose path equals path ignoring ASCII case; null when none.
  const CabinetFile *Find(const std::string &path) const;
  // The file's unpacked bytes in out.
  bool Read(const CabinetFile &file, std::vector<uint8_t> &out, std::string &error) const;

  std::vector<uint8_t> bytes;
  std::vector<CabinetFile> files;
};

}  // namespace dvh
