// drv_generic_serial: one serial port per process, locked with a UUCP lock
// file, in raw mode, read and written without blocking.
//
// The lock is made atomic by writing the owner's id into a private temporary
// file and hard-linking it to the lock name: the link either appears whole
// or fails with EEXIST. A lock left by a process that is gone is removed.
#include "drivers/generic/buses/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/cfg.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/device_io.h"
#include "core/loop_input.h"
#include "core/node_watch.h"
#include "drivers/generic/buses/device_hint.h"
#include "drivers/generic/drv.h"

namespace {

// Where lock files go ("/var/lock"; a test process may choose its own).
std::string& lock_dir() {
  static std::string dir = "/var/lock";
  return dir;
}
std::string lock_prefix() { return lock_dir() + "/LCK.."; }
constexpr int kTries = 10;  // attempts of a read or write meeting EAGAIN
constexpr int64_t kRetrySleepUs = 1000;
constexpr int kMaxWriteErrors = 10;  // failed writes in a row before the module counts as gone
constexpr int kLockPasses = 10;      // attempts to make the lock file

// The port of this process.
struct SerialState {
  std::string section;     // the driver's configuration section
  std::string driver;      // prefix of messages
  std::string device;      // value of "Port"; empty while closed
  speed_t speed = B19200;  // terminal speed constant from "Speed"
  int fd = -1;             // open device; -1 while closed
  int write_errors = 0;    // consecutive failed writes
  unsigned int extra_cflags = 0;  // what serial_open added to the control flags
  bool lost = false;              // the line broke (or was away at a restart) until serial_reopen
};
SerialState serial;

// What serial_configure read, for the serial_open of the same section.
struct SerialSettings {
  std::string section;     // drv_configured_tag of the section; empty: nothing configured
  std::string device;      // "Port"
  speed_t speed = B19200;  // "Speed" as a terminal speed constant
};
SerialSettings settings;

struct SpeedCode {
  int baud;
  speed_t code;
};
constexpr SpeedCode kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                 {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

std::optional<speed_t> speed_code(int baud) {
  for (const SpeedCode& s : kSpeeds)
    if (s.baud == baud) return s.code;
  return std::nullopt;
}

// Temporary lock file; removed on every path unless released.
class TempLock {
 public:
  explicit TempLock(std::string name) : name_(std::move(name)) {}
  ~TempLock() { remove(); }
  const std::string& name() const { return name_; }
  void remove() {
    if (!name_.empty()) unlink(name_.c_str());
    name_.clear();
  }

 private:
  std::string name_;
};

// Writes the id line into a new temporary file. Its name, or "" after the
// message.
std::string make_temp_lock() {
  std::string temp = lock_prefix() + "TMP.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    log_error("mkstemp(%s) failed: %s", temp.c_str(), strerror(errno));
    return "";
  }
  bool ok = true;
  if (fchmod(fd, 0644) != 0) {
    log_error("fchmod(%s) failed: %s", temp.c_str(), strerror(errno));
    ok = false;
  }
  char line[16];
  int n = std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(getpid()));
  if (ok && write(fd, line, static_cast<std::size_t>(n)) != n) {
    log_error("write(%s) failed: %s", temp.c_str(), strerror(errno));
    ok = false;
  }
  close(fd);
  if (!ok) unlink(temp.c_str());
  return ok ? temp : "";
}

// The process id in an existing lock file: > 0, 0 when it vanished
// meanwhile, -1 after the message. The file is opened so that nothing a
// local user puts there can hold the start: a symbolic link is not
// followed, a FIFO or device not waited for; only a regular file counts.
int read_lock_owner(const std::string& lock) {
  int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return 0;
  struct stat info;
  if (fd < 0 && errno != ELOOP) {
    log_error("open(%s) failed: %s", lock.c_str(), strerror(errno));
    return -1;
  }
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    log_error("lock file %s is not a regular file", lock.c_str());
    if (fd >= 0) close(fd);
    return -1;
  }
  char text[16];
  ssize_t n = read(fd, text, 15);
  int saved = errno;
  close(fd);
  if (n < 0) {
    log_error("read(%s) failed: %s", lock.c_str(), strerror(saved));
    return -1;
  }
  text[n] = '\0';
  int pid = 0;
  // A negative id would name a process group to the null signal below.
  if (std::sscanf(text, "%d", &pid) != 1 || pid <= 0) {
    log_error("scan(%s) failed.", lock.c_str());
    return -1;
  }
  return pid;
}

enum class LockResult { kLocked, kRefused, kFailed };

