// The program with its LCDproc server on, on the Curses display in a tmux
// pane: a client that speaks like the system monitor client (braces,
// checkbox menu items, options without their dash, title, string and bar
// widgets) gets its replies, its screen takes its turn on the display with
// the layout, and the arrow key it asked for reaches it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "tests/temp_dir.h"

namespace {

std::string run_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The program started with the configuration file, or 0 when none runs.
pid_t program_with(const std::string& file) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.rfind(STATORIUM_BINARY + std::string(1, '\0'), 0) == 0 && cmdline.find(file) != std::string::npos)
      return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
  }
  return 0;
}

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

// A client connection with a receive timeout.
class Client {
 public:
  explicit Client(int port) {
    for (int i = 0; i < 100; ++i) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_in a {};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd_, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0) break;
      close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    struct timeval t {0, 200000};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  // Sends the lines and collects what comes until it holds until (or 10 s).
  std::string exchange(const std::string& lines, const std::string& until) {
    if (!lines.empty()) send(fd_, lines.data(), lines.size(), MSG_NOSIGNAL);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got_.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) got_.append(buffer, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    std::string all = got_;
    got_.clear();
    return all;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

const char* const kConfig = R"(
Display 'Term'
Layout 'L'
Display Term {
    Driver 'Curses'
    Size '20x4'
}
Server LCDproc {
    Enabled 1
    Port PORT
    Duration 1
}
Widget Hello {
    class 'Text'
    expression 'layout here'
    width 11
    update 200
}
Layout L {
    Row1.Col1 'Hello'
}
)";

TEST(LcdprocClient, MonitorClientDrawsOnTheDisplayAndGetsItsKey) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  int port = free_port();
  std::string conf = kConfig;
  conf.replace(conf.find("PORT"), 4, std::to_string(port));
  std::string file = dir.write("c.conf", conf);
  std::string socket_name = dir.path() + "/tmux";
  std::string tmux = "tmux -S " + socket_name + " ";
  run_output(tmux + "-f /dev/null new-session -d -s e2e -x 80 -y 24 '" STATORIUM_BINARY " -F -q -f " + file +
             "; exec sleep 600' 2>&1");
  auto screen = [&] { return run_output(tmux + "capture-pane -p -t e2e 2>/dev/null"); };
  auto wait_for = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  {
    Client client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.exchange("hello\n", "\n"),
              "connect LCDproc 0.10.1 protocol 0.3 lcd wid 20 hgt 4 cellwid 1 cellhgt 1\n");
    std::string lines =
        "client_set -name {LCDproc vm}\nbacklight on\n"
        "menu_add_item {} C checkbox {CPU} -value on\nmenu_add_item {} M checkbox {Memory} -value off\n"
        "screen_add C\nscreen_set C -name {CPU Use}\nscreen_set C heartbeat off\n"
        "widget_add C title title\nwidget_add C one string\nwidget_add C usr hbar\n"
        "widget_set C title {CPU LOAD}\nwidget_set C one 1 2 {Usr  12.5% Nice  0.0%}\nwidget_set C usr 1 3 7\n"
        "client_add_key Up\nnoop\n";
    std::string replies = client.exchange(lines, "noop complete\n");
    std::string expected;
    for (int i = 0; i < 14; ++i) expected += "success\n";
    EXPECT_EQ(replies, expected + "noop complete\n");
    // The layout's turn of a second, then the client's screen.
    EXPECT_TRUE(wait_for("layout here")) << screen();
    EXPECT_EQ(client.exchange("", "listen C\n"), "listen C\n");
    EXPECT_TRUE(wait_for("## CPU LOAD ########")) << screen();
    EXPECT_TRUE(wait_for("Usr  12.5% Nice  0.0")) << screen();
    run_output(tmux + "send-keys -t e2e Up");
    EXPECT_NE(client.exchange("", "key Up\n").find("key Up\n"), std::string::npos);
    client.exchange("bye\n", "never");
  }
  // The client gone, the layout has the display again.
  EXPECT_TRUE(wait_for("layout here")) << screen();
  // The terminal hangs up (a hang-up and a SIGHUP): the program ends.
  run_output(tmux + "kill-server");
  unlink(socket_name.c_str());
  pid_t left = 0;
  for (int i = 0; i < 100 && (left = program_with(file)) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(left, 0) << "the program outlived its terminal";
  if (left != 0) kill(left, SIGKILL);
}

}  // namespace
