// Whole-process figures of a display that goes away and comes back: the
// program drives a SimpleLCD terminal on a pseudo-terminal behind a link
// (as /dev/serial/by-id names an adapter).
//
// 1. CPU per hour with the display present, then with it gone (measured
//    once the retries have reached their longest wait); target: gone not
//    higher than present.
// 2. The time from the display's return (a new pseudo-terminal behind the
//    link) to the whole screen redrawn, beside the target: the rest of the
//    current retry wait plus one redraw.
// 3. The time SIGTERM takes to end the program while the display is gone.
//
// Usage: statorium_bench_display_gone [program] [seconds per CPU window]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "bench/pty_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the process so far, in nanoseconds (the first field of
// schedstat: finer than the clock ticks of stat).
long long cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void point_link(const std::string& link, const std::string& target) {
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) std::perror("symlink");
}

double per_hour(long long ns, int seconds) { return ns / 1e9 * 3600.0 / seconds; }

// The wait before each retry: 1 s, doubling, at most 30 s.
int retry_wait_ms(int attempt) { return attempt < 5 ? 1000 << attempt : 30000; }

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : "build/statorium";
  int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  char dir_pattern[] = "/tmp/statorium-bench-gone-XXXXXX";
  if (mkdtemp(dir_pattern) == nullptr) return 1;
  std::string dir = dir_pattern, link = dir + "/by-id-link", conf = dir + "/gone.conf", err = dir + "/err";
  // A 20x4 layout of four widgets that change every second, a clock as a
  // server's screen has.
  std::string text =
      "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'SimpleLCD'\n Model 'vt100'\n Size '20x4'\n Port '" + link +
      "'\n}\nVariables {\n n 0\n}\n"
      "Widget Name {\n class 'Text'\n expression 'statorium'\n width 9\n update 1000\n}\n"
      "Widget Count {\n class 'Text'\n expression n = n + 1\n width 8\n update 1000\n}\n"
      "Widget Load {\n class 'Text'\n expression loadavg(1)\n precision 2\n width 6\n update 1000\n}\n"
      "Widget Up {\n class 'Text'\n expression uptime('%H:%M:%S')\n width 10\n update 1000\n}\n"
      "Layout L {\n Row1 {\n Col1 'Name'\n }\n Row2 {\n Col1 'Count'\n }\n Row3 {\n Col1 'Load'\n }\n"
      " Row4 {\n Col1 'Up'\n }\n}\n";
  int fd = open(conf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
  close(fd);

  auto terminal = std::make_unique<Terminal>();
  point_link(link, terminal->slave());
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execl(program, program, "-F", "-q", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }

  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up is left out
  long long start = cpu_ns(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long long present = cpu_ns(pid) - start;

  terminal->hang_up();
  // The link goes with the device, as a /dev/serial/by-id link does (and a
  // new pseudo-terminal of another program cannot take the old name).
  unlink(link.c_str());
  // The program notices at its next write; the retries count from there.
  while (read_file(err).find("display SimpleLCD gone") == std::string::npos)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Clock::time_point gone_at = Clock::now();
  // 1 + 2 + 4 + 8 + 16 s: from then on the retries are 30 s apart.
  std::this_thread::sleep_for(std::chrono::seconds(32));
  start = cpu_ns(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long long gone = cpu_ns(pid) - start;

  // The display returns: the next retry finds it and redraws all of it.
  terminal = std::make_unique<Terminal>();
  Clock::time_point back_at = Clock::now();
  point_link(link, terminal->slave());
  bool redrawn = false;
  while (Clock::now() - back_at < std::chrono::seconds(40)) {
    std::string seen = terminal->received();
    if (seen.find("statorium") != std::string::npos && seen.find("\x1b[4;01H") != std::string::npos) {
      redrawn = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double return_ms = std::chrono::duration<double, std::milli>(Clock::now() - back_at).count();
  // Where the retries stand: the first one after the return is due at the
  // end of the wait that runs at that moment.
  double since_gone_ms = std::chrono::duration<double, std::milli>(back_at - gone_at).count();
  double due_ms = 0;
  for (int attempt = 0; due_ms < since_gone_ms; ++attempt) due_ms += retry_wait_ms(attempt);
  double rest_ms = due_ms - since_gone_ms;

  // Gone once more, then stopped: SIGTERM is answered at once.
  terminal->hang_up();
  unlink(link.c_str());
  Clock::time_point hung_up = Clock::now();
  auto gone_again = [&] {
    std::string log = read_file(err);
    std::size_t back = log.find("display SimpleLCD is back");
    return back != std::string::npos && log.find("display SimpleLCD gone", back) != std::string::npos;
  };
  while (!gone_again() && Clock::now() - hung_up < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Clock::time_point signalled = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  double sigterm_ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
  terminal.reset();
  std::string log = read_file(err);
  unlink(link.c_str());
  unlink(conf.c_str());
  unlink(err.c_str());
  rmdir(dir.c_str());

  std::printf("display present: %.3f s CPU per hour (over %d s)\n", per_hour(present, seconds), seconds);
  std::printf("display gone:    %.3f s CPU per hour (over %d s; target: not higher than present)\n",
              per_hour(gone, seconds), seconds);
  if (redrawn) {
    std::printf("return to full redraw: %.0f ms (target: one redraw, as the link's return starts the next try; the "
                "rest of the retry wait, %.0f ms here, at the latest)\n",
                return_ms, rest_ms);
  } else {
    std::printf("return to full redraw: not seen within 40 s\n");
  }
  std::printf("SIGTERM while gone answered in %.1f ms (target: 500 ms)\n", sigterm_ms);
  if (log.find("display SimpleLCD gone") == std::string::npos || log.find("display SimpleLCD is back") == std::string::npos)
    std::printf("the program's log lacks the outage lines:\n%s", log.c_str());
  return redrawn ? 0 : 1;
}
