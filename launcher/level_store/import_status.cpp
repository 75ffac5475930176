/*
 * Puts import outcomes into words for the page and keeps the progress figure of a running import.
 * ImportNotice takes its texts from ImportStatusTitle, and LinkNotice only renames the failure
 * that ImportNotice builds. Phase and Bytes both go through Raise, which keeps the value from
 * falling.
 */
#include "import_status.h"

#include <algorithm>

namespace dvh {

const char *ImportStatusTitle(std::int32_t status) {
  // Indexed by ImportStatus, so a new status needs its title at the same place and a higher bound
  // below.
  static const char *const kTitles[] = {
      "Custom level installed",
      "This level is already installed",
      "Import cancelled. Nothing was changed.",
      "The files could not be read",
      "Unsupported archive. Extract it and use Import Folder",
      "The archive is damaged",
      "Unsafe path in archive",
      "The package is too large",
      "No playable level was found",
      "This level is missing required files",
      "This custom level is not fully supported",
      "This level is not supported by this port yet",
      "This level cannot be loaded safely",
      "This folder holds several levels. Choose the folder of one of them",
      "There is not enough free disk space",
      "The level could not be written",
      "External folder linked",
      "This folder is already linked",
      "Folder unavailable",
      "The game cannot open this folder's path. Move it to a shorter, plainer path, or use Import Folder",
  };
  return status >= 0 && status < 20 ? kTitles[status] : "";
}

ImportStatus ArchiveErrorStatus(std::int32_t error) {
  switch (error) {
    case 1:
      return kImportUnreadable;
    case 2:
      return kImportUnsupportedArchive;
    case 3:
      return kImportDamaged;
    case 4:
    case 6:
      return kImportTooLarge;
    case 5:
      return kImportCancelled;
    default:
      return kImportDamaged;
  }
}

Notice ImportNotice(std::int32_t status) {
  // Already installed is not in this list, so unlike an already linked folder it is shown as a
  // failure.
  if (status == kImportInstalled || status == kImportCancelled || status == kImportLinked ||
      status == kImportAlreadyLinked) {
    return {ImportStatusTitle(status), "", false};
  }
  // Every failure shows its own title, so a level missing files is told apart from one the
  // port cannot yet play.
  return {"Could not import this custom level", ImportStatusTitle(status), true};
}

Notice LinkNotice(std::int32_t status) {
  Notice notice = ImportNotice(status);
  if (notice.failed) notice.title = "Could not link this folder";
  return notice;
}

void ImportProgress::Raise(std::int64_t v) {
  // The cap leaves 1000 for RunImport, which reports it only once the level is installed.
  value = std::max(value, std::min<std::int64_t>(v, 999));
}

void ImportProgress::Phase(const std::string &text) {
  // Compared word for word with what the phase hook is given; a text that differs leaves the value
  // where it was.
  if (text == "Reading the package...") {
    Raise(0);
  } else if (text == "Copying the level files...") {
    Raise(50);
  } else if (text == "Checking the level files...") {
    Raise(900);
  }
}

void ImportProgress::Bytes(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return;
  // Dividing first, in floating point, avoids an overflow of done * 850: 1 of 4 bytes gives 50 +
  // 212 = 262.
  const double part = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
  Raise(50 + static_cast<std::int64_t>(part * 850.0));
}

}  // namespace dvh
