// Stand-alone driver of the fuzz targets when the compiler has no libFuzzer: runs each seed file
// given on the command line, then a fixed number of random mutations of the seeds, so that CTest
// can run every target briefly. Usage: fuzz_x [--runs=N] seed...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  long runs = 2000;
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::atol(argv[i] + 7);
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) seeds.emplace_back();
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
