// The script VM against its peers, in one run:
// - a ten-million-instruction loop in the game's interpreter with the budget counting, the same
//   loop with counting off, and the loop in stock Squirrel 3.1 built from the same source without
//   the project's patches;
// - Squirrel's own samples that run unmodified, in the game's interpreter (budget counting, on the
//   script heap and without it) and in stock Squirrel;
// - the budgeted loop and each sample in turns with stock's (bench_paired.h);
// - every case of the hostile table that spends its budget inside natives, in a fresh VM of the
//   game with its default budget, against a plain loop that spends the same budget;
// - every one of those and the string floods of the hostile table in turns with that plain loop.
#include <benchmark/benchmark.h>
#include <squirrel.h>
// The standard libraries' headers rely on squirrel.h coming first.
#include <sqstdblob.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_paired.h"
#include "dvh_script_heap.h"
#include "dvh_script_vm.h"
#include "script_hostile_cases.h"
#include "stock_squirrel.h"

namespace {

constexpr SQInteger kInstructions = 10000000;
constexpr SQInteger kCounting = SQInteger(1) << 40;
constexpr const char *kSpin =
    "function spin(n) { local s = 0; for (local i = 0; i < n; ++i) s += i; return s; }";

void Quiet(HSQUIRRELVM, const SQChar *, ...) {}

// The game's interpreter with the libraries the level scripts get, on a heap of its own, or with
// no heap current (every block straight from malloc), which tells the heap's share of its time.
// Its heap is current only while it runs, as the game's VM has it, so that several can live side
// by side.
struct Patched {
  dvh::script::ScriptHeap heap{SQInteger(1) << 26, nullptr};
  dvh::script::ScriptHeap *const current;
  HSQUIRRELVM v;

