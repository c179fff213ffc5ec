// MQTT figures against a private broker on loopback (Debian: mosquitto,
// mosquitto-clients; the plugin's library libmosquitto1).
//
// 1. CPU per hour of the daemon showing 20 topics that another client
//    updates every second, beside the same 20-widget layout showing a value
//    of its own that changes every second, without MQTT (the reference).
// 2. The time from the broker's return to the first new value in the
//    plugin, after outages of several lengths, beside the rest of the retry
//    wait that was in force when the broker came back (the reference: what
//    the backoff allows).
//
// Usage: statorium_bench_mqtt [program] [seconds of the CPU window]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/flags.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "plugins/mqtt_session.h"
#include "tests/unit/mqtt_broker.h"

namespace {

constexpr int kTopics = 20;

long long cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

double per_hour(long long ns, int seconds) { return ns / 1e9 * 3600.0 / seconds; }

// 20 widgets of 4 columns on a 20x4 NULL display; each shows expression(n).
std::string layout(const std::string& head, std::string (*expression)(int)) {
  std::string text = "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'NULL'\n Size '20x4'\n}\n" + head;
  std::string rows;
  for (int n = 0; n < kTopics; ++n) {
    text += "Widget W" + std::to_string(n) + " {\n class 'Text'\n expression " + expression(n) +
            "\n width 4\n update 1000\n}\n";
    if (n % 5 == 0) rows += (n ? " }\n" : "") + std::string(" Row") + std::to_string(n / 5 + 1) + " {\n";
    rows += "  Col" + std::to_string(n % 5 * 4 + 1) + " 'W" + std::to_string(n) + "'\n";
  }
  return text + "Layout L {\n" + rows + " }\n}\n";
}

std::string mqtt_expression(int n) { return "mqtt('bench/t" + std::to_string(n) + "')"; }
std::string local_expression(int) { return "floor(time()) % 1000"; }

pid_t start_daemon(const char* program, const std::string& conf, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execl(program, program, "-F", "-q", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// One mosquitto_pub per topic, fed a line a second through its pipe.
struct Publishers {
  std::vector<pid_t> pids;
  std::vector<int> pipes;
  Publishers(const MqttBroker& broker) {
    for (int n = 0; n < kTopics; ++n) {
      int fds[2];
      if (pipe(fds) != 0) return;
      pid_t pid = fork();
      if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        std::string command = std::string("exec ") + MqttBroker::kPublisher + " " + broker.address() +
                              " -l -t bench/t" + std::to_string(n);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      close(fds[0]);
      pids.push_back(pid);
      pipes.push_back(fds[1]);
    }
  }
  void send(int value) {
    std::string line = std::to_string(value) + "\n";
    for (int fd : pipes) {
      if (write(fd, line.data(), line.size()) < 0) std::perror("write");
    }
  }
  ~Publishers() {
    for (int fd : pipes) close(fd);  // end of input ends each publisher
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

void cpu_figures(const char* program, int seconds, const MqttBroker& broker) {
  std::string dir = broker.dir().path();
  std::string head = "Plugin MQTT {\n Host '127.0.0.1'\n Port " + std::to_string(broker.port()) +
                     "\n ClientId 'bench'\n}\n";
  std::string with = broker.dir().write("with.conf", layout(head, mqtt_expression));
  std::string without = broker.dir().write("without.conf", layout("", local_expression));
  Publishers publishers(broker);
  pid_t a = start_daemon(program, with, dir + "/with.log");
  pid_t b = start_daemon(program, without, dir + "/without.log");
  int tick = 0;
  for (; tick < 3; ++tick) {  // start-up and the first connection stay out of the window
    publishers.send(tick);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  bool online = broker.read_one("statorium/bench/status", 2) == "online";
  long long a0 = cpu_ns(a), b0 = cpu_ns(b);
  for (int s = 0; s < seconds; ++s, ++tick) {
    publishers.send(tick);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  long long a1 = cpu_ns(a), b1 = cpu_ns(b);
  stop(a);
  stop(b);
  double with_h = per_hour(a1 - a0, seconds), without_h = per_hour(b1 - b0, seconds);
  std::printf("20 topics updated every second: %.3f s CPU per hour (over %d s; %s)\n", with_h, seconds,
              online ? "connected" : "NOT CONNECTED");
  std::printf("same layout without MQTT:       %.3f s CPU per hour (reference; MQTT costs %.2fx)\n", without_h,
              without_h > 0 ? with_h / without_h : 0.0);
}

// The plugin in this process, driven like the main loop.
bool run_until(bool (*done)(), int ms) {
  int64_t end = clock_now_ms() + ms;
  while (clock_now_ms() < end) {
    if (done()) return true;
    struct timespec delay;
    if (timer_process(&delay) < 0) return false;
    if (delay.tv_sec > 0 || delay.tv_nsec > 1'000'000) delay = {0, 1'000'000};
    loop_wait(&delay);
  }
  return done();
}

std::string expected;
bool has_expected() {
  const MqttValue* v = mqtt_session_value("bench/return");
  return v != nullptr && v->text == expected;
}

void return_figures(MqttBroker& broker) {
  config_set_source("bench.conf");
  config_add("Plugin:MQTT", "Host", "'127.0.0.1'", 0);
  config_add("Plugin:MQTT", "Port", std::to_string(broker.port()), 0);
  config_add("Plugin:MQTT", "ClientId", "'bench-return'", 0);
  main_loop_running = 1;  // this function is the main loop
  plugin_init_mqtt();
  mqtt_session_subscribe("bench/return");
  if (!run_until([] { return mqtt_session_connected(); }, 5000)) {
    std::printf("broker return: the plugin did not connect\n");
    return;
  }
  for (int outage_s : {1, 3, 10, 40}) {
    broker.stop();
    run_until([] { return false; }, outage_s * 1000);
    if (!broker.start()) break;
    int64_t back_ms = clock_now_ms();
    int wait_s = mqtt_session_retry_s();
    expected = "value-after-" + std::to_string(outage_s);
    broker.publish("bench/return", "-r -m " + expected);
    bool seen = run_until(has_expected, 40000);
    double ms = static_cast<double>(clock_now_ms() - back_ms);
    if (seen) {
      std::printf("outage %2d s: first new value %6.0f ms after the broker's return (reference: the retry wait left, "
                  "at most %d s)\n", outage_s, ms, wait_s);
    } else {
      std::printf("outage %2d s: no new value within 40 s\n", outage_s);
    }
  }
  plugin_exit_mqtt();
  loop_input_end();
  timer_exit();
  config_exit();
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : STATORIUM_BINARY;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  std::string missing = MqttBroker::missing();
  if (!missing.empty()) {
    std::printf("skipped: %s\n", missing.c_str());
    return 0;
  }
  MqttBroker broker;
  if (!broker.start()) {
    std::printf("skipped: the broker did not start\n");
    return 0;
  }
  cpu_figures(program, seconds, broker);
  return_figures(broker);
  return 0;
}
