// The outcome of every import, link, play check and analysis of the store, its titles (which
// are also translation keys), the rule that turns an archive reader's error into a status, the
// page's notice after an import or link, and the import's per-mille progress.
#pragma once

#include <cstdint>
#include <string>

namespace dvh {

enum ImportStatus : std::int32_t {
  kImportInstalled = 0,
  kImportAlreadyInstalled = 1,
  kImportCancelled = 2,
  kImportUnreadable = 3,  // also the value every result starts with
  kImportUnsupportedArchive = 4,
  kImportDamaged = 5,
  kImportUnsafePath = 6,
  kImportTooLarge = 7,
  kImportNoPlayableLevel = 8,
  kImportMissingFiles = 9,
  kImportNotFullySupported = 10,
  kImportNotSupported = 11,
  kImportUnsafeToLoad = 12,
  kImportSeveralLevels = 13,
  kImportNoDiskSpace = 14,
  kImportWriteFailed = 15,
  kImportLinked = 16,
  kImportAlreadyLinked = 17,
  kImportFolderUnavailable = 18,
  kImportPathUnopenable = 19,
};

// The English title of a status; "" outside 0 to 19.
const char *ImportStatusTitle(std::int32_t status);
// The status of an archive reader's error (its numeric value): unreadable 3, unsupported 4,
// damaged 5, over a limit 7, stopped 2, out of memory 7, any other 5.
ImportStatus ArchiveErrorStatus(std::int32_t error);

// The page's message after an import or a link.
struct Notice {
  std::string title;
  std::string detail;
  bool failed = false;  // shown in the warning style
};

// Success titles for 0, 2, 16 and 17; otherwise "Could not import this custom level" with the
// status's own title as the detail.
Notice ImportNotice(std::int32_t status);
// ImportNotice with "Could not link this folder" as the title of a failure.
Notice LinkNotice(std::int32_t status);

// The per-mille progress of one import: 0 to 999 while it runs, never going down.
struct ImportProgress {
  std::int64_t value = 0;

  void Raise(std::int64_t v);
  // The reading, copying and checking phases start at 0, 50 and 900.
  void Phase(const std::string &text);
  // The copy runs from 50 to at most 900; a total of 0 changes nothing.
  void Bytes(std::uint64_t done, std::uint64_t total);
};

}  // namespace dvh
