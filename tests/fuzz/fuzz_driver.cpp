// Stand-alone driver of the fuzz targets when the build has no libFuzzer: runs each seed given on
// the command line (a file, or every file of a folder, such as a target's regression inputs),
// then a fixed number of random mutations of the seeds, so that CTest can run every target
// briefly. A seed that cannot be read fails the run: an empty input in its place would test
// nothing. Usage: fuzz_x [--runs=N] seed...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool read_seed(const std::filesystem::path &path, std::vector<uint8_t> &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The files a seed argument names, in name order; false when it names nothing readable.
bool seed_files(const char *argument, std::vector<std::filesystem::path> &files) {
  std::error_code ec;
  if (!std::filesystem::is_directory(argument, ec)) {
    if (!std::filesystem::is_regular_file(argument, ec)) return false;
    files.emplace_back(argument);
    return true;
  }
  std::vector<std::filesystem::path> found;
  for (const auto &entry : std::filesystem::directory_iterator(argument, ec))
    if (entry.is_regular_file(ec)) found.push_back(entry.path());
  if (ec) return false;
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  long runs = 2000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::atol(argv[i] + 7);
      continue;
    }
    std::vector<std::filesystem::path> files;
    if (!seed_files(argv[i], files)) {
      std::fprintf(stderr, "%s: no such seed file or folder\n", argv[i]);
      return 1;
    }
    for (const auto &file : files) {
      seeds.emplace_back();
      if (!read_seed(file, seeds.back())) {
        std::fprintf(stderr, "%s: cannot read the seed\n", file.c_str());
        return 1;
      }
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "usage: %s [--runs=N] seed...\n", argv[0]);
    return 1;
  }
  for (const auto &seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  std::mt19937_64 rng(12345);
  for (long r = 0; r < runs; ++r) {
    std::vector<uint8_t> input = seeds[rng() % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !input.empty(); ++e) {
      switch (rng() % 4) {
        case 0:
          input[rng() % input.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          input[rng() % input.size()] = static_cast<uint8_t>(rng());
          break;
        case 2:
          input.resize(rng() % (input.size() + 1));
          break;
        default: {
          const size_t at = rng() % input.size();
          const uint32_t v = static_cast<uint32_t>(rng() % 3 == 0 ? 0xFFFFFFFFu : rng() % 0x10000);
          for (size_t k = 0; k < 4 && at + k < input.size(); ++k)
            input[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
      }
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu seeds, %ld mutated runs\n", seeds.size(), runs);
  return 0;
}
