// The LCDproc server of the running daemon (NULL display, the example
// layout), whole process, over loopback:
//   - replies per second to widget_set, one client sending its lines in
//     windows of 64 and reading every reply, beside the rate the system
//     monitor client sends with its default screens (461 widget_set in 6 s);
//   - resident memory with 50 clients each holding a screen of 6 widgets,
//     beside the same daemon before they came;
//   - CPU per hour with one client replaying that monitor's stream (77
//     widget_set a second) beside the same daemon without clients.
// The same client against the protocol's usual server cannot be measured
// here (that server is not installed on this machine), so no figure of it
// is printed.
// Usage: statorium_bench_lcdproc [program] [seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kClientRate = 461.0 / 6.0;  // widget_set a second of the monitor's default screens

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until lines newlines have come.
void read_lines(int fd, int lines) {
  char buffer[65536];
  while (lines > 0) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) lines -= buffer[i] == '\n';
  }
}

std::string session(const char* screen) {
  std::string s = std::string("hello\nclient_set -name {bench}\nscreen_add ") + screen + "\n";
  for (const char* w : {"a string", "b string", "c hbar", "d string", "e title", "f vbar"})
    s += std::string("widget_add ") + screen + " " + w + "\n";
  return s;
}
constexpr int kSessionReplies = 9;

long rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::atol(f.c_str());
    if (i == 15) stime = std::atol(f.c_str());
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t start_daemon(const std::string& program, const std::string& conf) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), "-F", "-q", "-f", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "build/statorium";
  int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  int port = free_port();
  char dir[] = "/tmp/statorium-bench-lcdproc-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string conf = std::string(dir) + "/b.conf";
  {
    std::ofstream out(conf);
    out << "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x4'\n}\n"
           "Server LCDproc {\n  Enabled 1\n  Port "
        << port << "\n  Clients 64\n}\n"
                   "Widget Clock {\n  class 'Text'\n  expression strftime('%H:%M:%S', time())\n  width 8\n  update 1000\n}\n"
                   "Layout L {\n  Row1.Col1 'Clock'\n}\n";
  }
  chmod(conf.c_str(), 0600);
  pid_t daemon = start_daemon(program, conf);
  int probe = -1;
  for (int i = 0; i < 100 && (probe = connect_to(port)) < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (probe < 0) {
    std::fprintf(stderr, "the daemon did not listen on port %d\n", port);
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    return 1;
  }
  close(probe);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // Idle: CPU and memory of the daemon without clients.
  long idle_rss = rss_kb(daemon);
  double cpu0 = cpu_seconds(daemon);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double idle_cpu_hour = (cpu_seconds(daemon) - cpu0) * 3600.0 / seconds;

  // Replies per second.
  int fd = connect_to(port);
  send_all(fd, session("r"));
  read_lines(fd, kSessionReplies);
  constexpr int kLines = 200000, kWindow = 64;
  std::string window;
  for (int i = 0; i < kWindow; ++i) window += "widget_set r a 1 2 {Usr  12.3% Nice  0.1%}\n";
  auto start = std::chrono::steady_clock::now();
  for (int sent = 0; sent < kLines; sent += kWindow) {
    send_all(fd, window);
    read_lines(fd, kWindow);
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(fd);
  double rate = kLines / elapsed;

  // Memory with 50 clients each with a screen.
  std::vector<int> clients;
  for (int i = 0; i < 50; ++i) {
    int c = connect_to(port);
    std::string name = "s" + std::to_string(i);
    send_all(c, session(name.c_str()) + "widget_set " + name + " a 1 2 {Some text of a client}\n");
    read_lines(c, kSessionReplies + 1);
    clients.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long busy_rss = rss_kb(daemon);
  for (int c : clients) close(c);

  // CPU with one client replaying the monitor's stream.
  fd = connect_to(port);
  send_all(fd, session("m"));
  read_lines(fd, kSessionReplies);
  cpu0 = cpu_seconds(daemon);
  auto begin = std::chrono::steady_clock::now();
  int sent = 0;
  while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(seconds)) {
    double due = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() * kClientRate;
    for (; sent < due; ++sent) send_all(fd, "widget_set m a 1 2 {Load " + std::to_string(sent % 100) + "}\n");
    char drain[65536];
    while (recv(fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double client_cpu_hour = (cpu_seconds(daemon) - cpu0) * 3600.0 / seconds;
  close(fd);

  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  unlink(conf.c_str());
  rmdir(dir);

  std::printf("widget_set replies per second (one client, windows of 64): %.0f   reference: the monitor client sends %.0f/s (%.0fx)\n",
              rate, kClientRate, rate / kClientRate);
  std::printf("resident memory with 50 clients each with a screen: %ld kB   reference: %ld kB without clients (%.1f kB a client)\n",
              busy_rss, idle_rss, (busy_rss - idle_rss) / 50.0);
  std::printf("CPU per hour, one client at %.0f widget_set/s: %.2f s   reference: %.2f s without clients\n", kClientRate,
              client_cpu_hour, idle_cpu_hour);
  std::printf("the same client against the protocol's usual server: not measurable here (not installed)\n");
  return 0;
}
