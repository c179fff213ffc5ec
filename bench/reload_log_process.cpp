// Whole-process figures of the reload and the log, on the built program:
//
// 1. The heartbeat during a reload check of a slow file: the program runs in
//    picture mode with a widget that changes at every update (50 a second)
//    beside 600 000 lines of widgets the layout does not place, which the
//    check reads; the rate of pictures from the SIGHUP to the restart,
//    beside the rate before. Reference: at least 80 % of it.
// 2. Log lines a minute under 20 distinct failing widgets (each reads a
//    file that is not there, ten times a second), per minute of the run,
//    beside what they would write unfolded. Reference: at most two lines a
//    minute for each distinct line (the line, or its summary).
//
// Usage: statorium_bench_reload_log [program] [seconds of the log run]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/large_config.h"
#include "tests/e2e/picture_beats.h"
#include "tests/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return text;
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The program in the foreground with its output in dir/out and dir/err.
pid_t start(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool wait_for(const std::string& file, const std::string& text, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

int heartbeat_during_check(const std::string& program) {
  TempDir dir;
  std::string head = "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n" + beat_widget(20) +
                     "Layout L {\n  Row1.Col1 'Beat'\n}\n";
  std::string conf = dir.write("slow.conf", large_configuration(head, 600000));
  PictureBeats beats(dir.path(), "beat.png");
  pid_t pid = start(program, {"-F", "-v", "-v", "-o", dir.path() + "/beat.png", "-f", conf}, dir.path());
  if (!beats.active() || !wait_for(dir.path() + "/out", "starting main loop", 20000)) {
    std::fprintf(stderr, "the program did not start\n");
    stop(pid);
    return 1;
  }
  double before = beats.rate(2000);
  beats.count();
  auto sent = Clock::now();
  kill(pid, SIGHUP);
  bool restarted = wait_for(dir.path() + "/out", "restarting...", 20000);
  double window_s = std::chrono::duration<double>(Clock::now() - sent).count();
  double during = beats.count() / window_s;
  stop(pid);
  if (!restarted) {
    std::fprintf(stderr, "the reload did not restart: %s\n", read_file(dir.path() + "/err").c_str());
    return 1;
  }
  std::printf("heartbeat during the reload check of 600000 lines (%.0f ms): %.1f/s, before it: %.1f/s, "
              "%.0f %% (reference: at least 80 %%)\n",
              window_s * 1000, during, before, before > 0 ? during * 100 / before : 0.0);
  return 0;
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

int log_lines_a_minute(const std::string& program, int seconds) {
  TempDir dir;
  std::string widgets, places;
  for (int w = 0; w < 20; ++w) {
    std::string n = std::to_string(w);
    widgets += "Widget W" + n + " {\n  class 'Text'\n  expression file::readline('" + dir.path() + "/none" + n +
               "', 1)\n  width 1\n  update 100\n}\n";
    places += "  Row1.Col" + std::to_string(w + 1) + " 'W" + n + "'\n";
  }
  std::string conf = dir.write("fail.conf", "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n" +
                                                widgets + "Layout L {\n" + places + "}\n");
  pid_t pid = start(program, {"-F", "-f", conf}, dir.path());
  std::size_t seen = 0;
  for (int minute = 1; minute * 60 <= seconds; ++minute) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::size_t lines = count_lines(read_file(dir.path() + "/err"));
    std::printf("log lines in minute %d under 20 failing widgets: %zu (unfolded: 12000; reference: at most 40, one a minute for each of its 40 distinct lines)\n",
                minute, lines - seen);
    seen = lines;
  }
  stop(pid);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : STATORIUM_BINARY;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 125;
  int status = heartbeat_during_check(program);
  return status != 0 ? status : log_lines_a_minute(program, seconds);
}
