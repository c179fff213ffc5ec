// A serial display end to end: the program drives a Crystalfontz 635 on a
// pseudo-terminal whose master side this test serves with the simulated
// module, in real time. A signal stops it cleanly; a line that breaks and
// comes back gets the layout again. Either way the lock file is gone at the
// end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "background.h"
#include "drivers/generic/buses/serial.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_crystalfontz.h"

namespace {

std::string config(const std::string& port, const std::string& layout = "Layout 'L'\n") {
  return "Display 'CF'\n" + layout +
         "Display CF {\n Driver 'Crystalfontz'\n Model '635'\n Port '" +
         port +
         "'\n Speed 115200\n}\n"
         "Widget Hello {\n class 'Text'\n expression 'Hello'\n width 5\n update 100\n}\n"
         "Widget Ticker {\n class 'Text'\n expression 'a text longer than its width'\n width 10\n align 'M'\n"
         " speed 100\n update 100\n}\n"
         "Layout L {\n Row1 {\n Col1 'Hello'\n }\n Row2 {\n Col1 'Ticker'\n }\n}\n";
}

// Serves the module until cond holds or timeout_ms has passed.
bool serve_until(SimCrystalfontz& module, const std::function<bool()>& cond, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    module.service();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

class SerialDisplay : public ::testing::Test {
 protected:
  bool lock_exists() const { return access(serial_lock_name(pty_.slave_path().c_str()).c_str(), F_OK) == 0; }
  // The program's own lock: once the line is gone and the program has ended,
  // another test may get the same pseudo-terminal number and lock it.
  bool locked_by(pid_t pid) const {
    FILE* lock = std::fopen(serial_lock_name(pty_.slave_path().c_str()).c_str(), "r");
    if (lock == nullptr) return false;
    int owner = 0;
    bool ours = std::fscanf(lock, "%d", &owner) == 1 && owner == pid;
    std::fclose(lock);
    return ours;
  }
  TempDir dir_;
  PtyPair pty_;
};

TEST_F(SerialDisplay, ShowsTheLayoutAndStopsOnSigterm) {
  SimCrystalfontz module(pty_, 635);
  std::string conf = dir_.write("cf.conf", config(pty_.slave_path()));
  Background run({"-F", "-q", "-f", conf}, dir_.path());
  EXPECT_TRUE(serve_until(
      module, [&] { return module.row(0).substr(0, 5) == "Hello"; }, 5000))
      << run.err();
  EXPECT_TRUE(lock_exists());
  run.signal(SIGTERM);
  int status = -1;
  serve_until(
      module, [&] { return (status = run.wait(0)) >= 0; }, 5000);
  EXPECT_EQ(status, 0) << run.err();
  EXPECT_FALSE(lock_exists());
  EXPECT_EQ(module.bad_crcs, 0);
  EXPECT_EQ(run.err(), "");
}

bool has(const Background& run, const std::string& text, int times = 1) {
  std::string err = run.err();
  int found = 0;
  for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++found;
  return found >= times;
}

// The pseudo-terminal is closed under the running program and a new one
// appears behind the same link: the program waits for it, a SIGHUP while
// the module is away restarts it without it, the module comes back and
// shows the layout again, and SIGTERM while it is away ends the program at
// once and cleanly.
TEST_F(SerialDisplay, ClosedAndReopenedLineComesBack) {
  std::string link = dir_.path() + "/by-id-link";
  ASSERT_EQ(symlink(pty_.slave_path().c_str(), link.c_str()), 0);
  auto module = std::make_unique<SimCrystalfontz>(pty_, 635);
  std::string conf = dir_.write("cf.conf", config(link));
  Background run({"-F", "-q", "-f", conf}, dir_.path());
  ASSERT_TRUE(serve_until(
      *module, [&] { return module->row(0).substr(0, 5) == "Hello"; }, 5000))
      << run.err();

  pty_.hang_up();
  unlink(link.c_str());  // the link goes with the device
  module.reset();
  ASSERT_TRUE(wait_until([&] { return has(run, "display Crystalfontz gone: "); }, 5000)) << run.err();
  run.signal(SIGHUP);  // restarts while the module is away: the new run starts without it
  ASSERT_TRUE(wait_until([&] { return has(run, "display Crystalfontz gone: ", 2); }, 10000)) << run.err();
  EXPECT_TRUE(process_alive(run.pid()));

  PtyPair second;
  SimCrystalfontz back(second, 635);
  ASSERT_EQ(symlink(second.slave_path().c_str(), link.c_str()), 0);
  EXPECT_TRUE(serve_until(
      back, [&] { return back.row(0).substr(0, 5) == "Hello" && has(run, "display Crystalfontz is back"); }, 10000))
      << run.err();

  second.hang_up();
  ASSERT_TRUE(wait_until([&] { return has(run, "display Crystalfontz gone: ", 3); }, 5000)) << run.err();
  run.signal(SIGTERM);
  EXPECT_EQ(run.wait(5000), 0) << run.err();
  EXPECT_EQ(access(serial_lock_name(link.c_str()).c_str(), F_OK), -1) << "the lock file is gone";
}

// A start that fails after the driver started stops the driver: the
// greeting gives way to the farewell and the port's lock goes.
TEST_F(SerialDisplay, FailedStartAfterTheDriverStopsIt) {
  SimCrystalfontz module(pty_, 635);
  std::string conf = dir_.write("cf.conf", config(pty_.slave_path(), ""));
  Background run({"-F", "-f", conf}, dir_.path());
  int status = -1;
  serve_until(
      module, [&] { return (status = run.wait(0)) >= 0; }, 10000);
  EXPECT_EQ(status, 1);
  serve_until(
      module, [] { return false; }, 100);  // what the program sent last
  EXPECT_NE(run.err().find("missing 'Layout' entry in " + conf), std::string::npos) << run.err();
  EXPECT_NE(module.screen().find("goodbye!"), std::string::npos) << module.screen();
  EXPECT_FALSE(lock_exists());
}

// A stop signal while the daemon starts (here: during the driver's
// greeting) ends the start's waits; the process that waits for the daemon
// says why it gives up, also when the daemon could not say it. A restart
// signal is a reload: the daemon runs and checks the file beside its main
// loop, so the waiting process ends with success.
TEST_F(SerialDisplay, SignalDuringTheDaemonStartIsExplained) {
  struct Case {
    int signal;
    const char* said;
    int status;
  };
  const Case cases[] = {
      {SIGTERM, "statorium: signal 15 (Terminated) came before the start was complete: stopping", 1},
      {SIGHUP, "", 0},
      {SIGKILL, "statorium: the daemon ended before its start was complete", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    SimCrystalfontz module(pty_, 635);
    std::string conf = dir_.write("cf.conf", config(pty_.slave_path()));
    std::string pidfile = dir_.path() + "/cf.pid";
    Background run({"-f", conf, "-p", pidfile}, dir_.path());
    ASSERT_TRUE(serve_until(
        module, [&] { return module.screen().find("crystalfontz") != std::string::npos; }, 5000))
        << run.err() << module.screen();
    pid_t daemon = std::atoi(read_file(pidfile).c_str());
    ASSERT_GT(daemon, 0);
    auto sent = std::chrono::steady_clock::now();
    kill(daemon, c.signal);
    int status = -1;
    serve_until(
        module, [&] { return (status = run.wait(0)) >= 0; }, 5000);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
    std::printf("signal %d during the greeting: the waiting process ended after %.0f ms (greeting 3000 ms)\n",
                c.signal, ms);
    EXPECT_EQ(status, c.status) << run.err();
    EXPECT_NE(run.err().find(c.said), std::string::npos) << run.err();
    if (c.signal == SIGHUP) {
      // Its check passed, the daemon restarts: a daemon again, after its own
      // fork, which is ended as a user would.
      pid_t first = daemon;
      ASSERT_TRUE(serve_until(
          module,
          [&] {
            daemon = std::atoi(read_file(pidfile).c_str());
            return daemon > 0 && daemon != first && catches_signal(daemon, SIGTERM) &&
                   module.row(0).substr(0, 5) == "Hello";
          },
          10000));
      kill(daemon, SIGTERM);
    }
    EXPECT_TRUE(serve_until(
        module, [&] { return !process_alive(daemon); }, 5000));
    if (c.signal == SIGKILL) unlink(serial_lock_name(pty_.slave_path().c_str()).c_str());  // stale, as it must be
    EXPECT_FALSE(lock_exists());
  }
}

}  // namespace
