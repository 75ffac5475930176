// Lists an archive as the project's readers see it and writes out every entry they deliver, for
// the conformance test that compares them with independent extractors.
//
//   conformance_dump ARCHIVE FOLDER
//
// Standard output: "open\tERROR" when the archive does not open; otherwise one line per entry,
// "INDEX\tFLAGS\tSIZE\tRESULT\tNAME" (FLAGS: d folder, l link, u unsupported, or -), with the
// bytes of entry INDEX in FOLDER/INDEX when RESULT is None. Folders are not extracted ("-").
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive_reader.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: conformance_dump ARCHIVE FOLDER\n");
    return 1;
  }
  dvh::ArchiveError error = dvh::ArchiveError::None;
  auto reader = dvh::OpenArchive(argv[1], dvh::ArchiveLimits{}, error);
  if (!reader) {
    std::printf("open\t%s\n", dvh::ArchiveErrorName(error));
    return 0;
  }
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < reader->entries.size(); ++i) {
    const dvh::ArchiveEntry &e = reader->entries[i];
    char flags[4] = "-";
    std::size_t n = 0;
    if (e.directory) flags[n++] = 'd';
    if (e.symlink) flags[n++] = 'l';
    if (e.unsupported) flags[n++] = 'u';
    if (n > 0) flags[n] = '\0';
    const char *result = "-";
    if (!e.directory) {
      std::ofstream out(folder / std::to_string(i), std::ios::binary | std::ios::trunc);
      error = reader->Extract(i, [&](const unsigned char *data, std::size_t size) {
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
        return bool(out);
      });
      out.close();
      if (!out) {
        std::fprintf(stderr, "conformance_dump: cannot write %s\n", (folder / std::to_string(i)).c_str());
        return 1;
      }
      result = dvh::ArchiveErrorName(error);
    }
    std::printf("%zu\t%s\t%llu\t%s\t%s\n", i, flags, static_cast<unsigned long long>(e.size), result,
                e.name.c_str());
  }
  return 0;
}
