// Damaged archives made from the good fixtures: flipped bytes, truncation and
// overwritten runs. Every open and extraction must end with an outcome, never
// a crash or a read outside its buffers (run under the sanitizers too).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include "rar_reader.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Opens and fully extracts `bytes`; answers how many entries extracted cleanly.
int Exercise(const std::string& bytes, const std::filesystem::path& path) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    dvh::ArchiveError error;
    auto reader = dvh::OpenRar(path, dvh::ArchiveLimits{}, error);
    if (!reader) {
        EXPECT_NE(error, dvh::ArchiveError::None);
        return 0;
    }
    int good = 0;
    for (std::size_t i = 0; i < reader->entries.size(); ++i) {
        std::uint64_t total = 0;
        auto result = reader->Extract(i, [&](const unsigned char*, std::size_t n) {
            total += n;
            return true;
        });
        if (result == dvh::ArchiveError::None) {
            EXPECT_EQ(total, reader->entries[i].size) << "entry " << i;
            ++good;
        }
    }
    return good;
}

class RarHostile : public ::testing::TestWithParam<const char*> {};

TEST_P(RarHostile, MutationsEndWithAnOutcome) {
    const std::string original = ReadFile(std::string(DVH_RAR_FIXTURES) + "/" + GetParam());
    ASSERT_FALSE(original.empty());
    const auto path = std::filesystem::temp_directory_path() /
                      ("rar-hostile-" + std::to_string(::getpid()) + "-" + GetParam());
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        std::string bytes = original;
        switch (round % 4) {
        case 0:  // a few flipped bytes
            for (int k = 0; k < 1 + round % 5; ++k) bytes[random() % bytes.size()] ^= char(1 + random() % 255);
            break;
        case 1:  // truncated
            bytes.resize(random() % bytes.size());
            break;
        case 2: {  // a run overwritten with noise
            std::size_t at = random() % bytes.size();
            for (std::size_t k = at; k < std::min(bytes.size(), at + 64); ++k) bytes[k] = char(random());
            break;
        }
        default:  // a run overwritten with 0xFF (huge sizes and lengths)
            std::size_t at = random() % bytes.size();
            for (std::size_t k = at; k < std::min(bytes.size(), at + 12); ++k) bytes[k] = char(0xFF);
            break;
        }
        Exercise(bytes, path);
    }
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RarHostile,
                         ::testing::Values("r5_lz.rar", "r5_solid.rar", "r5_filters.rar", "r5_v7.rar", "r4_lz.rar",
                                           "r4_solid.rar", "r4_filters.rar", "r4_v20.rar", "r4_names.rar"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string n = param.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
