// Costs of the network and mail plugins:
//  - one "netdev" and one "netdev::fast" call that re-reads /proc/net/dev,
//    next to the bare read of that file (rewind and read to the end of a
//    descriptor kept open), in the same run;
//  - the wall time of one "POP3check" dialogue against a private dovecot on
//    loopback (skipped unless run as root with dovecot installed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/cfg.h"
#include "core/clock.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/line_client.h"
#include "tests/e2e/dovecot_server.h"

namespace {

// The program's clock, stepped past the 10 ms reuse window before every
// call, so that each call really reads the file.
int64_t bench_now_us = 1'000'000'000;
int64_t bench_clock() { return bench_now_us; }

void BM_ProcNetDevBareRead(benchmark::State& state) {
  int fd = open("/proc/net/dev", O_RDONLY);
  char buffer[16384];
  for (auto _ : state) {
    lseek(fd, 0, SEEK_SET);
    ssize_t total = 0;
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  close(fd);
}
BENCHMARK(BM_ProcNetDevBareRead);

void netdev_call(benchmark::State& state, const char* text) {
  clock_set_source(bench_clock);
  plugin_init_netdev();
  Expression tree;
  eval_compile(text, tree);
  Result result;
  for (auto _ : state) {
    bench_now_us += 11'000;
    eval_tree(tree, result);
    benchmark::DoNotOptimize(result.number);
  }
  result_clear(result);
  eval_free_tree(tree);
  plugin_exit_netdev();
  eval_free_functions();
  clock_set_source(nullptr);
}

void BM_NetdevCall(benchmark::State& state) { netdev_call(state, "netdev('^lo$', 'Rx_bytes', 1000)"); }
BENCHMARK(BM_NetdevCall);

void BM_NetdevFastCall(benchmark::State& state) { netdev_call(state, "netdev::fast('lo', 'Rx_bytes', 1000)"); }
BENCHMARK(BM_NetdevFastCall);

void BM_Pop3CheckDovecot(benchmark::State& state) {
  DovecotServer server(10);
  if (!server.ready()) {
    state.SkipWithError(server.skip_reason().c_str());
    return;
  }
  config_add("Plugin:POP3", "server1", "'127.0.0.1'", 0);
  config_add("Plugin:POP3", "user1", std::string("'") + DovecotServer::kUser + "'", 0);
  config_add("Plugin:POP3", "password1", std::string("'") + DovecotServer::kPassword + "'", 0);
  config_add("Plugin:POP3", "port1", std::to_string(server.port()), 0);
  plugin_init_pop3();
  Expression tree;
  eval_compile("POP3check(1)", tree);
  Result result;
  for (auto _ : state) {
    eval_tree(tree, result);
    if (result_to_number(&result) != 10) state.SkipWithError("wrong message count");
  }
  result_clear(result);
  eval_free_tree(tree);
  plugin_exit_pop3();
  eval_free_functions();
  config_exit();
}
BENCHMARK(BM_Pop3CheckDovecot)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