  explicit Patched(bool on_heap = true) : current(on_heap ? &heap : nullptr), v(Open(current)) {
    dvh::script::ScriptHeapScope scope(current);
    sq_setprintfunc(v, Quiet, Quiet);
    sq_pushroottable(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    sqstd_register_bloblib(v);
    sq_pop(v, 1);
  }
  ~Patched() {
    dvh::script::ScriptHeapScope scope(current);
    sq_close(v);
  }
  static HSQUIRRELVM Open(dvh::script::ScriptHeap *heap) {
    dvh::script::ScriptHeapScope scope(heap);
    return sq_open(1024);
  }
  Patched(const Patched &) = delete;
  Patched &operator=(const Patched &) = delete;

  bool Run(const std::string &code, const std::vector<const char *> &args, SQInteger budget) {
    dvh::script::ScriptHeapScope scope(current);
    const SQInteger top = sq_gettop(v);
    bool ok = SQ_SUCCEEDED(sq_compilebuffer(v, code.data(), SQInteger(code.size()), "bench", SQFalse));
    if (ok) {
      sq_pushroottable(v);
      for (const char *arg : args) sq_pushstring(v, arg, -1);
      sq_setinstructionbudget(v, budget);
      ok = SQ_SUCCEEDED(sq_call(v, SQInteger(args.size()) + 1, SQFalse, SQFalse));
      sq_setinstructionbudget(v, -1);
    }
    sq_settop(v, top);
    return ok;
  }
  void Spin(SQInteger n, SQInteger budget) {
    dvh::script::ScriptHeapScope scope(current);
    sq_pushroottable(v);
    sq_pushstring(v, "spin", -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    sq_pushinteger(v, n);
    sq_setinstructionbudget(v, budget);
    sq_call(v, 2, SQFalse, SQFalse);
    sq_settop(v, 0);
  }
  void Collect() {
    dvh::script::ScriptHeapScope scope(current);
    sq_collectgarbage(v);
  }
  // Instructions a call of spin(n) executes, from the budget itself.
  SQInteger Cost(SQInteger n) {
    Spin(n, kCounting);
    return kCounting - sq_getinstructionbudget(v);
  }
};

// Iterations of spin that make ten million instructions.
SQInteger SpinIterations() {
  static const SQInteger iterations = [] {
    Patched vm;
    vm.Run(kSpin, {}, -1);
    return kInstructions / ((vm.Cost(2000) - vm.Cost(1000)) / 1000);
  }();
  return iterations;
}

// Where a VM's blocks land in the heap moves a sample's time by up to a tenth, and not by the same
// amount in both interpreters: the length of the program's own path, which shifts every block
// made after the arguments are read, moved tailstate's ratio from 1.01 to 1.06 with the same
// binary. So a paired row runs each side in kPlacements VMs, each made behind a spacer block of
// another size, and moves both sides to their next VM every iteration: its median stands on all
// their placements rather than on the one that the process happened to give. An iteration keeps
// to one VM a side, so that a batch of short runs is timed warm.
constexpr int kPlacements = 8;

// Stock Squirrel's VM, closed with its owner.
struct Stock {
  stock_vm *vm = stock_open();
  Stock() = default;
  ~Stock() { stock_close(vm); }
  Stock(const Stock &) = delete;
  Stock &operator=(const Stock &) = delete;
};

template <class Vm>
class Placements {
 public:
  Placements() {
    for (int j = 0; j < kPlacements; ++j) {
      spacers_.emplace_back(16 + 528 * static_cast<size_t>(j));
      vms_.push_back(std::make_unique<Vm>());
    }
  }
  Vm &Current() { return *vms_[current_]; }
  void Next() { current_ = (current_ + 1) % vms_.size(); }

 private:
  std::vector<std::vector<char>> spacers_;
  std::vector<std::unique_ptr<Vm>> vms_;
  size_t current_ = 0;
};

// Both sides' VMs, moved on together.
struct PairedPlacements {
  Placements<Patched> ours;
  Placements<Stock> stock;
  void Next() {
    ours.Next();
    stock.Next();
  }
};

void Instructions(benchmark::State &state) {
  state.counters["instructions"] =
      benchmark::Counter(static_cast<double>(kInstructions) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void Loop(benchmark::State &state, SQInteger budget) {
  Patched vm;
  vm.Run(kSpin, {}, -1);
  const SQInteger n = SpinIterations();
  for (auto _ : state) vm.Spin(n, budget);
  Instructions(state);
}

void BM_ScriptLoop_Budgeted(benchmark::State &state) {
  Loop(state, kCounting);
}
void BM_ScriptLoop_BudgetOff(benchmark::State &state) {
  Loop(state, -1);
}
void BM_ScriptLoop_Stock(benchmark::State &state) {
  stock_vm *vm = stock_open();
  stock_run(vm, kSpin, std::strlen(kSpin), nullptr, 0);
  const SQInteger n = SpinIterations();
  for (auto _ : state) stock_call(vm, "spin", n);
  Instructions(state);
  stock_close(vm);
}
BENCHMARK(BM_ScriptLoop_Budgeted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptLoop_BudgetOff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptLoop_Stock)->Unit(benchmark::kMillisecond)->UseRealTime();

// The budgeted loop and stock's in turns (bench_paired.h): "ratio" is ours over stock's time.
// Every iteration on the next of each side's VMs, as the samples' rows below.
void BM_ScriptLoop_Paired(benchmark::State &state) {
  PairedPlacements vms;
  for (int j = 0; j < kPlacements; ++j, vms.Next()) {
    vms.ours.Current().Run(kSpin, {}, -1);
    stock_run(vms.stock.Current().vm, kSpin, std::strlen(kSpin), nullptr, 0);
  }
  const SQInteger n = SpinIterations();
  bench::PairedMoving(
      state, [&] { vms.ours.Current().Spin(n, kCounting); },
      [&] { stock_call(vms.stock.Current().vm, "spin", n); }, [&] { vms.Next(); });
}
BENCHMARK(BM_ScriptLoop_Paired)->Unit(benchmark::kMillisecond)->UseManualTime();

// Squirrel's samples, each with the argument that gives it some milliseconds of work where it
// takes one. A sample that fails in either interpreter is left out of the run with a line saying
// so (methcall.nut reads vargv in a function that takes no arguments).
struct Sample {
  const char *file;
  const char *argument;  // null: none
};
constexpr Sample kSamples[] = {
    {"ackermann.nut", "7"},      {"array.nut", "300"},
    {"class.nut", nullptr},      {"classattributes.nut", nullptr},
    {"coroutines.nut", nullptr}, {"delegation.nut", nullptr},
    {"fibonacci.nut", "25"},     {"flow.nut", nullptr},
    {"generators.nut", nullptr}, {"hello.nut", nullptr},
    {"list.nut", "20"},          {"loops.nut", nullptr},
    {"matrix.nut", "20"},        {"metamethods.nut", nullptr},
    {"methcall.nut", "20000"},   {"regex.nut", nullptr},
    {"tailstate.nut", nullptr},
};

std::string ReadSample(const char *file) {
  std::ifstream in(std::string(DVH_SQUIRREL_SAMPLES) + "/" + file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Samples leave cycles behind (a list's links, a class and its members), and Squirrel's collector
// runs only when asked: every run is followed by a collection, outside the time, so that each run
// starts from the same heap and the thousandth is not slower than the first.
void PatchedSample(benchmark::State &state, std::string code, std::vector<const char *> args, bool on_heap) {
  Patched vm(on_heap);
  for (auto _ : state) {
    if (!vm.Run(code, args, kCounting)) state.SkipWithError("the sample failed");
    state.PauseTiming();
    vm.Collect();
    state.ResumeTiming();
  }
}

void StockSample(benchmark::State &state, std::string code, std::vector<const char *> args) {
  stock_vm *vm = stock_open();
  for (auto _ : state) {
    if (!stock_run(vm, code.data(), code.size(), args.data(), static_cast<int>(args.size())))
      state.SkipWithError("the sample failed");
    state.PauseTiming();
    stock_collect(vm);
    state.ResumeTiming();
  }
  stock_close(vm);
}

// A run of each side in turns, timed without the collection after it.
template <class Run, class Collect>
double TimedRun(Run &&run, Collect &&collect) {
  const auto start = std::chrono::steady_clock::now();
  run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  collect();
  return seconds;
}

// Every iteration on the next of each side's VMs, all of them warmed by a run before the row starts.
void PairedSample(benchmark::State &state, std::string code, std::vector<const char *> args) {
  PairedPlacements vms;
  Placements<Patched> &ours = vms.ours;
  Placements<Stock> &stock = vms.stock;
  bool ok = true;
  const auto run_ours = [&] { ok = ours.Current().Run(code, args, kCounting) && ok; };
  const auto run_stock = [&] {
    ok =
        stock_run(stock.Current().vm, code.data(), code.size(), args.data(), static_cast<int>(args.size())) &&
        ok;
  };
  const auto collect_ours = [&] { ours.Current().Collect(); };
  const auto collect_stock = [&] { stock_collect(stock.Current().vm); };
  for (int j = 0; j < kPlacements; ++j, vms.Next()) {
    run_ours();
    collect_ours();
    run_stock();
    collect_stock();
  }
  bench::PairedMoving(
      state, [&] { return TimedRun(run_ours, collect_ours); },
      [&] { return TimedRun(run_stock, collect_stock); }, [&] { vms.Next(); });
  if (!ok) state.SkipWithError("the sample failed");
}

void RegisterSamples() {
  for (const Sample &sample : kSamples) {
    const std::string code = ReadSample(sample.file);
    std::vector<const char *> args;
    if (sample.argument) args.push_back(sample.argument);
    Patched patched;
    stock_vm *stock = stock_open();
    const bool runs = !code.empty() && patched.Run(code, args, kCounting) &&
                      stock_run(stock, code.data(), code.size(), args.data(), static_cast<int>(args.size()));
    stock_close(stock);
    if (!runs) {
      std::fprintf(stderr, "sample %s: does not run unmodified in both interpreters, left out\n",
                   sample.file);
      continue;
    }
    const std::string name = sample.file;
    benchmark::RegisterBenchmark(("BM_Sample_Budgeted/" + name).c_str(), PatchedSample, code, args, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Sample_BudgetedNoHeap/" + name).c_str(), PatchedSample, code, args,
                                 false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Sample_Stock/" + name).c_str(), StockSample, code, args)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // A run of a sample is tens of milliseconds: a second and a half of ours gives the median of
    // the row's ratios twenty pairs and more.
    benchmark::RegisterBenchmark(("BM_Sample_Paired/" + name).c_str(), PairedSample, code, args)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.5)
        ->UseManualTime();
  }
}

// Loads the script into a fresh VM of the game, with its default budget and heap, until the
// budget is spent; the VM is made and closed outside the timing.
void SpendBudget(benchmark::State &state, std::string script) {
  for (auto _ : state) {
    state.PauseTiming();
    dvh_script_vm *vm = dvh_script_vm_create(nullptr);
    state.ResumeTiming();
    const int result = dvh_script_vm_load(vm, "bench.nut", script.data(), script.size());
    state.PauseTiming();
    dvh_script_vm_destroy(vm);
    state.ResumeTiming();
    if (result != DVH_SCRIPT_FAILED) state.SkipWithError("the script did not fail");
  }
}

// The seconds that loading the script into a fresh VM of the game takes, with its default budget
// and heap; the VM is made and closed outside them. Clears `ok` when the load does not end as
// `expected`.
double TimedLoad(const std::string &script, int expected, bool &ok) {
  dvh_script_vm *vm = dvh_script_vm_create(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const int result = dvh_script_vm_load(vm, "bench.nut", script.data(), script.size());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  dvh_script_vm_destroy(vm);
  ok = ok && result == expected;
  return seconds;
}

// A case of the hostile table in turns with a plain loop, both spending the default budget
// (bench_paired.h): "ratio" is the case's time over the loop's.
void PairedSpending(benchmark::State &state, std::string script) {
  const std::string loop = "while (true) {}";
  bool ok = true;
  bench::Paired(
      state, [&] { return TimedLoad(script, DVH_SCRIPT_FAILED, ok); },
      [&] { return TimedLoad(loop, DVH_SCRIPT_FAILED, ok); });
  if (!ok) state.SkipWithError("a script did not fail");
}

void RegisterSpending() {
  benchmark::RegisterBenchmark("BM_BudgetSpent/plain loop", SpendBudget, std::string("while (true) {}"))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  std::vector<dvh::script::testing::SpendingCase> cases = dvh::script::testing::SpendingCases();
  for (const dvh::script::testing::SpendingCase &c : cases)
    benchmark::RegisterBenchmark((std::string("BM_BudgetSpent/") + c.name).c_str(), SpendBudget, c.script)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  for (dvh::script::testing::SpendingCase &c : dvh::script::testing::FloodCases())
    cases.push_back(std::move(c));
  for (const dvh::script::testing::SpendingCase &c : cases)
    benchmark::RegisterBenchmark((std::string("BM_BudgetSpent_Paired/") + c.name).c_str(), PairedSpending,
                                 c.script)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
}

}  // namespace

int main(int argc, char **argv) {
  RegisterSamples();
  RegisterSpending();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
