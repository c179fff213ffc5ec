#include "core/loop_input.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/flags.h"
#include "core/log.h"

namespace {

struct Watched {
  int fd;
  short events;  // what poll waits for besides a hang-up or an error
  LoopInputCallback callback;
  void* data;
};

struct LoopState {
  std::vector<Watched> inputs;          // descriptors watched during the sleep
  std::vector<LoopPassCallback> work;   // asked for by the current pass, in order
  std::vector<struct pollfd> polled;    // kept between waits to spare allocations
  bool deferring = false;               // a main loop runs: loop_after_pass defers
};
LoopState loop;

// Work may ask for more work (a bar pack writes text that a terminal must
// show): a few rounds cover every chain of layers.
constexpr int kWorkRounds = 4;

void run_work() {
  std::vector<LoopPassCallback> batch;
  for (int round = 0; round < kWorkRounds && !loop.work.empty(); ++round) {
    batch.swap(loop.work);
    for (LoopPassCallback callback : batch) callback();
    batch.clear();
  }
}

Watched* find_input(int fd) {
  for (Watched& w : loop.inputs) {
    if (w.fd == fd) return &w;
  }
  return nullptr;
}

void wait_for_input(const struct timespec* delay) {
  struct timespec wait = *delay;
  if (wait.tv_sec < 0 || wait.tv_nsec < 0) wait = {0, 0};
  if (loop.inputs.empty()) {
    // Nothing to watch: a plain sleep, which costs the kernel less than a
    // poll of no descriptors (and no call at all when the wait is over). A
    // signal ends it early, as it ends the poll.
    if (wait.tv_sec == 0 && wait.tv_nsec == 0) return;
    int error = clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
    if (error != 0 && error != EINTR) log_error("statorium: sleep failed: %s", std::strerror(error));
    return;
  }
  loop.polled.clear();
  for (const Watched& w : loop.inputs) loop.polled.push_back({w.fd, w.events, 0});
  int n = ppoll(loop.polled.data(), loop.polled.size(), &wait, nullptr);
  if (n < 0 && errno != EINTR) log_error("statorium: poll() failed: %s", std::strerror(errno));
  if (n <= 0) return;
  for (const struct pollfd& p : loop.polled) {
    if (p.revents == 0) continue;
    // Looked up again: an earlier callback may have removed this one.
    Watched* w = find_input(p.fd);
    if (w != nullptr) w->callback(p.fd, p.revents, w->data);
  }
}

}  // namespace

int loop_input_add(int fd, LoopInputCallback callback, void* data) {
  return loop_input_watch(fd, POLLIN, callback, data);
}

int loop_input_watch(int fd, short events, LoopInputCallback callback, void* data) {
  if (fd < 0) return -1;
  if (Watched* w = find_input(fd)) {
    *w = Watched{fd, events, callback, data};
  } else {
    loop.inputs.push_back(Watched{fd, events, callback, data});
  }
  return 0;
}

int loop_input_want_write(int fd, bool on) {
  Watched* w = find_input(fd);
  if (w == nullptr) return -1;
  w->events = static_cast<short>(on ? w->events | POLLOUT : w->events & ~POLLOUT);
  return 0;
}

void loop_input_poll() {
  const struct timespec none = {0, 0};
  if (!loop.inputs.empty()) wait_for_input(&none);
}

void loop_input_remove(int fd) {
  auto& inputs = loop.inputs;
  inputs.erase(std::remove_if(inputs.begin(), inputs.end(), [fd](const Watched& w) { return w.fd == fd; }),
               inputs.end());
}

bool loop_after_pass(LoopPassCallback callback) {
  if (!loop.deferring) return false;
  if (std::find(loop.work.begin(), loop.work.end(), callback) == loop.work.end()) loop.work.push_back(callback);
  return true;
}

void loop_wait(const struct timespec* delay) {
  run_work();
  loop.deferring = stop_request == 0;
  if (!loop.deferring) return;
  wait_for_input(delay);
  run_work();
  if (stop_request != 0) loop.deferring = false;
}

void loop_input_end() {
  run_work();
  loop.deferring = false;
  loop.work.clear();
  loop.inputs.clear();
  loop.polled.clear();
  loop.polled.shrink_to_fit();
}
