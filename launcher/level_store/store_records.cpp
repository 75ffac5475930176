/*
 * Reads package files within a size limit and writes the store's own records. WriteRecords
 * converts the ready pictures first, then stores the runtime map and last the manifest, each
 * through WriteRecord, which compares with the old content before writing. A failure stops the
 * sequence and leaves the records already written in place.
 */
#include "store_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "loading_picture.h"
#include "path_safety.h"
#include "record_file.h"
#include "runtime_map.h"

namespace dvh {
namespace {

constexpr std::uint64_t kRecordLimit = 16777216ull;
constexpr std::uint64_t kPictureLimit = 33554432ull;

}  // namespace

// `out` changes only on success, so a caller's earlier value survives a failed read.
bool ReadBeneath(const std::filesystem::path &root, std::string_view relative, std::uint64_t limit,
                 std::string &out) {
  const int fd = OpenRegularBeneath(root, relative);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= limit;
  std::string bytes(ok ? static_cast<std::size_t>(st.st_size) : 0, '\0');
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // A read may return fewer bytes than asked, so the loop goes on from `done`. An interrupted
    // call is repeated; an end of file before the measured size counts as failure.
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (ok) out = std::move(bytes);
  return ok;
}

bool WriteRecord(const std::filesystem::path &root, std::string_view relative, const std::string &text,
                 std::vector<std::string> *lines) {
  // A package folder removed meanwhile is never brought back by its records.
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused like a missing one.
  if (std::filesystem::symlink_status(root, ec).type() != std::filesystem::file_type::directory) return false;
  std::string old;
  if (ReadBeneath(root, relative, kRecordLimit, old) && old == text) return true;
  return WriteRecordBeneath(root, relative, text, true, lines);
}

bool WriteRecords(const std::filesystem::path &source_root, const std::filesystem::path &records_root,
                  const PackageManifest &manifest, std::vector<std::string> *lines) {
  const auto &images = manifest.analysis.loading_images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (images[i].state != "ready") continue;  // keeps its index all the same
    std::string bytes;
    if (!ReadBeneath(source_root, images[i].file, kPictureLimit, bytes)) return false;
    if (!WriteRecord(records_root, LoadingPictureFile(i), MakeLoadingPicture(bytes), lines)) return false;
  }
  return WriteRecord(records_root, "runtime.map", RuntimeMap(manifest.analysis, manifest.level_status), lines) &&
         WriteRecord(records_root, "manifest.json", ManifestJson(manifest), lines);
}

}  // namespace dvh
