// The cost of a plugin call that re-reads its kernel file, next to the bare
// open-read-close of the same file in the same run, and the ratio of the two.
//
// Each plugin call runs through the evaluator as a widget's expression does.
// The program's clock is stepped 11 ms per call, so every call falls outside
// the reuse window and reads the file again; the cached call is measured too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/clock.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

int64_t fake_now_us = 1'000'000'000;
int64_t fake_clock() { return fake_now_us; }

// Opens, reads to the end and closes path, as a plugin without a kept file
// would.
void bare_read(benchmark::State& state, const char* path) {
  char buffer[65536];
  for (auto _ : state) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    ssize_t total = 0, n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) total += n;
    close(fd);
    benchmark::DoNotOptimize(total);
  }
}

// Evaluates expression once per iteration; step_us moves the clock first.
void plugin_call(benchmark::State& state, const char* expression, int64_t step_us) {
  clock_set_source(&fake_clock);
  Expression tree;
  if (eval_compile(expression, tree) != 0) {
    state.SkipWithError("expression does not compile");
    return;
  }
  Result result;
  eval_tree(tree, result);  // the first read creates the table's keys
  for (auto _ : state) {
    fake_now_us += step_us;
    eval_tree(tree, result);
    benchmark::DoNotOptimize(result.number);
  }
  result_clear(result);
  eval_free_tree(tree);
  clock_set_source(nullptr);
}

constexpr int64_t kOutsideWindowUs = 11'000;

void BM_BareRead_proc_stat(benchmark::State& s) { bare_read(s, "/proc/stat"); }
void BM_BareRead_meminfo(benchmark::State& s) { bare_read(s, "/proc/meminfo"); }
void BM_BareRead_diskstats(benchmark::State& s) { bare_read(s, "/proc/diskstats"); }
void BM_Call_proc_stat_cpu(benchmark::State& s) { plugin_call(s, "proc_stat::cpu('busy', 500)", kOutsideWindowUs); }
void BM_Call_meminfo(benchmark::State& s) { plugin_call(s, "meminfo('MemFree')", kOutsideWindowUs); }
// A real disk of this machine: the first device that is no loop device.
std::string first_disk() {
  std::FILE* f = std::fopen("/proc/diskstats", "r");
  if (f == nullptr) return "sda";
  char name[64] = "sda";
  unsigned major, minor;
  char candidate[64];
  while (std::fscanf(f, "%u %u %63s%*[^\n]", &major, &minor, candidate) == 3) {
    if (std::string(candidate).rfind("loop", 0) != 0) {
      std::snprintf(name, sizeof name, "%s", candidate);
      break;
    }
  }
  std::fclose(f);
  return name;
}

void BM_Call_diskstats(benchmark::State& s) {
  static const std::string expression = "diskstats('^" + first_disk() + "$', 'read_sectors', 500)";
  plugin_call(s, expression.c_str(), kOutsideWindowUs);
}
void BM_CachedCall_diskstats(benchmark::State& s) {
  static const std::string expression = "diskstats('^" + first_disk() + "$', 'read_sectors', 500)";
  plugin_call(s, expression.c_str(), 0);
}
void BM_CachedCall_proc_stat_cpu(benchmark::State& s) { plugin_call(s, "proc_stat::cpu('busy', 500)", 0); }
void BM_CachedCall_meminfo(benchmark::State& s) { plugin_call(s, "meminfo('MemFree')", 0); }

BENCHMARK(BM_BareRead_proc_stat);
BENCHMARK(BM_Call_proc_stat_cpu);
BENCHMARK(BM_CachedCall_proc_stat_cpu);
BENCHMARK(BM_BareRead_meminfo);
BENCHMARK(BM_Call_meminfo);
BENCHMARK(BM_CachedCall_meminfo);
BENCHMARK(BM_BareRead_diskstats);
BENCHMARK(BM_Call_diskstats);
BENCHMARK(BM_CachedCall_diskstats);

// Keeps each benchmark's real time per iteration for the ratios: the median
// when the run has repetitions, otherwise the single measurement.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (single || median) ns_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }
  void print_ratios() const {
    std::printf("\nplugin call / bare read of the same file (target: at most 2)\n");
    print("proc_stat::cpu", "BM_Call_proc_stat_cpu", "BM_BareRead_proc_stat");
    print("meminfo", "BM_Call_meminfo", "BM_BareRead_meminfo");
    print("diskstats", "BM_Call_diskstats", "BM_BareRead_diskstats");
  }

 private:
  void print(const char* label, const char* call, const char* bare) const {
    auto c = ns_.find(call), b = ns_.find(bare);
    if (c == ns_.end() || b == ns_.end() || b->second <= 0) return;
    std::printf("  %-16s %9.0f ns / %9.0f ns = %.2f\n", label, c->second, b->second, c->second / b->second);
  }
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  plugin_init_proc_stat();
  plugin_init_meminfo();
  plugin_init_diskstats();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  plugin_exit_proc_stat();
  plugin_exit_meminfo();
  plugin_exit_diskstats();
  eval_free_functions();
  return 0;
}
