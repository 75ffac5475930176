// Stand-alone driver for the RAR fuzz targets when the compiler has no
// libFuzzer: runs every seed file, then a fixed number of random mutations.
// Usage: fuzz_rar_x [--runs=N] seed...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

// Defined by the fuzz target this driver is linked with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    long runs = 1000;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::atol(argv[i] + 7);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The mutation loop takes a remainder by the number of seeds, so there must be at least one,
    // even if empty.
    if (seeds.empty()) seeds.emplace_back();
    for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    // The fixed seed makes the same files and run count repeat the same mutations.
    std::mt19937_64 random(4242);
    for (long r = 0; r < runs; ++r) {
        // A copy, so that edits never build up in the seed itself.
        std::vector<std::uint8_t> input = seeds[random() % seeds.size()];
        const int edits = 1 + int(random() % 8);
        // Truncation can empty the input, and the other edits take a remainder by its size, so the
        // loop stops there.
        for (int e = 0; e < edits && !input.empty(); ++e) {
            switch (random() % 4) {
            case 0: input[random() % input.size()] ^= std::uint8_t(1u << (random() % 8)); break;
            case 1: input[random() % input.size()] = std::uint8_t(random()); break;
            // The new size runs from 0 to the present one, so an input never grows.
            case 2: input.resize(random() % (input.size() + 1)); break;
            default: {
                const std::size_t at = random() % input.size();
                // Overwrites up to four bytes, low byte first and cut off at the end of the input:
                // all ones about a third of the time, otherwise a value below 65536, to reach
                // extreme and small lengths or counts.
                const std::uint32_t v = random() % 3 == 0 ? 0xFFFFFFFFu : std::uint32_t(random() % 0x10000);
                for (std::size_t k = 0; k < 4 && at + k < input.size(); ++k) input[at + k] = std::uint8_t(v >> (8 * k));
            }
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld mutated runs\n", seeds.size(), runs);
    return 0;
}
