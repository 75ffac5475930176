// What of a package's entries may enter the store, decided from the entry list alone, and the
// small operations around that plan: the description of a source for the import log, the
// refused files as texts, the package id a source starts from, and the package source that reads
// planned entries straight out of an opened archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive_reader.h"
#include "dvh_file_hash.h"
#include "import_record.h"
#include "import_result.h"
#include "package_analysis.h"
#include "package_source.h"

namespace dvh {

// One planned entry: its index in the reader's list, its normalised path and listed size.
struct PlannedFile {
  std::uint64_t index = 0;
  std::string name;
  std::uint64_t size = 0;
};

// A path may enter a package: one of the level file types, or a readme-like name without a type.
bool IsLevelPackageFile(std::string_view path);

// One pass over the reader's entries. True when a level scene is planned; false with status and
// text of `result` set when the whole package is refused. Refused files land in `result` either way.
bool PlanFiles(const ArchiveReader &reader, const ArchiveLimits &limits, std::vector<PlannedFile> &planned,
               ImportResult &result);

// The folder given for import holds packages side by side instead of being one.
bool HoldsSeveralPackages(const std::vector<PlannedFile> &planned, const ArchiveReader &reader);

// Names to the reader every entry an import or an analysis extracts (the texts Describe reads and
// the files PlanFiles planned), before the first extraction, so that each block is decoded once;
// TooLarge when what the archive declares it must decode for them is over the limits.
ArchiveError TakeImportedEntries(ArchiveReader &reader, const std::vector<PlannedFile> &planned);

// Adds the source's file count and its text files (at most 256, read when at most 8 MiB).
// `cancelled`, when set, is asked at every piece read; true ends the pass, which then answers
// false (true when it ran to its end).
bool Describe(ArchiveReader &reader, ImportRecord &record, const ArchiveCancel &cancelled = {});

// "name - reason" for each refused file, in order.
std::vector<std::string> RefusedNames(const std::vector<RefusedFile> &refused_files);

// Marks the analysis when one of the refused names is a level script.
void NoteRefused(PackageAnalysis &analysis, const std::vector<std::string> &names);

// The id a package named `name` starts from: a safe, short, plain name, or "level".
std::string PackageId(std::string_view name);

// "7z" or "rar" by the file's first two bytes; "zip" for anything else.
std::string ArchiveType(const std::filesystem::path &path);

// Source path, size and digest of an archive (not of a folder) into the record; a cancel leaves
// the digest empty.
void DescribeArchive(const std::filesystem::path &path, bool is_folder, ImportRecord &record,
                     const ArchiveCancel &cancelled = {});

// The first read failure of an archive source: the reader's error and the package path.
struct ReadFailure {
  ArchiveError error = ArchiveError::None;
  std::string path;
};

// A package source over an opened archive and its plan. Reads extract planned entries only; the
// first failure lands in `failure`. The reader and the failure slot must outlive the source.
PackageSource ArchiveSource(ArchiveReader &reader, const std::vector<PlannedFile> &planned,
                            const std::shared_ptr<ReadFailure> &failure);

}  // namespace dvh
