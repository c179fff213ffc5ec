// One daemon among hostile data sources: commands that never end or ignore
// SIGTERM, a FIFO nobody writes to, /dev/zero, a silent and a trickling
// mail server. The program runs in picture mode with a heartbeat widget
// that changes at each update, so the rate of pictures written shows whether
// the main loop kept going.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "background.h"
#include "picture_beats.h"
#include "tests/unit/fake_line_server.h"

namespace {

constexpr int kUpdateMs = 100;      // heartbeat and hostile widgets
// Follows from kUpdateMs: 1000 ms / 100 ms = 10. Change both together.
constexpr double kNominalRate = 10;  // heartbeat lines a second

// The destructor body runs before the members are destroyed, so the trickle handler sees the flag
// while its server shuts down; otherwise it could go on for 1000 * 20 ms = 20 s. The flag is
// declared first and so outlives both servers.
struct Peers {
  std::atomic<bool> ended{false};
  FakeServer silent{[](FakeConnection& c) { c.stay_silent(); }};
  FakeServer trickle{[this](FakeConnection& c) {
    for (int i = 0; i < 1000 && !ended; ++i) {
      c.send("+");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }};
  ~Peers() { ended = true; }
};

// The hostile expressions by name; numbers that make the commands' process
// names unique to this run.
std::map<std::string, std::string> hostile_sources(const std::string& dir, const std::string& mark) {
  // With the mark 43217 the first command is "sleep 143217", far longer than the test, and
  // leftovers() can find it by that number. In the second, the sleeps inherit the ignored SIGTERM
  // from their shell. The arguments of POP3check are the server numbers that configuration()
  // writes.
  return {
      {"endless", "exec('sleep 1" + mark + "', 100)"},
      {"ignores-term", "exec('trap \"\" TERM; sleep 2" + mark + "; sleep 2" + mark + "', 100)"},
      {"fifo", "file::readline('" + dir + "/fifo', 1)"},
      {"zero", "file::readline('/dev/zero', 2)"},
      {"silent-peer", "POP3check(1)"},
      {"trickling-peer", "POP3check(2)"},
  };
}

std::string configuration(const std::string& dir, const std::map<std::string, std::string>& sources,
                          const Peers& peers) {
  std::string widgets, places;
  // The map iterates in name order, so for the whole mix "endless" becomes W2 in Col2 and "zero"
  // W7 in Col7. A single source is always W2.
  int col = 2;
  for (const auto& [name, expression] : sources) {
    std::string id = "W" + std::to_string(col);
    widgets += "Widget " + id + " {\n  class 'Text'\n  expression " + expression + "\n  width 1\n  update " +
               std::to_string(kUpdateMs) + "\n}\n";
    places += "    Col" + std::to_string(col++) + " '" + id + "'\n";
  }
  std::string pop3 = "Plugin POP3 {\n";
  int n = 1;
  // The order matters: the silent peer becomes server1 and the trickling one server2, as the
  // POP3check expressions expect.
  for (int port : {peers.silent.port(), peers.trickle.port()}) {
    std::string k = std::to_string(n++);
    pop3 += "  server" + k + " '127.0.0.1'\n  port" + k + " " + std::to_string(port) + "\n  user" + k +
            " 'u'\n  password" + k + " 'p'\n";
  }
  pop3 += "}\n";
  return "Display 'N'\nLayout 'L'\nDisplay N {\n  Driver 'NULL'\n  Size '20x2'\n}\n" + pop3 +
         beat_widget(kUpdateMs) + widgets + "Layout L {\n  Row1 {\n" + places + "  }\n  Row2.Col1 'Beat'\n}\n";
}

// Heartbeats a second over window_ms.
double heartbeat_rate(const Background&, const std::string& dir, int window_ms) {
  PictureBeats beats(dir, "beat.png");
  return beats.rate(window_ms);
}

// Processes whose arguments contain text, and descriptors of any process
// that lead into dir.
std::vector<std::string> leftovers(const std::string& dir, const std::string& mark) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    // Entries of /proc that are not processes give 0 here and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0 || pid == getpid() || !process_alive(pid)) continue;
    std::string cmdline = read_file(e.path().string() + "/cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(dir) != std::string::npos || cmdline.find(mark) != std::string::npos) {
      found.push_back("process " + std::to_string(pid) + ": " + cmdline);
    }
    std::error_code error;
    // With the error code, a process that has just ended or whose descriptors may not be read
    // gives an empty range instead of an exception.
    for (const auto& fd : std::filesystem::directory_iterator(e.path() / "fd", error)) {
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      // Pipes and sockets read as names like "pipe:[123]", so only paths that begin with dir
      // match.
      if (target.rfind(dir, 0) == 0) found.push_back("descriptor of " + std::to_string(pid) + ": " + target);
    }
  }
  return found;
}

