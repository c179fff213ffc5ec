// The LCDproc server on loopback, driven by the main loop's own wait: lines
// in pieces, overlong lines, clients that never read, many connections, a
// client that goes mid-command, screens on the display and keys.
#include "program/lcdproc_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/loop_input.h"
#include "core/stream_io.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/drv_screen.h"
#include "log_capture.h"
#include "program/lcdproc_session.h"
#include "widgets/widget_keypad.h"

namespace {

// record_show is a plain function without a context argument, so its record lives at file level
// and SetUp empties it for each test.
std::vector<std::string> shown;  // what the server showed: cells, or "" for the layout

// The length comes from rows and cols, not from a terminator: 4 by 20 gives 80 characters, with
// row 2 at offset 20.
void record_show(const char* cells, int rows, int cols) {
  shown.push_back(cells != nullptr ? std::string(cells, static_cast<std::size_t>(rows) * cols) : "");
}

void tick(void*) {}

// Sends of the server that are to fail with EPIPE, from the next one on.
int failing_sends = 0;

// Takes the send slot of StreamIo, so it sees the server's sends but not those the test makes
// itself. Each failure uses up one count, after which sends are real again. MSG_NOSIGNAL keeps a
// closed peer from killing the test process with SIGPIPE.
ssize_t send_or_fail(int fd, const void* data, std::size_t size) {
  if (failing_sends > 0) {
    --failing_sends;
    errno = EPIPE;
    return -1;
  }
  return send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Sets the soft limit of descriptors for a test and restores it after.
class FileLimit {
 public:
  FileLimit() { getrlimit(RLIMIT_NOFILE, &saved_); }
  // Runs on a skip or a failed assertion too, so the lowered limit does not reach later tests.
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  rlim_t hard() const { return saved_.rlim_max; }
  void set(rlim_t soft) {
    // Starting from the saved values leaves the hard limit as it was, since an unprivileged
    // process could not raise it again. The soft limit may not exceed it, hence the minimum.
    struct rlimit limit = saved_;
    limit.rlim_cur = std::min(soft, saved_.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }

 private:
  struct rlimit saved_;
};

// Server and clients share one thread, so the server does nothing unless pass() runs. The helpers
// therefore mix non-blocking socket calls with passes and give up after a time limit instead of
// hanging.
class LcdServer : public ::testing::Test {
 protected:
  void SetUp() override {
    stop_request = 0;
    // kConnect repeats these four numbers, so both must change together.
    DROWS = 4;
    DCOLS = 20;
    XRES = 5;
    YRES = 8;
    shown.clear();
    drv_screen_offer(record_show, -1);
    timer_add(tick, nullptr, 20, 0);  // the loop always has something to wait for
  }
  // The regular stream functions come back first, so the cleanup does not run through a test's
  // replacement. A test that closes a client itself must also take it out of fds_, or this would
  // close the number again, perhaps when it belongs to something else.
  void TearDown() override {
    stream_io_replace(nullptr);
    failing_sends = 0;
    for (int fd : fds_) close(fd);
    lcdproc_server_stop();
    loop_input_end();
    timer_exit();
    config_exit();
    drv_screen_offer(nullptr, -1);
  }

  // The system picks the port, so clients have to ask lcdproc_server_port() for it, and only after
  // this call.
  void start(int clients = 8) {
    config_add("Server:LCDproc", "Enabled", "1", 0);
    config_add("Server:LCDproc", "Port", "0", 0);  // any free port
    config_add("Server:LCDproc", "Clients", std::to_string(clients), 0);
    config_add("Server:LCDproc", "Duration", "1", 0);
    ASSERT_EQ(lcdproc_server_start("NULL"), 0);
    ASSERT_GT(lcdproc_server_port(), 0);
  }

  // One pass of the main loop: due timers, then the wait.
  static void pass() {
    struct timespec delay;
    timer_process(&delay);
    // Drops the seconds and caps the rest, so a pass waits at most 5 ms: with 20 ms to the next
    // timer it still returns after 5.
    delay = {0, std::min<long>(delay.tv_nsec, 5'000'000)};
    loop_wait(&delay);
  }

  // A client socket (non-blocking), connected or connecting.
  int connect_client() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(lcdproc_server_port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is ignored because a non-blocking connect normally reports that it is in
    // progress; a real failure shows in the later send or recv.
    connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    fds_.push_back(fd);
    return fd;
  }

  static void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A full socket buffer needs a pass so that the server can read. On other errors the rest is
    // given up quietly, as when the server drops the client halfway through an overlong line.
    while (done < text.size() && std::chrono::steady_clock::now() < end) {
      ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN) return;
      else pass();
    }
  }

  // Runs the loop and collects what fd receives until it ends with until,
  // the peer closed (eof set) or two seconds passed.
  static std::string receive(int fd, const std::string& until, bool* eof = nullptr) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      pass();
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      // Zero means the peer closed in order; an error such as a reset counts as closed as well.
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        if (eof != nullptr) *eof = true;
        break;
      }
      // Only the end of the text is compared, so until should be the last thing expected. When it
      // is empty, reading goes on to the close or the time limit.
      if (!until.empty() && got.size() >= until.size() && got.compare(got.size() - until.size(), until.size(), until) == 0)
        break;
    }
    return got;
  }

  std::string exchange(int fd, const std::string& lines, const std::string& until) {
    write_all(fd, lines);
    return receive(fd, until);
  }

  static constexpr const char* kConnect = "connect LCDproc 0.10.1 protocol 0.3 lcd wid 20 hgt 4 cellwid 5 cellhgt 8\n";
  LogCapture log_;
  std::vector<int> fds_;
};

