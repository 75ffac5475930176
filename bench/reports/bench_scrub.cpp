// dvh::ScrubText over a 10 MiB log made of the test excerpt's lines, against the one pass of
// std::regex_replace that a simpler scrubber would make (e-mail and IPv4 only). Both report
// bytes per second of input.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "scrub_text.h"

namespace {

const std::string &Log() {
  static const std::string log = [] {
    std::ifstream in(DVH_FIXTURES_DIR "/reports/game_log_excerpt.txt", std::ios::binary);
    const std::string excerpt(std::istreambuf_iterator<char>(in), {});
    std::string text;
    text.reserve((10u << 20) + excerpt.size());
    while (text.size() < (10u << 20)) text += excerpt;
    return text;
  }();
  return log;
}

dvh::PrivateFacts Facts() {
  dvh::PrivateFacts facts;
  facts.user_names = {"kai", "kai.smith"};
  facts.computer_names = {"kai-desktop"};
  facts.home_folders = {"/home/kai"};
  facts.install_folders = {"/opt/dravenholt", "/home/kai/.local/share/dravenholt",
                           "/home/kai/Games/Dravenholt/game", "/home/kai/.cache/dravenholt"};
  return facts;
}

void BM_ScrubText(benchmark::State &state) {
  const std::string &log = Log();
  const dvh::PrivateFacts facts = Facts();
  for (auto _ : state) benchmark::DoNotOptimize(dvh::ScrubText(log, facts));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}

void BM_RegexEmailAndIpv4(benchmark::State &state) {
  const std::string &log = Log();
  const std::regex pattern(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}|\b(?:\d{1,3}\.){3}\d{1,3}\b)",
                           std::regex::optimize);
  for (auto _ : state) benchmark::DoNotOptimize(std::regex_replace(log, pattern, "<masked>"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}

BENCHMARK(BM_ScrubText)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RegexEmailAndIpv4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
