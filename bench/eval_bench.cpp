// Cost of evaluating compiled expressions, as every widget does on every
// tick, and of reading an evaluated configuration value. Each benchmark
// reports "allocs_per_eval": heap allocations per evaluation after a first
// warm-up evaluation (a numeric tree reuses its node values and should make
// none).
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>

#include "bench/alloc_count.h"
#include "core/cfg.h"
#include "core/flags.h"
#include "core/log.h"
#include "eval/evaluator.h"

namespace {

int drop_line(char*) { return 1; }

// upper(s): s in capitals.
void fn_upper(Result& result, int, Result* argv[]) {
  std::string text = result_text(argv[0]);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  result_set_string(result, text.c_str());
}

void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  verbose_level = 0;
  foreground = 1;
  log_set_terminal_hook(&drop_line);
  eval_add_function("upper", 1, fn_upper);
  eval_set_number("a", 3);
  eval_set_number("b", 4);
  eval_set_number("c", 6);
  eval_set_number("d", 7);
  eval_set_number("e", 11);
  eval_set_string("name", "load");
}

int count_nodes(const ExpressionNode& node) {
  int n = 1;
  for (const auto& child : node.children) n += count_nodes(*child);
  return n;
}

// Evaluates text once to warm the node buffers, then measures evaluations.
void run_expression(benchmark::State& state, const char* text) {
  set_up();
  Expression tree;
  if (eval_compile(text, tree) != 0) {
    state.SkipWithError("expression does not compile");
    return;
  }
  Result result;
  eval_tree(tree, result);
  uint64_t before = alloc_count();
  for (auto _ : state) {
    eval_tree(tree, result);
    benchmark::DoNotOptimize(result);
  }
  uint64_t allocs = alloc_count() - before;
  state.counters["allocs_per_eval"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  state.counters["nodes"] = count_nodes(*tree);
  state.SetLabel(result_text(&result));
  result_clear(result);
  eval_free_tree(tree);
}

void BM_EvalNumeric(benchmark::State& state) {
  run_expression(state, "(a*2+b)/(c-1)*100 + (d>5 ? a : b) - e%3");
}

void BM_EvalConcatCall(benchmark::State& state) {
  run_expression(state, "'cpu ' . upper(name) . ': ' . a*b . '%'");
}

void BM_EvalConditional(benchmark::State& state) { run_expression(state, "d > 5 ? 'high' : 'low'"); }

void BM_ConfigGet(benchmark::State& state) {
  set_up();
  config_add("Display:LCD1", "Driver", "'HD44780'", 0);
  benchmark::DoNotOptimize(config_get("Display:LCD1", "Driver", nullptr));
  uint64_t before = alloc_count();
  for (auto _ : state) benchmark::DoNotOptimize(config_get("Display:LCD1", "Driver", nullptr));
  uint64_t allocs = alloc_count() - before;
  state.counters["allocs_per_eval"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
  config_exit();
}

}  // namespace

BENCHMARK(BM_EvalNumeric);
BENCHMARK(BM_EvalConcatCall);
BENCHMARK(BM_EvalConditional);
BENCHMARK(BM_ConfigGet);

BENCHMARK_MAIN();