// One pass of the lock loop against an existing lock file; kLocked means
// "try the link again" when retry is set.
LockResult judge_existing(const std::string& lock, bool& retry) {
  retry = false;
  int pid = read_lock_owner(lock);
  if (pid < 0) return LockResult::kFailed;
  if (pid == 0) {
    retry = true;
    return LockResult::kLocked;
  }
  if (pid == getpid()) {
    log_error("%s already locked by us. uh-oh...", lock.c_str());
    return LockResult::kLocked;
  }
  if (kill(pid, 0) != 0 && errno == ESRCH) {
    log_error("removing stale lockfile %s", lock.c_str());
    if (unlink(lock.c_str()) == 0 || errno == ENOENT) {
      retry = true;
      return LockResult::kLocked;
    }
    log_error("unlink(%s) failed: %s", lock.c_str(), strerror(errno));
  }
  log_error("%s: port %s is locked by process %d", serial.driver.c_str(), serial.device.c_str(), pid);
  return LockResult::kRefused;
}

// Makes the lock file of the device. 0, or -1 after the messages.
int lock_port() {
  std::string lock = serial_lock_name(serial.device.c_str());
  TempLock temp(make_temp_lock());
  LockResult result = temp.name().empty() ? LockResult::kFailed : LockResult::kLocked;
  bool retry = result == LockResult::kLocked;
  for (int pass = 0; retry; ++pass) {
    // A lock file that keeps vanishing and coming back (other programs
    // locking and unlocking the port) ends the attempts after a few.
    if (pass == kLockPasses) {
      result = LockResult::kFailed;
      break;
    }
    if (link(temp.name().c_str(), lock.c_str()) == 0) break;
    if (errno != EEXIST) {
      log_error("link(%s, %s) failed: %s", temp.name().c_str(), lock.c_str(), strerror(errno));
      result = LockResult::kFailed;
      break;
    }
    result = judge_existing(lock, retry);
  }
  if (result == LockResult::kFailed)
    log_error("%s: port %s could not be locked", serial.driver.c_str(), serial.device.c_str());
  return result == LockResult::kLocked ? 0 : -1;
}

void unlock_port() { unlink(serial_lock_name(serial.device.c_str()).c_str()); }

// Raw mode with the extra control flags at the chosen speed. 0 or -1 after
// the message. The C library's termios starts with the kernel's layout, and
// the standard speeds live in the control flags, so the plain requests
// carry it.
int configure_line(int fd, unsigned int extra_cflags) {
  struct termios line{};
  if (device_request(fd, TCGETS, &line) != 0) {
    log_error("%s: tcgetattr(%s) failed: %s", serial.driver.c_str(), serial.device.c_str(), strerror(errno));
    return -1;
  }
  cfmakeraw(&line);
  line.c_cflag |= extra_cflags;
  cfsetispeed(&line, serial.speed);
  cfsetospeed(&line, serial.speed);
  if (device_request(fd, TCSETS, &line) != 0) {
    log_error("%s: tcsetattr(%s) failed: %s", serial.driver.c_str(), serial.device.c_str(), strerror(errno));
    return -1;
  }
  return 0;
}

// "Port" and "Speed" of section into the settings. 0 or -1 after the
// message.
int read_settings(const char* section, const char* driver, int default_speed, int min_speed, int max_speed) {
  settings.section.clear();
  std::optional<std::string> port = config_get(section, "Port", nullptr);
  if (!port || port->empty()) {
    log_error("%s: no '%s.Port' entry from %s", driver, section, config_source());
    return -1;
  }
  int baud = default_speed;
  if (config_number(section, "Speed", default_speed, min_speed, max_speed, &baud) < 0) return -1;
  std::optional<speed_t> code = speed_code(baud);
  if (!code) {
    log_error("%s: unsupported speed '%d' from %s", driver, baud, config_source());
    return -1;
  }
  settings.section = drv_configured_tag(section);
  settings.device = *port;
  settings.speed = *code;
  log_info("%s: using port '%s' at %d baud", driver, port->c_str(), baud);
  return 0;
}

// Errors of a line whose device is no longer there: a USB adapter pulled
// out, a module switched off, the other end of a pseudo-terminal closed.
bool line_lost(int error) { return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE; }

void lose_line(const char* what);

void line_hung_up(int fd, short events, void*) {
  if (fd == serial.fd && (events & (POLLHUP | POLLERR | POLLNVAL)) != 0) lose_line("hang-up");
}

