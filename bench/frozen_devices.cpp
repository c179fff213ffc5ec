// The program among devices and files that would freeze it: for each case
// the time the start takes to give up or to answer SIGTERM, and the rate of
// a heartbeat widget while the case lasts, beside the references (80 % of
// the heartbeat's nominal rate, SIGTERM answered within 500 ms).
//
// The heartbeat is a Text widget that reads a missing file under a new name
// at each update, so every update writes one line of its own to the log.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/background.h"
#include "tests/sim/pty_pair.h"
#include "tests/sim/sim_crystalfontz.h"
#include "tests/sim/sim_ledmatrix.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUpdateMs = 100;
constexpr double kNominalRate = 1000.0 / kUpdateMs;
constexpr double kRateShare = 0.8;
constexpr double kSigtermLimitMs = 500;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string heartbeat(const std::string& dir) {
  return "Variables {\n beat 0\n}\n"
         "Widget Beat {\n class 'Text'\n expression file::readline('" +
         dir + "/beat' . (beat = beat + 1), 1)\n width 1\n update " + std::to_string(kUpdateMs) + "\n}\n";
}

std::size_t beats(const Background& run, const std::string& dir) {
  std::string err = run.err(), line = "readline couldn't open file '" + dir + "/beat";
  std::size_t count = 0;
  for (std::size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++count;
  return count;
}

// Serves a simulated module (if any) until cond holds or timeout_ms passed.
bool serve_until(SimCrystalfontz* module, const std::function<bool()>& cond, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    if (module != nullptr) module->service();
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

std::string crystalfontz(const std::string& port, const std::string& model, const std::string& dir) {
  return "Display 'CF'\nLayout 'L'\nDisplay CF {\n Driver 'Crystalfontz'\n Model '" + model + "'\n Port '" + port +
         "'\n Speed 115200\n}\n" + heartbeat(dir) + "Layout L {\n Row1 {\n Col1 'Beat'\n }\n}\n";
}

// Living processes whose arguments contain text.
std::vector<pid_t> processes_with(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0 || !process_alive(pid)) continue;
    std::string args = read_file(e.path().string() + "/cmdline");
    for (char& c : args) c = c == '\0' ? ' ' : c;
    if (args.find(text) != std::string::npos) found.push_back(pid);
  }
  return found;
}

// A lock file that a local user made into something else: the start must
// give up at once, with the temporary lock file gone.
void lock_file_case(const char* name, const std::function<void(const std::string&)>& make) {
  TempDir dir;
  PtyPair pty;
  SimCrystalfontz module(pty, 635);
  std::string device = pty.slave_path().substr(5);  // without "/dev/"
  for (char& c : device) c = c == '/' ? '_' : c;
  std::string lock = "/var/lock/LCK.." + device;
  make(lock);
  std::string conf = dir.write("c.conf", crystalfontz(pty.slave_path(), "635", dir.path()));
  auto start = Clock::now();
  Background run({"-F", "-v", "-v", "-f", conf}, dir.path());
  int status = -1;
  serve_until(&module, [&] { return (status = run.wait(0)) >= 0; }, 10000);
  double ms = ms_since(start);
  std::printf("lock file that is a %-22s start refused after %6.1f ms (exit %d; before: %s)\n", name, ms, status,
              std::string(name) == "FIFO" ? "blocked for ever" : "looped for ever at full CPU");
  if (status < 0) std::printf("  still running: %s\n", run.err().c_str());
  unlink(lock.c_str());
}

// A CF633 that answers nothing: SIGTERM during the start's 1-Wire scan.
void silent_crystalfontz_case() {
  TempDir dir;
  PtyPair pty;
  SimCrystalfontz module(pty, 633);
  module.silent = true;
  std::string conf = dir.write("c.conf", crystalfontz(pty.slave_path(), "633", dir.path()));
  Background run({"-F", "-q", "-v", "-v", "-f", conf}, dir.path());
  // A module silent from the start is no longer waited for before its scan
  // (then the signal finds no scan to end).
  serve_until(&module, [&] {
    std::string err = run.err();
    return err.find("1-Wire device #2 ") != std::string::npos ||
           err.find("Crystalfontz: the module does not answer") != std::string::npos;
  }, 10000);
  auto sent = Clock::now();
  run.signal(SIGTERM);
  int status = -1;
  serve_until(&module, [&] { return (status = run.wait(0)) >= 0; }, 20000);
  double ms = ms_since(sent);
  std::printf("silent CF633, SIGTERM during the 1-Wire scan: exit %d after %6.1f ms (reference %.0f ms; "
              "before: the whole scan, 12.9 s, then the stop)\n",
              status, ms, kSigtermLimitMs);
}

