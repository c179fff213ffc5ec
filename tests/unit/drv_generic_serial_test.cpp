// The serial layer against a real pseudo-terminal: lock files in /var/lock,
// raw bytes both ways, the bounded EAGAIN retries, a module gone after
// repeated write failures (the failures come from the fault wrapper), and a
// line whose hang-up or vanished node the main loop's wait tells.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/loop_input.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/buses/serial.h"
#include "tests/sim/fault.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_clock.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"

namespace {

constexpr const char* kSection = "Display:S";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A port on a fresh pty, the simulated clock and a clean fault wrapper; the
// lock file must be gone afterwards, whatever the test did.
class SerialTest : public ::testing::Test {
 protected:
  SerialTest() : log_(2) {
    stop_request = 0;
    config_add(kSection, "Port", "'" + pty_.slave_path() + "'", 0);
    lock_ = serial_lock_name(pty_.slave_path().c_str());
  }
  ~SerialTest() override {
    serial_close();
    unlink(lock_.c_str());
    config_exit();
    stop_request = 0;
  }
  int open_port() { return serial_open(kSection, "Test", 0); }

  PtyPair pty_;
  LogCapture log_;
  sim_clock::Scope clock_;
  fault::Scope faults_;
  std::string lock_;
};

TEST(SerialLockName, DeviceNameWithoutDevAndSlashes) {
  const std::string chosen = serial_lock_dir();  // this test process's own
  serial_set_lock_dir("/var/lock");
  EXPECT_EQ(serial_lock_name("/dev/ttyS0"), "/var/lock/LCK..ttyS0");
  EXPECT_EQ(serial_lock_name("/dev/tts/0"), "/var/lock/LCK..tts_0");
  EXPECT_EQ(serial_lock_name("/tmp/a/b"), "/var/lock/LCK.._tmp_a_b");
  EXPECT_EQ(serial_lock_name("../../etc/x"), "/var/lock/LCK...._.._etc_x");
  serial_set_lock_dir(chosen);
}

TEST_F(SerialTest, LocksOpensCarriesRawBytesAndUnlocks) {
  ASSERT_GE(open_port(), 0);
  char expected[16];
  std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
  EXPECT_EQ(read_file(lock_), expected);
  struct stat info{};
  ASSERT_EQ(stat(lock_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_TRUE(log_.contains("Test: using port '" + pty_.slave_path() + "' at 19200 baud"));

  const std::string bytes("\x00\xfe\r\n\x11", 5);
  EXPECT_EQ(serial_write(bytes.data(), 5), 5);
  EXPECT_EQ(pty_.read_available(1000), bytes);
  ASSERT_TRUE(pty_.send(bytes));
  char back[16];
  EXPECT_EQ(serial_read(back, 5), 5);
  EXPECT_EQ(std::string(back, 5), bytes);

  EXPECT_EQ(serial_close(), 0);
  EXPECT_NE(access(lock_.c_str(), F_OK), 0);
  log_.clear();
  EXPECT_EQ(serial_write("x", 1), -1);
  EXPECT_TRUE(log_.contains("Test: write to closed port"));
  EXPECT_EQ(serial_poll(back, 1), -1);
}

TEST_F(SerialTest, BadSettingsRefuseTheOpen) {
  struct Case {
    const char* port;
    const char* speed;
    const char* message;
  };
  const Case cases[] = {
      {"''", nullptr, "Test: no 'Display:S.Port' entry from "},
      {nullptr, "14400", "Test: unsupported speed '14400' from "},
      {nullptr, "300", "bad 'Display:S.Speed' value '300' in "},
  };
  for (const Case& c : cases) {
    config_exit();
    config_add(kSection, "Port", c.port ? c.port : "'" + pty_.slave_path() + "'", 0);
    if (c.speed) config_add(kSection, "Speed", c.speed, 0);
    log_.clear();
    EXPECT_EQ(open_port(), -1) << c.message;
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_NE(access(lock_.c_str(), F_OK), 0);
  }
}

// The id of a process that has just ended.
int gone_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST_F(SerialTest, ExistingLockFiles) {
  struct Case {
    std::string content;
    bool opens;
    std::string message;
  };
  const int parent = getppid(), gone = gone_pid();
  const Case cases[] = {
      {std::to_string(gone) + "\n", true, "removing stale lockfile " + lock_},
      {"     " + std::to_string(parent) + "\n", false,
       "Test: port " + pty_.slave_path() + " is locked by process " + std::to_string(parent)},
      {"hello\n", false, "scan(" + lock_ + ") failed."},
      {"-1\n", false, "scan(" + lock_ + ") failed."},
      {std::to_string(getpid()) + "\n", true, lock_ + " already locked by us. uh-oh..."},
  };
  for (const Case& c : cases) {
    write_file(lock_, c.content);
    log_.clear();
    EXPECT_EQ(open_port() >= 0, c.opens) << c.content;
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_EQ(log_.contains("could not be locked"), c.content[0] == 'h' || c.content[0] == '-');
    if (c.opens) {
      serial_close();
      EXPECT_NE(access(lock_.c_str(), F_OK), 0);
    } else {
      EXPECT_EQ(read_file(lock_), c.content);  // a foreign lock stays as it was
      unlink(lock_.c_str());
    }
  }
}

// Temporary lock files of this process left in the lock directory.
int own_temp_locks() {
  int found = 0;
  std::string own = std::to_string(getpid());
  for (const auto& e : std::filesystem::directory_iterator(serial_lock_dir())) {
    if (e.path().filename().string().rfind("LCK..TMP.", 0) != 0) continue;
    std::string text = read_file(e.path().string());
    if (text.find(own) != std::string::npos) ++found;
  }
  return found;
}

// Lock files that are no regular file refuse the open at once (no loop, no
// wait), leave the foreign file alone and no temporary file behind.
TEST_F(SerialTest, LockFilesThatAreNoRegularFile) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const std::string real = lock_ + ".real";
  const Case cases[] = {
      {"dangling symbolic link", [](const std::string& l) { ASSERT_EQ(symlink("/nonexistent/lock", l.c_str()), 0); }},
      {"link to a lock of a running process",
       [&](const std::string& l) {
         write_file(real, std::to_string(getppid()) + "\n");
         ASSERT_EQ(symlink(real.c_str(), l.c_str()), 0);
       }},
      {"FIFO", [](const std::string& l) { ASSERT_EQ(mkfifo(l.c_str(), 0644), 0); }},
      {"directory", [](const std::string& l) { ASSERT_EQ(mkdir(l.c_str(), 0755), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(lock_);
    log_.clear();
    EXPECT_EQ(open_port(), -1);
    EXPECT_TRUE(log_.contains("lock file " + lock_ + " is not a regular file")) << log_.joined();
    EXPECT_TRUE(log_.contains("Test: port " + pty_.slave_path() + " could not be locked")) << log_.joined();
    struct stat info;
    EXPECT_EQ(lstat(lock_.c_str(), &info), 0);  // left as it was
    EXPECT_EQ(own_temp_locks(), 0);
    if (S_ISDIR(info.st_mode)) rmdir(lock_.c_str());
    unlink(lock_.c_str());
    unlink(real.c_str());
  }
}

// Opening a port that cannot be opened names the system's reason.
TEST_F(SerialTest, OpenFailuresCarryTheSystemError) {
  const std::string plain = lock_ + ".plain";
  write_file(plain, "");
  struct Case {
    std::string port;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/tty", "Test: open(/nonexistent/tty) failed: No such file or directory"},
      {plain, "Test: tcgetattr(" + plain + ") failed: Inappropriate ioctl for device"},
  };
  for (const Case& c : cases) {
    config_exit();
    config_add(kSection, "Port", "'" + c.port + "'", 0);
    log_.clear();
    EXPECT_EQ(open_port(), -1);
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_NE(access(serial_lock_name(c.port.c_str()).c_str(), F_OK), 0);
  }
  unlink(plain.c_str());
}

TEST_F(SerialTest, WriteRetriesOnEagainAndResetsTheErrorCount) {
  ASSERT_GE(open_port(), 0);
  fault::wrap_device_io();
  fault::fail_call("device.write", 1, EINVAL, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(serial_write("a", 1), -1);
  fault::fail_call("device.write", 1, EAGAIN, 3);
  log_.clear();
  int64_t before = sim_clock::now_ns();
  EXPECT_EQ(serial_write("b", 1), 1);
  EXPECT_EQ(sim_clock::now_ns() - before, 3 * 1000000);
  EXPECT_EQ(log_.all(), (std::vector<std::string>{"Test: write(" + pty_.slave_path() + "): EAGAIN #1",
                                                  "Test: write(" + pty_.slave_path() + "): EAGAIN #2"}));
  // The complete write started the count again: ten more failures are borne.
  fault::fail_call("device.write", 1, EINVAL, 10);
  for (int i = 0; i < 10; ++i) serial_write("c", 1);
  EXPECT_EQ(stop_request, 0);
  EXPECT_EQ(pty_.read_available(100), "b");
}

int reopen_tries = 0;
int failing_reopen() {
  ++reopen_tries;
  return serial_reopen() < 0 ? -1 : 0;
}

// The outage of the layer's display, as the driver framework keeps it.
struct OutageScope {
  OutageScope() {
    reopen_tries = 0;
    drv_set_reopen(failing_reopen);
  }
  ~OutageScope() {
    drv_reset();
    timer_exit();
  }
};

// A module that stops reading makes every write meet EAGAIN: after the
// eleventh failed write in a row it is gone and looked for again; the
// program goes on.
TEST_F(SerialTest, ElevenFailedWritesMakeTheModuleGone) {
  for (int failures : {10, 11}) {
    OutageScope outage;
    ASSERT_GE(open_port(), 0);
    fault::wrap_device_io();
    fault::fail_call("device.write", 1, EAGAIN, 10 * failures);
    log_.clear();
    for (int i = 0; i < failures; ++i) serial_write("x", 1);
    EXPECT_EQ(log_.count_starting("Test: write(" + pty_.slave_path() + ") failed: "), failures);
    EXPECT_EQ(log_.contains("display ? gone: the module stopped reading; looking for it again"), failures == 11)
        << log_.joined();
    EXPECT_EQ(drv_is_gone(), failures == 11);
    EXPECT_EQ(stop_request, 0);
    serial_close();
    fault::reset();
  }
}

// While the reopen runs, its first failed write fails that try, silently.
TEST_F(SerialTest, AFailedWriteFailsTheTryToReopen) {
  OutageScope outage;
  ASSERT_GE(open_port(), 0);
  serial_lost("the module stopped answering");
  fault::wrap_device_io();
  fault::fail_call("device.write", 1, EAGAIN, 10);
  log_.clear();
  drv_set_reopen([] {
    if (serial_reopen() < 0) return -1;
    serial_write("a", 1);
    serial_write("b", 1);
    return 0;
  });
  drv_retry_now();
  EXPECT_TRUE(drv_is_gone());
  EXPECT_EQ(fault::calls("device.write"), 10) << "nothing more is written in a failed try";
  EXPECT_EQ(log_.count_starting("Test: write(" + pty_.slave_path() + ") failed"), 0) << log_.joined();
  drv_retry_now();
  EXPECT_FALSE(drv_is_gone());
  EXPECT_EQ(pty_.read_available(100), "ab");
}

// A line that hangs up, or whose device node goes, is seen by the main
// loop's wait without a read or a write; the node's return starts the
// next try at once, also when its directory went with it.
TEST(SerialLine, HangUpAndNodeRemovalEndTheWait) {
  TempDir dir;
  const std::string link = dir.path() + "/by-id/adapter";
  struct Case {
    const char* what;
    std::function<void(PtyPair&)> go;
    std::string reason;
  } cases[] = {
      // The pseudo-terminal's node goes with its line, as a USB adapter's does.
      {"hang-up", [](PtyPair& pty) { pty.hang_up(); }, "device node " + link + " vanished"},
      {"node removed", [&](PtyPair&) { std::filesystem::remove_all(dir.path() + "/by-id"); },
       "device node " + link + " vanished"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log(1);
    sim_clock::Scope clock;
    OutageScope outage;
    PtyPair pty, second;
    std::filesystem::create_directory(dir.path() + "/by-id");
    ASSERT_EQ(symlink(pty.slave_path().c_str(), link.c_str()), 0);
    config_add(kSection, "Port", "'" + link + "'", 0);
    ASSERT_GE(serial_open(kSection, "Test", 0), 0);
    loop_input_poll();
    EXPECT_FALSE(drv_is_gone()) << "a line that works wakes nothing";

    c.go(pty);
    loop_input_poll();
    EXPECT_TRUE(log.contains("display ? gone: " + c.reason + "; looking for it again")) << log.joined();
    if (c.what == std::string("hang-up")) {
      unlink(link.c_str());
      loop_input_poll();
    }
    EXPECT_EQ(reopen_tries, 0);

    std::filesystem::create_directories(dir.path() + "/by-id");
    loop_input_poll();
    EXPECT_EQ(reopen_tries, 0) << "only the node itself counts";
    ASSERT_EQ(symlink(second.slave_path().c_str(), link.c_str()), 0);
    loop_input_poll();
    EXPECT_EQ(reopen_tries, 1);
    EXPECT_FALSE(drv_is_gone()) << log.joined();
    ASSERT_TRUE(serial_write("z", 1) == 1);
    EXPECT_EQ(second.read_available(100), "z");
    serial_close();
    unlink(link.c_str());
    config_exit();
  }
}

TEST_F(SerialTest, ShortReadsLoggedOnlyForAPositiveLength) {
  ASSERT_GE(open_port(), 0);
  char buffer[16];
  for (int length : {-16, 16}) {
    ASSERT_TRUE(pty_.send("12345"));
    log_.clear();
    EXPECT_EQ(serial_read(buffer, length), 5);
    EXPECT_EQ(log_.contains("Test: partial read(" + pty_.slave_path() + "): len=16 ret=5"), length > 0);
  }
  // Nothing waiting: ten tries, 1 ms apart, then -1 with EAGAIN.
  log_.clear();
  EXPECT_EQ(serial_read(buffer, 4), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(log_.all().size(), 10u);
}

}  // namespace
