// Linking installs level packages without copying them: the packages found in a picked folder's
// tree are analysed where they lie, and each accepted one gets a small folder under
// "custom_levels" holding only the store's records and its "external.link". The linked folder
// itself is never written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "import_hooks.h"
#include "import_request.h"
#include "import_status.h"
#include "package_file.h"
#include "package_link.h"

namespace dvh {

// The outcome of one link run.
struct LinkResult {
  ImportStatus status = kImportNoPlayableLevel;
  std::string text;  // the run's summary, or the detail of an early failure
  std::vector<std::string> linked_ids;
  std::vector<std::string> already_linked_ids;
  std::vector<std::string> log;
  std::uint64_t ready = 0;
  std::uint64_t limited = 0;
  // The first entry a linked folder was refused for, a named pipe, a socket or a device, and
  // what it is ("a named pipe", ...); both empty otherwise.
  std::string odd_name, odd_kind;
};

// One installed linked package.
struct KnownLink {
  std::string id;
  PackageLink link;
};
// The installed packages of `custom_levels_folder` that read as linked, in InstalledIds order.
std::vector<KnownLink> KnownLinks(const std::filesystem::path &custom_levels_folder);

// A linked folder (or the parts of it the link's scope names) as an archive reader. Every file
// is read beneath the linked folder through no link and must still be the file that was listed.
class LinkedReader final : public ArchiveReader {
 public:
  // `cancelled` is asked before each entry of every folder walked.
  ArchiveError Open(const PackageLink &link, const ArchiveLimits &limits, const ArchiveCancel &cancelled = {});
  // Lists `folder` (below the root) with its entry names prefixed by `prefix`.
  ArchiveError Add(const std::filesystem::path &folder, const std::string &prefix, const ArchiveLimits &limits,
                   const ArchiveCancel &cancelled = {});
  ArchiveError Extract(std::size_t index, const ArchiveSink &sink) override;

  std::filesystem::path root;

 private:
  // Where an entry is read from: an entry of a listed folder, or a scope file of its own.
  struct Origin {
    ArchiveReader *reader = nullptr;  // null for a scope file
    std::size_t index = 0;
    std::uint64_t device = 0, inode = 0;  // of a scope file as listed
  };
  std::vector<std::unique_ptr<ArchiveReader>> folders_;
  std::vector<Origin> origins_;
};

// The level files of a link (no folders, links or store records), sorted by their ASCII-lower-
// case names; empty when the linked folder cannot be opened, with why in `*error` when given.
std::vector<PackageFile> LinkedFiles(const PackageLink &link, ArchiveError *error = nullptr);

// Links the packages found below `source` into "custom_levels" of `user_data`.
LinkResult LinkLevelFolder(const std::filesystem::path &source, const std::filesystem::path &user_data,
                           const ImportHooks &hooks, const ArchiveLimits &limits, const std::filesystem::path &game);
// The link task's body: `progress` gets (phase, done, total); `cancelled` asks it to stop
// between candidates.
LinkResult RunLink(const ImportRequest &request,
                   const std::function<void(const std::string &, std::int64_t, std::int64_t)> &progress,
                   const std::function<bool()> &cancelled);

}  // namespace dvh
