// Whole-process figures of a serial display whose screen does not change
// when its line goes away: the program drives a MatrixOrbital LCD2041 with
// one static label on a pseudo-terminal behind a link (as /dev/serial/by-id
// names an adapter), so nothing it writes can fail and tell it.
//
// 1. The time from the line's hang-up to "display MatrixOrbital gone", and
//    from the link's removal (the line still works) to the same line;
//    reference: 2000 ms.
// 2. The time from the link's return, while the retries wait 8 s, to
//    "display MatrixOrbital is back"; reference: 2000 ms (the retry wait
//    alone would take the rest of its 8 s).
// 3. The program's wake-ups per minute with the display present (its
//    widget's timer only: the line and its node wake it for nothing).
//
// Usage: statorium_bench_unplug [program] [runs]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to limit for condition; the time it took in ms, or -1.
double wait_ms(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  Clock::time_point start = Clock::now();
  while (!condition()) {
    if (Clock::now() - start > limit) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Voluntary context switches of the process so far: its wake-ups.
long wakeups(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atol(line.c_str() + 24);
  }
  return -1;
}

// One run of the program on the label, in a private directory.
class Run {
 public:
  explicit Run(const char* program) {
    char pattern[] = "/tmp/statorium-bench-unplug-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    link_ = dir_ + "/by-id-link";
    err_ = dir_ + "/err";
    std::string conf = dir_ + "/unplug.conf";
    // The label is drawn once; its timer runs once a minute.
    std::string text = "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'MatrixOrbital'\n Model 'LCD2041'\n Port '" +
                       link_ +
                       "'\n}\n"
                       "Widget Label {\n class 'Text'\n expression 'statorium'\n width 9\n update 60000\n}\n"
                       "Layout L {\n Row1 {\n Col1 'Label'\n }\n}\n";
    int fd = open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    close(fd);
    terminal = std::make_unique<Terminal>();
    point_link();
    pid_ = fork();
    if (pid_ == 0) {
      int out = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      execl(program, program, "-F", "-q", "-f", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Run() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    terminal.reset();
    for (const char* name : {"/by-id-link", "/err", "/unplug.conf"}) unlink((dir_ + name).c_str());
    rmdir(dir_.c_str());
  }
  bool labelled() { return terminal->received().find("statorium") != std::string::npos; }
  bool logged(const std::string& text) { return read_file(err_).find(text) != std::string::npos; }
  void point_link() {
    unlink(link_.c_str());
    if (symlink(terminal->slave().c_str(), link_.c_str()) != 0) std::perror("symlink");
  }
  void remove_link() { unlink(link_.c_str()); }
  pid_t pid() const { return pid_; }

  std::unique_ptr<Terminal> terminal;

 private:
  std::string dir_, link_, err_;
  pid_t pid_ = -1;
};

// The time from what takes the line away to the outage's line in the log.
double unplug_to_gone(const char* program, bool hang_up) {
  Run run(program);
  if (wait_ms([&] { return run.labelled(); }) < 0) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Clock::time_point at = Clock::now();
  if (hang_up) {
    run.terminal->hang_up();
  } else {
    run.remove_link();
  }
  if (wait_ms([&] { return run.logged("display MatrixOrbital gone"); }) < 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - at).count();
}

// The time from the link's return, 8 s into the outage, to the return line.
double node_back_to_back(const char* program) {
  Run run(program);
  if (wait_ms([&] { return run.labelled(); }) < 0) return -1;
  run.terminal->hang_up();
  run.remove_link();
  if (wait_ms([&] { return run.logged("display MatrixOrbital gone"); }) < 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(8));  // tries after 1, 3 and 7 s; the next at 15 s
  run.terminal = std::make_unique<Terminal>();
  Clock::time_point at = Clock::now();
  run.point_link();
  if (wait_ms([&] { return run.logged("display MatrixOrbital is back"); }) < 0) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - at).count();
}

double wakeups_per_minute(const char* program, int seconds) {
  Run run(program);
  if (wait_ms([&] { return run.labelled(); }) < 0) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long before = wakeups(run.pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return (wakeups(run.pid()) - before) * 60.0 / seconds;
}

void print(const char* what, std::vector<double> ms, const char* reference) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%s: not seen within 10 s (reference: %s)\n", what, reference);
    return;
  }
  std::printf("%s: median %.1f ms, longest %.1f ms over %zu runs (reference: %s)\n", what, ms[ms.size() / 2],
              ms.back(), ms.size(), reference);
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : "build/statorium";
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<double> hang_up, removed;
  for (int i = 0; i < runs; ++i) {
    hang_up.push_back(unplug_to_gone(program, true));
    removed.push_back(unplug_to_gone(program, false));
  }
  print("line hung up to \"gone\", static screen", hang_up, "2000 ms");
  print("device node removed to \"gone\", static screen", removed, "2000 ms");
  print("node back to \"is back\", 8 s into the outage", {node_back_to_back(program)},
        "2000 ms; the retry wait alone: 7000 ms");
  std::printf("wake-ups per minute with the display present: %.1f over 10 s (reference: 1, the label's timer)\n",
              wakeups_per_minute(program, 10));
  bool seen = std::all_of(hang_up.begin(), hang_up.end(), [](double v) { return v >= 0; }) &&
              std::all_of(removed.begin(), removed.end(), [](double v) { return v >= 0; });
  return seen ? 0 : 1;
}
