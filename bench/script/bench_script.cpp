// The instruction budget is tested on every fetch of the interpreter's loop: this measures a
// ten-million-instruction script loop with the budget counting against the same loop with
// counting off, in one run.
#include <benchmark/benchmark.h>
#include <squirrel.h>

#include <cstring>

#include "dvh_script_heap.h"
#include "dvh_script_vm.h"

namespace {

constexpr SQInteger kInstructions = 10000000;

struct Loop {
  dvh::script::ScriptHeap heap{1 << 24, nullptr};
  dvh::script::ScriptHeapScope scope{&heap};
  HSQUIRRELVM v = sq_open(1024);
  SQInteger iterations = 0;

  Loop() {
    const char *code = "function spin(n) { local s = 0; for (local i = 0; i < n; ++i) s += i; return s; }";
    sq_compilebuffer(v, code, SQInteger(std::strlen(code)), "bench", SQTrue);
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQTrue);
    sq_pop(v, 1);
    // Instructions per iteration, from the budget itself, to size the loop to ten million.
    const SQInteger small = Cost(1000), large = Cost(2000);
    iterations = kInstructions / ((large - small) / 1000);
  }
  ~Loop() { sq_close(v); }

  SQInteger Cost(SQInteger n) {
    const SQInteger start = SQInteger(1) << 40;
    Run(n, start);
    return start - sq_getinstructionbudget(v);
  }
  void Run(SQInteger n, SQInteger budget) {
    sq_pushroottable(v);
    sq_pushstring(v, "spin", -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    sq_pushinteger(v, n);
    sq_setinstructionbudget(v, budget);
    sq_call(v, 2, SQFalse, SQTrue);
    sq_settop(v, 0);
  }
};

void Budget(benchmark::State &state, SQInteger budget) {
  Loop loop;
  for (auto _ : state) loop.Run(loop.iterations, budget);
  state.counters["instructions"] = benchmark::Counter(
      static_cast<double>(loop.Cost(loop.iterations)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_ScriptLoopBudgetCounting(benchmark::State &state) {
  Budget(state, SQInteger(1) << 40);
}
void BM_ScriptLoopBudgetOff(benchmark::State &state) {
  Budget(state, -1);
}

BENCHMARK(BM_ScriptLoopBudgetOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptLoopBudgetCounting)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
