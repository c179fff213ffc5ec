// Whole-process figure of the USBMonitorScreen driver: CPU per hour of the
// example dashboard (examples/USBMonitorScreen.conf, widgets at 1 s) on a
// screen behind a pseudo-terminal whose master side is read as fast as it
// comes, against the same layout on the NULL driver (a 26x30 character
// display: the layout's cells). Start-up is left out of both.
//
// Usage: statorium_bench_usb_screen_cpu [program] [seconds]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The screen's side of the line: everything is read and counted.
class Panel {
 public:
  Panel() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    struct termios raw{};
    tcgetattr(master_, &raw);
    cfmakeraw(&raw);
    tcsetattr(master_, TCSANOW, &raw);
    slave_ = ptsname(master_);
    thread_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_ += n;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  ~Panel() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
  }
  const std::string& slave() const { return slave_; }
  long long bytes() const { return bytes_; }

 private:
  int master_ = -1;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::atomic<long long> bytes_{0};
  std::thread thread_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

long long cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  in >> ns;
  return ns;
}

bool write_private(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) close(fd);
  return ok;
}

// CPU seconds per hour of the program on conf, measured over seconds after
// a start-up of 5 s; -1 when it did not run.
double run(const char* program, const std::string& conf, int seconds) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(program, program, "-F", "-q", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  long long start = cpu_ns(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long long used = cpu_ns(pid) - start;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  return start > 0 ? used / 1e9 * 3600.0 / seconds : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 1 ? argv[1] : "build/statorium";
  int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  char dir_pattern[] = "/tmp/statorium-bench-screen-XXXXXX";
  if (mkdtemp(dir_pattern) == nullptr) return 1;
  std::string dir = dir_pattern;
  std::string example = read_file(std::string(STATORIUM_SOURCE_DIR) + "/examples/USBMonitorScreen.conf");
  std::size_t at = example.find("Driver 'USBMonitorScreen'");
  if (at == std::string::npos) return 1;

  Panel panel;
  std::string screen = example, null = example;
  screen.insert(at + 25, "\n    Port '" + panel.slave() + "'\n    Model 'RevA-3.5'");
  null.replace(at, 25, "Driver 'NULL'\n    Size '26x30'");
  std::string screen_conf = dir + "/screen.conf", null_conf = dir + "/null.conf";
  if (!write_private(screen_conf, screen) || !write_private(null_conf, null)) return 1;

  double on_screen = run(program, screen_conf, seconds);
  long long bytes = panel.bytes();
  double on_null = run(program, null_conf, seconds);
  unlink(screen_conf.c_str());
  unlink(null_conf.c_str());
  rmdir(dir.c_str());

  std::printf("example dashboard on the screen: %.2f s CPU per hour (over %d s; %lld bytes to the panel)\n", on_screen,
              seconds, bytes);
  std::printf("same layout on the NULL driver:  %.2f s CPU per hour (reference)\n", on_null);
  if (on_null > 0) std::printf("ratio: %.1f x the NULL driver\n", on_screen / on_null);
  return on_screen < 0 || on_null < 0 ? 1 : 0;
}
