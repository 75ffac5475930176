// dvh_archive_tool: lists and streams the entries of a level package (a
// folder, a ZIP or a 7z archive) under the reading limits.
//
//   dvh_archive_tool [limits] list PACKAGE          one line per entry
//   dvh_archive_tool [limits] cat PACKAGE INDEX     the entry's bytes on standard output
//   dvh_archive_tool [limits] test PACKAGE          extracts every entry, prints size and result
//   dvh_archive_tool [limits] take PACKAGE SUFFIX   names the entries whose names end in SUFFIX
//                                                   and extracts them twice, as an import does
//
// Limits: --max-archive-bytes=N --max-entry-bytes=N --max-total-bytes=N
//         --max-entries=N --stream-block-bytes=N --max-block-bytes=N
// The entry and total limits are applied to the listed sizes before extracting, as the
// package store does; the others are the readers' own.
// Exit status: 0 success, 1 usage, 2 the package could not be opened, 3 an extraction failed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "archive_reader.h"
#include "dvh_hash.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: dvh_archive_tool [--max-archive-bytes=N --max-entry-bytes=N --max-total-bytes=N\n"
               "                         --max-entries=N --stream-block-bytes=N --max-block-bytes=N]\n"
               "                        list|cat|test PACKAGE [INDEX] | take PACKAGE SUFFIX\n");
  return 1;
}

bool ParseLimit(const char *arg, const char *name, std::uint64_t &value) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  char *end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(arg + n + 1, &end, 10);
  if (errno != 0 || end == arg + n + 1 || *end != '\0') return false;
  value = parsed;
  return true;
}

std::unique_ptr<dvh::ArchiveReader> OpenPackage(const std::string &path, const dvh::ArchiveLimits &limits,
                                                dvh::ArchiveError &error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return dvh::OpenFolder(path, limits, error);
  return dvh::OpenArchive(path, limits, error);
}

}  // namespace

int main(int argc, char **argv) {
  dvh::ArchiveLimits limits;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    const char *a = argv[arg];
    if (!ParseLimit(a, "--max-archive-bytes", limits.max_archive_bytes) &&
        !ParseLimit(a, "--max-entry-bytes", limits.max_entry_bytes) &&
        !ParseLimit(a, "--max-total-bytes", limits.max_total_bytes) &&
        !ParseLimit(a, "--max-entries", limits.max_entries) &&
        !ParseLimit(a, "--stream-block-bytes", limits.stream_block_bytes) &&
        !ParseLimit(a, "--max-block-bytes", limits.max_block_bytes)) {
      std::fprintf(stderr, "dvh_archive_tool: unknown option %s\n", a);
      return Usage();
    }
  }
  if (argc - arg < 2) return Usage();
  const std::string command = argv[arg];
  const std::string package = argv[arg + 1];

  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = OpenPackage(package, limits, error);
  if (!reader) {
    std::fprintf(stderr, "dvh_archive_tool: cannot open %s: %s\n", package.c_str(),
                 dvh::ArchiveErrorName(error));
    return 2;
  }

  if (command == "list" && argc - arg == 2) {
    for (std::size_t i = 0; i < reader->entries.size(); ++i) {
      const dvh::ArchiveEntry &e = reader->entries[i];
      std::printf("%zu\t%llu\t%c%c%c\t%s\n", i, static_cast<unsigned long long>(e.size),
                  e.directory ? 'd' : '-', e.symlink ? 'l' : '-', e.unsupported ? 'u' : '-', e.name.c_str());
    }
    return 0;
  }
  if (command == "cat" && argc - arg == 3) {
    char *end = nullptr;
    const unsigned long long index = std::strtoull(argv[arg + 2], &end, 10);
    if (end == argv[arg + 2] || *end != '\0') return Usage();
    if (index >= reader->entries.size()) return Usage();
    // The readers list sizes; the entry and total limits are the caller's, as the package store applies them.
    if (reader->entries[index].size > limits.max_entry_bytes) {
      std::fprintf(stderr, "dvh_archive_tool: entry %llu: TooLarge\n", index);
      return 3;
    }
    error = reader->Extract(static_cast<std::size_t>(index), [](const unsigned char *data, std::size_t n) {
      return std::fwrite(data, 1, n, stdout) == n;
    });
    std::fflush(stdout);
    if (error != dvh::ArchiveError::None) {
      std::fprintf(stderr, "dvh_archive_tool: entry %llu: %s\n", index, dvh::ArchiveErrorName(error));
      return 3;
    }
    return 0;
  }
  if (command == "test" && argc - arg == 2) {
    int status = 0;
    std::uint64_t listed_total = 0;
    for (const dvh::ArchiveEntry &e : reader->entries) {
      if (!e.directory) listed_total += e.size;
    }
    if (listed_total > limits.max_total_bytes) {
      std::fprintf(stderr, "dvh_archive_tool: %s: all entries: TooLarge\n", package.c_str());
      return 3;
    }
    for (std::size_t i = 0; i < reader->entries.size(); ++i) {
      const dvh::ArchiveEntry &e = reader->entries[i];
      if (e.directory) continue;
      std::uint64_t bytes = 0;
      std::uint32_t crc = 0;
      if (e.size > limits.max_entry_bytes) {
        error = dvh::ArchiveError::TooLarge;
      } else {
        error = reader->Extract(i, [&](const unsigned char *data, std::size_t n) {
          bytes += n;
          crc = dvh_crc32(crc, data, n);
          return true;
        });
      }
      std::printf("%zu\t%llu\t%08x\t%s\t%s\n", i, static_cast<unsigned long long>(bytes), crc,
                  dvh::ArchiveErrorName(error), e.name.c_str());
      if (error != dvh::ArchiveError::None) status = 3;
    }
    return status;
  }
  if (command == "take" && argc - arg == 3) {
    const std::string suffix = argv[arg + 2];
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < reader->entries.size(); ++i) {
      const std::string &name = reader->entries[i].name;
      if (!reader->entries[i].directory && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        taken.push_back(i);
    }
    error = reader->Take(taken);
    std::printf("take\t%zu\t%s\n", taken.size(), dvh::ArchiveErrorName(error));
    if (error != dvh::ArchiveError::None) return 3;
    int status = 0;
    for (int pass = 1; pass <= 2; ++pass) {
      for (const std::size_t i : taken) {
        std::uint64_t bytes = 0;
        std::uint32_t crc = 0;
        error = reader->Extract(i, [&](const unsigned char *data, std::size_t n) {
          bytes += n;
          crc = dvh_crc32(crc, data, n);
          return true;
        });
        std::printf("%d\t%zu\t%llu\t%08x\t%s\t%s\n", pass, i, static_cast<unsigned long long>(bytes), crc,
                    dvh::ArchiveErrorName(error), reader->entries[i].name.c_str());
        if (error != dvh::ArchiveError::None) status = 3;
      }
    }
    return status;
  }
  return Usage();
}