// A device that falls silent under a running layout: the heartbeat's rate
// over the five seconds after, and the time SIGTERM then takes. service()
// plays the device while the bench waits; silence() makes it stop
// answering.
void falls_silent_case(const char* name, const std::string& section, const TempDir& temp,
                       const std::function<void()>& service, const std::function<void()>& silence) {
  const std::string& dir = temp.path();
  // Beside the heartbeat a counter that changes the screen at every update,
  // so that the driver talks to the device all the time.
  std::string count = "Widget Count {\n class 'Text'\n expression beat\n width 6\n update " +
                      std::to_string(kUpdateMs) + "\n}\n";
  std::string conf = temp.write("c.conf", "Display 'D'\nLayout 'L'\n" + section + heartbeat(dir) + count +
                                              "Layout L {\n Row1 {\n Col1 'Beat'\n }\n Row2 {\n Col1 'Count'\n }\n}\n");
  Background run({"-F", "-q", "-v", "-v", "-f", conf}, dir);
  auto served = [&](int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      service();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  served(2000);
  silence();
  std::size_t before = beats(run, dir);
  auto start = Clock::now();
  served(5000);
  double rate = (beats(run, dir) - before) * 1000.0 / ms_since(start);
  auto sent = Clock::now();
  run.signal(SIGTERM);
  int status = -1;
  auto end = Clock::now() + std::chrono::seconds(20);
  while ((status = run.wait(0)) < 0 && Clock::now() < end) service();
  double ms = ms_since(sent);
  std::printf("%s falls silent: heartbeat %.1f/s (reference %.1f/s), SIGTERM to exit %6.1f ms (reference %.0f ms), "
              "exit %d (before: %s)\n",
              name, rate, kRateShare * kNominalRate, ms, kSigtermLimitMs, status,
              std::string(name) == "LEDMatrix" ? "0.7 refreshes a second" : "1.3-4 refreshes a second, SIGTERM 3-5 s");
}

void silent_running_crystalfontz_case() {
  TempDir dir;
  PtyPair pty;
  SimCrystalfontz module(pty, 635);
  falls_silent_case("Crystalfontz 635",
                    "Display D {\n Driver 'Crystalfontz'\n Model '635'\n Port '" + pty.slave_path() +
                        "'\n Speed 115200\n}\n",
                    dir, [&] { module.service(); }, [&] { module.silent = true; });
}

void silent_running_ledmatrix_case() {
  TempDir dir;
  int port = 22000 + (getpid() % 10000) * 4;
  SimLedMatrix matrix(port, SimLedMatrix::Reply::kAck);
  if (!matrix.ok()) {
    std::printf("LEDMatrix falls silent: not measured (%s)\n", matrix.why().c_str());
    return;
  }
  falls_silent_case("LEDMatrix",
                    "Display D {\n Driver 'LEDMatrix'\n IPAddress '" + matrix.peer_address() + "'\n Port " +
                        std::to_string(port) + "\n}\n",
                    dir, [] {}, [&] { matrix.set_reply(SimLedMatrix::Reply::kSilent); });
}

// An exec worker stopped with SIGSTOP: the heartbeat keeps its rate, and
// SIGTERM ends the program and the worker's command.
void stopped_worker_case() {
  TempDir dir;
  std::string mark = "sleep 4" + std::to_string(getpid()) + "1";
  std::string conf = dir.write(
      "c.conf", "Display 'N'\nLayout 'L'\nDisplay N {\n Driver 'NULL'\n Size '20x2'\n}\n" + heartbeat(dir.path()) +
                    "Widget X {\n class 'Text'\n expression exec('" + mark + "; echo', 100)\n width 1\n update 100\n}\n"
                    "Layout L {\n Row1 {\n Col1 'Beat'\n Col2 'X'\n }\n}\n");
  Background run({"-F", "-v", "-v", "-f", conf}, dir.path());
  pid_t worker = 0;
  wait_until([&] {
    std::vector<pid_t> children = children_of(run.pid());
    worker = children.empty() ? 0 : children[0];
    return worker > 0 && !children_of(worker).empty();
  });
  if (worker <= 0) {
    std::printf("stopped exec worker: no worker found\n");
    return;
  }
  kill(worker, SIGSTOP);
  std::size_t before = beats(run, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  double rate = static_cast<double>(beats(run, dir.path()) - before) / 2.0;
  auto sent = Clock::now();
  run.signal(SIGTERM);
  int status = run.wait(5000, 1);
  double ms = ms_since(sent);
  bool command_left = false;
  wait_until([&] { return !(command_left = !processes_with(mark).empty()); }, 1000);
  std::printf("stopped exec worker: heartbeat %.1f/s (reference %.1f/s), SIGTERM to exit %6.1f ms "
              "(reference %.0f ms), exit %d, command %s (before: left running)\n",
              rate, kRateShare * kNominalRate, ms, kSigtermLimitMs, status, command_left ? "LEFT RUNNING" : "ended");
  for (pid_t pid : processes_with(mark)) kill(pid, SIGKILL);
}

}  // namespace

int main() {
  std::printf("== frozen devices (heartbeat nominal %.0f/s)\n", kNominalRate);
  lock_file_case("dangling symbolic link", [](const std::string& l) {
    if (symlink("/nonexistent/lock", l.c_str()) != 0) std::perror("symlink");
  });
  lock_file_case("FIFO", [](const std::string& l) { mkfifo(l.c_str(), 0644); });
  silent_crystalfontz_case();
  silent_running_crystalfontz_case();
  silent_running_ledmatrix_case();
  stopped_worker_case();
  return 0;
}