class Chaos : public ::testing::Test {
 protected:
  void SetUp() override {
    // The ports go into the configuration, so both servers must be listening before start() writes
    // it.
    ASSERT_TRUE(peers.silent.listening() && peers.trickle.listening());
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  }
  // Starts the program on sources in the foreground; waits for its loop.
  std::unique_ptr<Background> start(const std::map<std::string, std::string>& sources) {
    std::string conf = dir.write("c.conf", configuration(dir.path(), sources, peers));
    auto run = std::make_unique<Background>(
        std::vector<std::string>{"-F", "-v", "-v", "-o", dir.path() + "/beat.png", "-f", conf}, dir.path());
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(wait_until([&] { return catches_signal(run->pid(), SIGTERM); }));
    return run;
  }
  TempDir dir;
  Peers peers;
  std::string mark = std::to_string(getpid()) + "7";
};

// Runs the program under each hostile source alone, then under all together, through bursts of
// reloads and a final stop. Afterwards no process, descriptor or IPC object of the run may remain.
TEST_F(Chaos, HeartbeatKeepsItsRateAndNothingOutlivesTheDaemon) {
  auto sources = hostile_sources(dir.path(), mark);
  for (const auto& [name, expression] : sources) {
    auto run = start({{name, expression}});
    double rate = heartbeat_rate(*run, dir.path(), 1500);
    std::printf("heartbeat under %s: %.1f/s (nominal %.0f/s)\n", name.c_str(), rate, kNominalRate);
    // The floor is 0.7 * 10 = 7 heartbeats a second, which leaves room for a loaded machine but
    // not for a loop that blocks on its source.
    EXPECT_GE(rate, 0.7 * kNominalRate) << name;
    run->signal(SIGTERM);
    // Expects an orderly exit: death by the signal itself would give 128 + 15 = 143.
    EXPECT_EQ(run->wait(), 0) << name;
  }

  auto run = start(sources);
  double rate = heartbeat_rate(*run, dir.path(), 2000);
  std::printf("heartbeat under the whole mix: %.1f/s\n", rate);
  EXPECT_GE(rate, 0.7 * kNominalRate);

  // Signals in quick succession: three restarts asked within a few ms.
  int restarts = 0;
  // Five rounds send 15 SIGHUPs, but signals close together can merge, and one that comes during a
  // check starts the check again, so fewer restarts are expected.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 3; ++i) {
      run->signal(SIGHUP);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The old image's handler would satisfy the wait below at once, so the reload first gets time
    // to reach its restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // execv keeps the process id but resets caught signals, so the handler shows again only when
    // the new image is in its main loop.
    ASSERT_TRUE(wait_until([&] { return catches_signal(run->pid(), SIGTERM); })) << "round " << round;
    restarts += 3;
  }
  rate = heartbeat_rate(*run, dir.path(), 2000);
  std::size_t restarted = 0;
  // The file holds the output of all images: a restart closes descriptors from 3 up and leaves
  // stdout open.
  std::string out = run->out();
  for (std::size_t at = out.find("statorium: restarting..."); at != std::string::npos;
       at = out.find("statorium: restarting...", at + 1))
    ++restarted;
  std::printf("SIGHUPs sent: %d, restarts survived: %zu, heartbeat afterwards: %.1f/s\n", restarts, restarted,
              rate);
  // One restart for each of the five rounds is the minimum.
  EXPECT_GE(restarted, 5u);
  EXPECT_GE(rate, 0.7 * kNominalRate);

  pid_t pid = run->pid();
  auto stop = std::chrono::steady_clock::now();
  run->signal(SIGTERM);
  // Polls every 1 ms, since the default of 20 ms would blur the time measured here. That time is
  // only printed, not checked against the target.
  EXPECT_EQ(run->wait(5000, 1), 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stop).count();
  std::printf("SIGTERM to exit under the whole mix: %.1f ms (target under 100 ms)\n", ms);

  // Children of the daemon may take a moment to disappear after it, so the scan repeats for up to
  // 2 s; the next one collects what to name in a failure.
  bool clean = wait_until([&] { return leftovers(dir.path(), mark).empty(); }, 2000);
  std::vector<std::string> left = leftovers(dir.path(), mark);
  // System V objects outlive their creator until removed, so they are looked up by the process id
  // after the exit.
  int ipc = ipc_objects_of({pid});
  std::printf("left after exit: %zu processes or descriptors, %d IPC objects\n", left.size(), ipc);
  EXPECT_TRUE(clean) << (left.empty() ? "" : left.front());
  EXPECT_EQ(ipc, 0);
}

}  // namespace