TEST_F(LcdServer, OffUnlessEnabled) {
  EXPECT_EQ(lcdproc_server_start("NULL"), 0);
  EXPECT_EQ(lcdproc_server_port(), 0);
  // A host name is refused since no lookup is done for it, and the check reports it although the
  // server is not enabled.
  config_add("Server:LCDproc", "Bind", "'localhost'", 0);
  EXPECT_EQ(lcdproc_server_check(), 1);
  EXPECT_TRUE(log_.contains("lcdproc_server: Bind 'localhost' in Server:LCDproc is not a numeric IPv4 address"));
}

// The blocking socket gets a free port from the system and getsockname reads back which one.
// start() is not used because it asserts success.
TEST_F(LcdServer, PortInUseIsReported) {
  int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  fds_.push_back(taken);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(taken, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof address;
  getsockname(taken, reinterpret_cast<struct sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  config_add("Server:LCDproc", "Enabled", "1", 0);
  config_add("Server:LCDproc", "Port", std::to_string(port), 0);
  EXPECT_EQ(lcdproc_server_start("NULL"), -1);
  EXPECT_TRUE(log_.contains("lcdproc_server: cannot listen on 127.0.0.1 port " + std::to_string(port) +
                            ": Address already in use"))
      << log_.joined();
  EXPECT_EQ(lcdproc_server_port(), 0);
}

TEST_F(LcdServer, FailedSendDropsOnlyThatClient) {
  start();
  int a = connect_client(), b = connect_client();
  EXPECT_EQ(exchange(a, "hello\n", "\n"), kConnect);
  EXPECT_EQ(exchange(b, "hello\n", "\n"), kConnect);
  // Static, so the pointer handed over stays valid until TearDown puts the regular functions back.
  static const StreamIo kFailing = {nullptr, nullptr, nullptr, send_or_fail, nullptr};
  stream_io_replace(&kFailing);
  // Set after both handshakes, so the one failure hits the reply to the noop of a, and b is served
  // normally again.
  failing_sends = 1;
  bool eof = false;
  write_all(a, "noop\n");
  EXPECT_EQ(receive(a, "", &eof), "");
  EXPECT_TRUE(eof);
  EXPECT_EQ(exchange(b, "noop\n", "\n"), "noop complete\n");
  EXPECT_EQ(lcdproc_server_clients(), 1);
}

TEST_F(LcdServer, HandshakeAndALineInPieces) {
  start();
  int fd = connect_client();
  write_all(fd, "hel");
  EXPECT_EQ(receive(fd, "\n").size(), 0u);  // nothing until the newline
  EXPECT_EQ(exchange(fd, "lo\n", "\n"), kConnect);
  EXPECT_EQ(exchange(fd, "client_set -name multi\nscreen_add a\nscreen_add b\nnoop\r\n", "noop complete\n"),
            "success\nsuccess\nsuccess\nnoop complete\n");
  bool eof = false;
  write_all(fd, "bye\n");
  receive(fd, "", &eof);
  EXPECT_TRUE(eof);
}

TEST_F(LcdServer, OverlongLineEndsOnlyThatClient) {
  start();
  int big = connect_client(), other = connect_client();
  EXPECT_EQ(exchange(other, "hello\n", "\n"), kConnect);
  EXPECT_EQ(exchange(big, "hello\n", "\n"), kConnect);
  bool eof = false;
  // The server may close before all of this is sent; write_all then just returns.
  write_all(big, "noop " + std::string(100 * 1024, 'x') + "\n");
  EXPECT_EQ(receive(big, "", &eof), "huh? Line too long\n");
  EXPECT_TRUE(eof);
  // The longest line that is allowed still passes.
  std::string longest = "widget_set a b 1 1 " + std::string(kLcdMaxLine - 19, 'y');
  // The text before the y's is 19 characters, so the line is exactly kLcdMaxLine without its
  // newline. An unknown screen id as the answer proves it was parsed.
  EXPECT_EQ(exchange(other, longest + "\nnoop\n", "noop complete\n"), "huh? Unknown screen id\nnoop complete\n");
  EXPECT_EQ(lcdproc_server_clients(), 1);
}

TEST_F(LcdServer, ClientThatNeverReadsIsDroppedAndOthersGoOn) {
  start();
  int flood = connect_client();
  // A small receive buffer makes unread replies pile up in the server sooner. Each 5-byte noop
  // causes a 14-byte reply, so the backlog outgrows the input.
  int small = 4096;
  setsockopt(flood, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  int other = connect_client();
  write_all(flood, "hello\n");
  std::string noops;
  for (int i = 0; i < 4096; ++i) noops += "noop\n";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool dropped = false;
  while (!dropped && std::chrono::steady_clock::now() < end) {
    ssize_t n = send(flood, noops.data(), noops.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) dropped = true;
    pass();
  }
  EXPECT_TRUE(dropped);
  EXPECT_EQ(exchange(other, "hello\n", "\n"), kConnect);
  EXPECT_EQ(lcdproc_server_clients(), 1);
}

TEST_F(LcdServer, ThousandConnectionsAreBoundedByTheMaximum) {
  FileLimit limit;
  if (limit.hard() < 1200) GTEST_SKIP() << "needs 1200 descriptors, the hard limit is " << limit.hard();
  limit.set(1200);
  start(16);
  std::vector<int> many;
  for (int i = 0; i < 1000; ++i) {
    many.push_back(connect_client());
    if (i % 32 == 0) pass();
  }
  for (int i = 0; i < 100 && lcdproc_server_clients() < 16; ++i) pass();
  int refused = 0;
  for (int fd : many) {
    char buffer[64];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Accepted clients have said nothing and have nothing to read, which gives -1. Data or an end
    // of stream therefore marks a refused one.
    if (n >= 0) ++refused;
  }
  for (int i = 0; i < 20; ++i) pass();
  EXPECT_EQ(lcdproc_server_clients(), 16);
  EXPECT_GE(refused, 900);  // told "huh? Too many clients" and closed (some may still be in the backlog)
  EXPECT_EQ(exchange(many[0], "hello\n", "\n"), kConnect);
  for (int fd : many) {
    close(fd);
    fds_.erase(std::find(fds_.begin(), fds_.end(), fd));
  }
  for (int i = 0; i < 50 && lcdproc_server_clients() > 0; ++i) pass();
  EXPECT_EQ(lcdproc_server_clients(), 0);
}

TEST_F(LcdServer, OutOfDescriptorsPausesAcceptingInsteadOfSpinning) {
  FileLimit limit;
  limit.set(256);
  start();
  // Connects before the descriptors run out, since it needs one itself; the connection then waits
  // in the backlog.
  int waiting = connect_client();
  // Every descriptor taken: the server cannot accept the waiting client.
  std::vector<int> filler;
  for (int fd; (fd = dup(0)) >= 0;) filler.push_back(fd);
  for (int i = 0; i < 50; ++i) pass();
  int failures = 0;
  // One message over 50 passes shows that accept() is not tried again on each pass.
  for (const std::string& line : log_.all()) failures += line.find("accept() failed: Too many open files") != std::string::npos;
  EXPECT_EQ(failures, 1) << log_.joined();
  for (int fd : filler) close(fd);
  EXPECT_EQ(exchange(waiting, "hello\n", "\n"), kConnect);  // taken once the pause is over
}

TEST_F(LcdServer, ClientThatVanishesMidCommand) {
  start();
  int gone = connect_client(), other = connect_client();
  EXPECT_EQ(exchange(gone, "hello\nscreen_add s\nwidget_add s w string\n", "success\nsuccess\n"),
            std::string(kConnect) + "success\nsuccess\n");
  write_all(gone, "widget_set s w 1 1 {half a comm");
  // Lets the server read the half line before the close, so the client goes with input still
  // pending.
  pass();
  close(gone);
  fds_.erase(std::find(fds_.begin(), fds_.end(), gone));
  EXPECT_EQ(exchange(other, "hello\n", "\n"), kConnect);
  EXPECT_EQ(lcdproc_server_clients(), 1);
}

TEST_F(LcdServer, ScreenShowsOnTheDisplayAndKeysReachTheClient) {
  start();
  int fd = connect_client();
  EXPECT_EQ(exchange(fd,
                     "hello\nscreen_add s1\nscreen_set s1 -priority foreground\nwidget_add s1 w string\n"
                     "widget_set s1 w 2 2 {Hi there}\nclient_add_key Up\n",
                     "listen s1\n"),
            std::string(kConnect) + "success\nsuccess\nsuccess\nsuccess\nsuccess\nlisten s1\n");
  // The listen event can reach the client before the cells are recorded, so the loop gets some
  // more passes.
  for (int i = 0; i < 20; ++i) pass();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().substr(20, 20), " Hi there           ");
  EXPECT_TRUE(drv_screen_key(WIDGET_KEY_UP));
  EXPECT_FALSE(drv_screen_key(WIDGET_KEY_DOWN));  // not asked for: the layout's keypad gets it
  EXPECT_EQ(receive(fd, "key Up\n"), "key Up\n");
  EXPECT_EQ(exchange(fd, "screen_del s1\n", "success\n"), "ignore s1\nsuccess\n");
  // Falling back to the layout takes a later frame, not the screen_del itself, so this waits for
  // it.
  for (int i = 0; i < 40 && shown.back() != ""; ++i) pass();
  EXPECT_EQ(shown.back(), "");  // the layout again
  EXPECT_EQ(exchange(fd, "screen_add s2\nscreen_set s2 -priority alert\n", "listen s2\n"), "success\nsuccess\nlisten s2\n");
  close(fd);
  fds_.clear();
  for (int i = 0; i < 20 && lcdproc_server_clients() > 0; ++i) pass();
  EXPECT_EQ(shown.back(), "");  // the layout again
}

}  // namespace