void node_removed() {
  if (serial.fd >= 0) lose_line(("device node " + serial.device + " vanished").c_str());
}

// The device may be back: its next try runs now.
void node_present() { drv_retry_now(); }

// While the line works the main loop's wait tells a hang-up on it and the
// removal of its node at once, so a display whose screen does not change
// learns that it went all the same; while it is away, the node's return.
void watch_line() {
  loop_input_watch(serial.fd, 0, line_hung_up, nullptr);
  node_watch(serial.device.c_str(), NodeChange::kRemoved, node_removed);
}
void watch_for_return() { node_watch(serial.device.c_str(), NodeChange::kPresent, node_present); }

// The line broke: the descriptor is closed (the lock file stays ours) and
// the display is gone until serial_reopen works again.
void lose_line(const char* what) {
  std::string reason = what;
  struct stat node{};
  if (stat(serial.device.c_str(), &node) != 0 && errno == ENOENT)
    reason = "device node " + serial.device + " vanished";
  if (serial.fd >= 0) {
    loop_input_remove(serial.fd);
    device_close(serial.fd);
  }
  serial.fd = -1;
  serial.write_errors = 0;
  serial.lost = true;
  watch_for_return();
  drv_gone(reason.c_str());
}

// What the layer answers while the line is lost: nothing to read or write.
int away() {
  errno = ENODEV;
  return -1;
}

}  // namespace

std::string serial_lock_name(const char* device) {
  std::string name = device;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  for (char& c : name)
    if (c == '/') c = '_';
  return lock_prefix() + name;
}

void serial_set_lock_dir(const std::string& dir) { lock_dir() = dir; }

const std::string& serial_lock_dir() { return lock_dir(); }

int serial_configure(const char* section, const char* driver, int default_speed, int min_speed, int max_speed) {
  return read_settings(section, driver, default_speed, min_speed, max_speed);
}

namespace {

// Locks, opens and configures serial.device (set by the caller). As
// serial_open returns.
int open_locked(const char* driver, unsigned int extra_cflags) {
  if (lock_port() < 0) {
    serial.device.clear();
    return -1;
  }
  int fd = device_open(serial.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && drv_open_or_wait(-1, ("open(" + serial.device + ") failed: " + strerror(errno)).c_str()) == 0) {
    // A restart while the module is away: the layout runs, the port is
    // looked for again.
    serial.lost = true;
    watch_for_return();
    return 0;
  }
  if (fd < 0) {
    int error = errno;
    log_error("%s: open(%s) failed: %s", driver, serial.device.c_str(), strerror(error));
    serial_open_hint(driver, serial.device, error);
  } else if (configure_line(fd, extra_cflags) < 0) {
    device_close(fd);
    fd = -1;
  }
  if (fd < 0) {
    unlock_port();
    serial.device.clear();
    return -1;
  }
  serial.fd = fd;
  drv_hold(serial_close);
  watch_line();
  return fd;
}

void begin_open(const char* section, const char* driver, unsigned int extra_cflags) {
  if (serial.fd >= 0) serial_close();
  serial.section = section;
  serial.driver = driver;
  serial.write_errors = 0;
  serial.extra_cflags = extra_cflags;
  serial.lost = false;
}

}  // namespace

int serial_open(const char* section, const char* driver, unsigned int extra_cflags) {
  begin_open(section, driver, extra_cflags);
  if (settings.section != drv_configured_tag(section) && read_settings(section, driver, 19200, 1200, 115200) < 0)
    return -1;
  serial.device = settings.device;
  serial.speed = settings.speed;
  settings.section.clear();  // read once for one open: a later start configures again
  return open_locked(driver, extra_cflags);
}

int serial_open_path(const char* driver, const std::string& path, int baud, unsigned int extra_cflags) {
  begin_open("", driver, extra_cflags);
  std::optional<speed_t> code = speed_code(baud);
  if (!code) {
    log_error("%s: unsupported speed '%d' from %s", driver, baud, config_source());
    return -1;
  }
  serial.device = path;
  serial.speed = *code;
  log_info("%s: using port '%s' at %d baud", driver, path.c_str(), baud);
  return open_locked(driver, extra_cflags);
}

