// The QEMU guest of the guest tests: start and stop, the agent's and QMP's
// line protocols, and the few JSON and base64 helpers they need.
#include "tests/guest/guest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace guest {

namespace {

// Runs a virtual machine and talks to it over two Unix sockets: QMP controls QEMU itself, the
// agent runs commands inside the guest. After the package and the image are built with shell
// tools, Guest::start forks QEMU and connects both sockets, and wait_agent gives the guest time to
// boot. Both protocols are read as one JSON text per line, with a buffer per socket for bytes that
// arrive early. The journal and boot id helpers all go through Guest::run. Failures come back as
// values: an empty string means success from cannot_run, build_image and start, but failure from
// pack.
const char kSourceDir[] = STATORIUM_SOURCE_DIR;

// The name goes into the shell command unquoted, so it must be a plain word.
bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// QEMU creates its sockets some time after it starts, so failed attempts are repeated every 50 ms.
// At least one attempt is made even with a time-out of 0. The caller owns the returned descriptor;
// the path has to fit into sun_path.
int connect_unix(const std::string& path, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    // Each attempt takes a new socket, since POSIX leaves the state of a socket unspecified after
    // a failed connect.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return -1;
}

bool send_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    // One send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return; otherwise SIGPIPE would end the test program.
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Every name other than "arm64" gives the x86-64 machine. The last field completes QEMU's device
// names: "pci" makes virtio-blk-pci, "device" makes virtio-blk-device.
Machine machine_for(const std::string& arch) {
  const bool kvm = getenv("STATORIUM_GUEST_KVM") != nullptr && std::string(getenv("STATORIUM_GUEST_KVM")) == "1";
  const std::string accel = kvm ? "kvm" : "tcg";
  if (arch == "arm64") {
    // The CPU model "host" needs KVM, so emulation has to name a concrete model.
    return {"qemu-system-aarch64", {"-M", "virt", "-cpu", kvm ? "host" : "cortex-a72", "-accel", accel}, "ttyAMA0",
            "device"};
  }
  return {"qemu-system-x86_64", {"-M", "pc", "-accel", accel}, "ttyS0", "pci"};
}

std::string cannot_run(const Machine& machine) {
  if (getuid() != 0) return "building the guest's image needs root";
  std::vector<std::string> programs = {machine.qemu, "debootstrap", "mke2fs"};
  if (machine.bus == "device") programs.push_back("cpio");  // the initrd of a foreign guest
  for (const std::string& program : programs) {
    if (!have(program)) return program + " is missing (bash scripts/install-deps.sh installs it)";
  }
  return "";
}

std::string build_image(const std::string& arch, const std::string& dir, const std::string& deb) {
  // The single quotes allow blanks in the paths, but a path must not contain a single quote
  // itself.
  const std::string command = "bash '" + std::string(kSourceDir) + "/tests/guest/make_image.sh' " + arch + " '" + dir +
                              "' '" + deb + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run make_image.sh";
  std::string output;
  char buffer[4096];
  // The output is read to its end before pclose, so the script can neither block on a full pipe
  // nor be cut off by a closed one.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  if (status == 0) return "";
  // Only the last 2000 bytes are reported, as the cause of a failure usually stands at the end.
  return "make_image.sh failed: " + (output.size() > 2000 ? output.substr(output.size() - 2000) : output);
}

// The output of cpack goes to a log file, so the pipe carries only what ls prints. Only its first
// line is used: dir should hold no other matching package, and it must be absolute because the
// command changes directory first.
std::string pack(const std::string& build_dir, const std::string& dir) {
  const std::string command = "cd '" + build_dir + "' && cpack -G DEB -B '" + dir + "' >'" + dir +
                              "/cpack.log' 2>&1 && ls '" + dir + "'/statorium_*.deb";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[1024] = "";
  std::string deb = fgets(line, sizeof line, pipe) != nullptr ? line : "";
  pclose(pipe);
  if (!deb.empty() && deb.back() == '\n') deb.pop_back();
  return deb;
}

// Asks QEMU to quit, waits up to 5 s (50 times 100 ms) and only then kills it. Each way out reaps
// the child. pid_ is not positive when nothing was started or wait_agent has already reaped it, so
// no foreign process gets the signal.
Guest::~Guest() {
  if (pid_ > 0) {
    if (qmp_ >= 0) send_all(qmp_, "{\"execute\":\"quit\"}\n");
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (qmp_ >= 0) close(qmp_);
  if (agent_ >= 0) close(agent_);
  if (!run_dir_.empty()) {
    unlink((run_dir_ + "/qmp.sock").c_str());
    unlink((run_dir_ + "/agent.sock").c_str());
  }
}

// Returns an empty string or the reason of the failure. After a failure the members keep what was
// opened so far, and the destructor cleans it up.
std::string Guest::start(const Machine& machine, const std::string& image_dir, const std::string& run_dir,
                         const std::vector<std::string>& extra) {
  run_dir_ = run_dir;
  std::vector<std::string> args = {machine.qemu, "-nodefaults", "-no-user-config", "-display", "none"};
  args.insert(args.end(), machine.args.begin(), machine.args.end());
  // With snapshot=on, writes of the guest go to a temporary file and the image stays as built,
  // ready for the next start. With wait=off, QEMU boots without waiting for somebody to connect to
  // the sockets.
  const std::vector<std::string> common = {
      "-m", "1024", "-smp", "2", "-nic", "none",
      "-kernel", image_dir + "/vmlinuz", "-initrd", image_dir + "/initrd.img",
      // A large kernel log: the I2C test reads every transfer from it.
      "-append", "root=/dev/vda rw console=" + machine.console + " log_buf_len=8M systemd.show_status=0",
      "-drive", "file=" + image_dir + "/disk.img,format=raw,if=none,id=disk,snapshot=on",
      "-device", "virtio-blk-" + machine.bus + ",drive=disk",
      "-serial", "file:" + run_dir + "/console.log",
      "-device", "virtio-serial-" + machine.bus,
      "-chardev", "socket,id=agent,path=" + run_dir + "/agent.sock,server=on,wait=off",
      "-device", "virtserialport,chardev=agent,name=org.qemu.guest_agent.0",
      "-qmp", "unix:" + run_dir + "/qmp.sock,server=on,wait=off"};
  args.insert(args.end(), common.begin(), common.end());
  args.insert(args.end(), extra.begin(), extra.end());

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) return std::string("fork failed: ") + strerror(errno);
  if (pid_ == 0) {
    // QEMU ends with the test, even one killed by a time-out.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no signal would ever come. A
    // changed parent id reveals that.
    if (getppid() != parent) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    int log = open((run_dir + "/qemu.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until execvp has
    // copied them.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers inherited from the test program, which
    // belong to the parent.
    _exit(127);
  }
  qmp_ = connect_unix(run_dir + "/qmp.sock", 20000);
  std::string greeting;
  // QMP speaks first: its greeting has to be read before the capabilities command, and until that
  // command is accepted QEMU refuses all others.
  if (qmp_ < 0 || !read_line(qmp_, qmp_buffer_, greeting, 10000)) {
    std::ifstream log(run_dir + "/qemu.log");
    std::stringstream text;
    text << log.rdbuf();
    return "QEMU did not start: " + text.str();
  }
  if (qmp("{\"execute\":\"qmp_capabilities\"}").find("\"return\"") == std::string::npos) return "QMP refused";
  // This socket belongs to QEMU, not to the agent, so a connection says nothing about whether the
  // guest is up; wait_agent finds that out.
  agent_ = connect_unix(run_dir + "/agent.sock", 10000);
  if (agent_ < 0) return "no agent socket";
  return "";
}

// Takes one line from the buffer and receives more only when none is complete. If "a\nb" has
// arrived, the line is "a" and "b" stays for the next call. A partial line also survives a
// time-out. False means either time-out or a closed connection.
bool Guest::read_line(int fd, std::string& buffer, std::string& line, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return true;
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd ready = {fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the remaining time decides.
    if (poll(&ready, 1, left) <= 0) continue;
    char chunk[65536];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

// QEMU may send events before the answer. They are stored for wait_event, and the first other line
// is taken as the answer. An empty string means failure or time-out.
std::string Guest::qmp(const std::string& command, int timeout_s) {
  if (qmp_ < 0 || !send_all(qmp_, command + "\n")) return "";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    if (!read_line(qmp_, qmp_buffer_, line, 1000)) continue;
    if (line.find("\"event\"") != std::string::npos) {
      events_.push_back(line);
      continue;
    }
    return line;
  }
  return "";
}

// Stored events are never removed, so one that arrived before this call counts too, and a second
// wait for the same name succeeds at once. Lines that are not events are dropped here.
bool Guest::wait_event(const std::string& name, int timeout_s) {
  // The text must match QEMU's own spacing, with one blank after the colon.
  const std::string wanted = "\"event\": \"" + name + "\"";
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  for (;;) {
    for (const std::string& event : events_) {
      if (event.find(wanted) != std::string::npos) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::string line;
    if (read_line(qmp_, qmp_buffer_, line, 500) && line.find("\"event\"") != std::string::npos) {
      events_.push_back(line);
    }
  }
}

// The agent keeps no state between connections, and answers of an earlier
// boot or a command that timed out may still be on the way: a sync with a
// new number, answered with that number, starts every exchange clean.
bool Guest::agent_sync(int timeout_ms) {
  // The process id keeps the numbers of different test runs apart: process 4321 starts with
  // 4321001, then 4321002.
  const long id = ++sync_id_ + 1000L * getpid();
  if (!send_all(agent_, "{\"execute\":\"guest-sync\",\"arguments\":{\"id\":" + std::to_string(id) + "}}\n")) {
    return false;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string line;
  while (std::chrono::steady_clock::now() < end) {
    // Lines without the number are late answers to earlier commands; reading past them is the
    // purpose of the sync.
    if (read_line(agent_, agent_buffer_, line, 200) && line.find(std::to_string(id)) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Takes the next line as the answer without checking that it belongs to the command, so agent_sync
// has to come first. Error replies are returned like any other line.
std::string Guest::agent_call(const std::string& command, int timeout_ms) {
  if (!send_all(agent_, command + "\n")) return "";
  std::string line;
  if (!read_line(agent_, agent_buffer_, line, timeout_ms)) return "";
  return line;
}

bool Guest::wait_agent(int timeout_s) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (std::chrono::steady_clock::now() < end) {
    if (agent_sync(2000)) return true;
    // If QEMU has ended, waiting longer is useless. The child is reaped here, so pid_ is reset to
    // keep the destructor from signalling a number that may be in use again.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
  }
  return false;
}

// guest-exec only starts the command and returns its process id; the status is then polled until
// it reports the end, together with the output in base64. When the time is up, only the waiting
// stops: the command is not ended in the guest.
Exec Guest::run(const std::string& command, int timeout_s, const std::string& input) {
  Exec result;
  if (!agent_sync(10000)) {
    result.err = "the agent does not answer";
    return result;
  }
  std::string call = "{\"execute\":\"guest-exec\",\"arguments\":{\"path\":\"/bin/sh\",\"arg\":[\"-c\"," +
                     json_string(command) + "],\"capture-output\":true";
  if (!input.empty()) call += ",\"input-data\":" + json_string(base64_encode(input));
  call += "}}";
  std::string started = agent_call(call, 10000);
  const std::string pid = json_value(started, "pid");
  // An error reply carries no process id, so the whole reply goes into the message.
  if (pid.empty()) {
    result.err = "guest-exec failed: " + started;
    return result;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  while (std::chrono::steady_clock::now() < end) {
    std::string status = agent_call("{\"execute\":\"guest-exec-status\",\"arguments\":{\"pid\":" + pid + "}}", 10000);
    if (json_value(status, "exited") == "true") {
      const std::string code = json_value(status, "exitcode");
      // A command ended by a signal has no exit code and gives -1.
      result.status = code.empty() ? -1 : std::atoi(code.c_str());
      result.out = base64_decode(json_value(status, "out-data"));
      result.err = base64_decode(json_value(status, "err-data"));
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  result.err = "did not end within " + std::to_string(timeout_s) + " s";
  return result;
}

// The kernel makes a new id at every boot, so two different values show that the guest has
// restarted. The value keeps the line break that cat prints.
std::string Guest::boot_id() {
  Exec id = run("cat /proc/sys/kernel/random/boot_id", 10);
  return id.status == 0 ? id.out : "";
}

std::string Guest::journal_cursor() {
  std::string out = run("journalctl -n 1 --show-cursor -o cat --no-pager", 30).out;
  // The cursor comes after the entry, so the last match is taken in case the entry's text contains
  // the same words. The mark is 11 characters long, hence the offset below.
  std::size_t at = out.rfind("-- cursor: ");
  if (at == std::string::npos) return "";
  std::string cursor = out.substr(at + 11);
  return cursor.substr(0, cursor.find('\n'));
}

// The options reach the guest's shell unquoted, so several can be given in one string. A failed
// command is not told apart from a journal without new entries.
std::string Guest::journal_after(const std::string& cursor, const std::string& options) {
  return run("journalctl --no-pager -o short-monotonic " + options + " --after-cursor='" + cursor + "'", 60).out;
}

// Every round reads the journal from the cursor again, so a line written before this call is found
// as well. The pattern is searched in the whole line, time stamp included.
std::string Guest::wait_journal(const std::string& cursor, const std::string& pattern, int timeout_s) {
  const std::regex re(pattern);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  do {
    std::istringstream lines(journal_after(cursor));
    for (std::string line; std::getline(lines, line);) {
      if (std::regex_search(line, re)) return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (std::chrono::steady_clock::now() < end);
  return "";
}

std::string Guest::console_tail(std::size_t bytes) const {
  std::ifstream log(run_dir_ + "/console.log");
  std::stringstream text;
  text << log.rdbuf();
  std::string all = text.str();
  return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

// A text search, not a parser: the first quoted occurrence of the key counts, at whatever depth.
// From {"return": {"pid": 812}} the key pid gives "812", cut off at the brace. Numbers and
// booleans come back as text, a missing key as an empty string.
std::string json_value(const std::string& reply, const std::string& key) {
  std::size_t at = reply.find("\"" + key + "\"");
  if (at == std::string::npos) return "";
  at = reply.find(':', at);
  if (at == std::string::npos) return "";
  at = reply.find_first_not_of(" ", at + 1);
  if (at == std::string::npos) return "";
  if (reply[at] == '"') {
    std::size_t close = reply.find('"', at + 1);  // the values read here hold no escapes
    return close == std::string::npos ? "" : reply.substr(at + 1, close - at - 1);
  }
  std::size_t end = reply.find_first_of(",}] ", at);
  return reply.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits, with '=' for digits that
// have no byte behind them. "Hi" is 0x486900, digits 18, 6 and 36, so the result is "SGk=".
std::string base64_encode(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    text += kBase64[(value >> 18) & 63];
    text += kBase64[(value >> 12) & 63];
    text += i + 1 < bytes.size() ? kBase64[(value >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? kBase64[value & 63] : '=';
  }
  return text;
}

// Collects 6 bits per digit and emits a byte whenever 8 are there. For "SGk=", 12 bits give 0x48
// and leave 4, the next digit makes 10 and gives 0x69, and the last 2 bits are dropped. Old bits
// overflowing out of value do no harm, as only the low ones are read.
std::string base64_decode(const std::string& text) {
  std::string bytes;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kBase64, c);
    // strchr also finds the terminating zero of the table, so a zero byte needs its own test.
    if (c == '\0' || at == nullptr) continue;  // padding and line breaks
    value = (value << 6) | static_cast<unsigned>(at - kBase64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return bytes;
}

// The steady clock has an arbitrary start and ignores changes of the system time, so only
// differences between two values mean something.
double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double seconds_since(double start) { return now_s() - start; }

}  // namespace guest
