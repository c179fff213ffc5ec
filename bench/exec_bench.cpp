// The main-loop cost of reading an exec result: one "exec" call that copies
// the worker's latest output out of shared memory under its lock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

// Moves 11 ms per reading, so every call is outside the 10 ms reuse window.
int64_t stepping_clock() {
  static int64_t now = 0;
  return now += 11000;
}

void BM_ExecCopyUnderLock(benchmark::State& state) {
  plugin_init_exec();
  Expression call;
  eval_compile("exec('echo 42', 1000)", call);
  Result result;
  eval_tree(call, result);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first run has finished
  clock_set_source(stepping_clock);
  for (auto _ : state) {
    eval_tree(call, result);
    benchmark::DoNotOptimize(result.string.get());
  }
  clock_set_source(nullptr);
  state.SetLabel(std::string("output '") + result_text(&result) + "'");
  eval_free_tree(call);
  plugin_exit_exec();
  eval_free_functions();
  eval_free_variables();
}
BENCHMARK(BM_ExecCopyUnderLock);

}  // namespace

BENCHMARK_MAIN();