namespace {

// A failed write that did not lose the line. A module that stops reading
// fills the line until every write meets EAGAIN: after the eleventh failed
// write in a row it counts as gone and is looked for again, as a line that
// broke. A try to bring it back fails at its first failed write, without a
// message. What the write returns: -1 with errno kept, or away()'s value.
int write_failed(int error) {
  std::string reason = error == EAGAIN ? "the module stopped reading" : std::string("write failed: ") + strerror(error);
  if (drv_is_gone()) {
    lose_line(reason.c_str());
    return away();
  }
  log_error("%s: write(%s) failed: %s", serial.driver.c_str(), serial.device.c_str(), strerror(error));
  if (++serial.write_errors > kMaxWriteErrors) {
    lose_line(reason.c_str());
    return away();
  }
  errno = error;
  return -1;
}

}  // namespace

int serial_write_some(const char* data, int length) {
  if (serial.fd < 0) return away();
  ssize_t n = device_write(serial.fd, data, static_cast<std::size_t>(length));
  if (n >= 0) {
    serial.write_errors = 0;
    return static_cast<int>(n);
  }
  if (errno == EAGAIN) return 0;
  if (line_lost(errno)) {
    lose_line(strerror(errno));
    return away();
  }
  return write_failed(errno);
}

int serial_fd() { return serial.fd; }

void serial_lost(const char* reason) {
  if (serial.device.empty()) return;
  lose_line(reason);
}

int serial_reopen() {
  if (serial.device.empty()) return away();
  if (serial.fd >= 0) {
    loop_input_remove(serial.fd);
    device_close(serial.fd);
  }
  serial.fd = -1;
  int fd = device_open(serial.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0 && configure_line(fd, serial.extra_cflags) < 0) {
    device_close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // Still away, or its node is there but not yet ours to open (a rule
    // sets its group after the node appeared): no message for each try.
    watch_for_return();
    return -1;
  }
  serial.fd = fd;
  serial.write_errors = 0;
  serial.lost = false;
  watch_line();
  return fd;
}

int serial_poll(char* buffer, int size) {
  if (serial.fd < 0) return serial.lost ? away() : -1;
  ssize_t n = device_read(serial.fd, buffer, static_cast<std::size_t>(size));
  if (n == 0 && size > 0) {
    // A terminal reads end of file only when its line was hung up.
    lose_line("hang-up");
    return away();
  }
  if (n < 0 && line_lost(errno)) {
    lose_line(strerror(errno));
    return away();
  }
  if (n < 0 && errno != EAGAIN)
    log_error("%s: read(%s) failed: %s", serial.driver.c_str(), serial.device.c_str(), strerror(errno));
  return static_cast<int>(n);
}

int serial_read(char* buffer, int length) {
  int wanted = length < 0 ? -length : length;
  int n = -1;
  for (int i = 0; i < kTries; ++i) {
    n = serial_poll(buffer, wanted);
    if (n >= 0 || errno != EAGAIN) break;
    log_info("%s: read(%s): EAGAIN", serial.driver.c_str(), serial.device.c_str());
    clock_sleep_us(kRetrySleepUs);
  }
  if (n > 0 && length > 0 && n != length)
    log_error("%s: partial read(%s): len=%d ret=%d", serial.driver.c_str(), serial.device.c_str(), length, n);
  return n;
}

int serial_write(const char* data, int length) {
  if (serial.fd < 0 && serial.lost) return away();
  if (serial.fd < 0) {
    log_error("%s: write to closed port %s failed!", serial.driver.c_str(), serial.device.c_str());
    return -1;
  }
  ssize_t n = -1;
  for (int i = 0; i < kTries; ++i) {
    n = device_write(serial.fd, data, static_cast<std::size_t>(length));
    if (n >= 0 || errno != EAGAIN) break;
    if (i > 0) log_info("%s: write(%s): EAGAIN #%d", serial.driver.c_str(), serial.device.c_str(), i);
    if (i + 1 < kTries) clock_sleep_us(kRetrySleepUs);
  }
  if (n == length) {
    serial.write_errors = 0;
    return static_cast<int>(n);
  }
  if (n >= 0) {
    log_error("%s: partial write(%s): len=%d ret=%d", serial.driver.c_str(), serial.device.c_str(), length,
              static_cast<int>(n));
    return static_cast<int>(n);
  }
  if (line_lost(errno)) {
    lose_line(strerror(errno));
    return away();
  }
  return write_failed(errno);
}

int serial_close() {
  if (serial.device.empty() && serial.fd < 0) return 0;
  log_info("%s: closing port %s", serial.driver.c_str(), serial.device.c_str());
  node_watch_stop();
  if (serial.fd >= 0) {
    loop_input_remove(serial.fd);
    device_close(serial.fd);
  }
  serial.fd = -1;
  serial.lost = false;
  unlock_port();
  serial.device.clear();
  return 0;
}
