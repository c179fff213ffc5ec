// exec: the latest output of a shell command. The command never runs in the
// main process: the first call starts a worker process that runs it again and
// again with a pause between runs and leaves its output in shared memory; each
// call copies the latest output from there, at most once per 10 ms.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/thread.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/plugins.h"

namespace {

constexpr int kMaxWorkers = 16;
constexpr std::size_t kOutputSize = 4096;
constexpr int kMinDelayMs = 10;

struct Worker {
  int64_t pause_us = 0;
  int lock = -1;
  pid_t process = -1;
  int segment = -1;
  std::string command;
  std::string key;
  char* output = nullptr;  // kOutputSize bytes of shared memory
};

struct ExecState {
  Worker workers[kMaxWorkers];
  int last = -1;  // index of the last used record
  KeyedTable table;
};
ExecState state;

// CRC-16 of the command text (start 0xFFFF, polynomial 0x8408, no final
// inversion), written with "%x": the command's key.
std::string command_key(const char* command) {
  uint16_t crc = 0xFFFF;
  for (const char* p = command; *p != '\0'; ++p) {
    crc ^= static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(*p)));
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
  }
  char text[8];
  format_bounded(text, sizeof text, "%x", static_cast<unsigned>(crc));
  return text;
}

void strip_line_ends(char* text, std::size_t& n) {
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

// Reads up to size bytes; the count, and whether the output ended.
std::size_t read_output(int fd, char* out, std::size_t size, bool& ended) {
  std::size_t n = 0;
  ended = false;
  while (n < size) {
    ssize_t got = read(fd, out + n, size - n);
    if (got > 0) {
      n += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      ended = true;
      break;
    }
  }
  return n;
}

// Runs the command once and returns its output (at most 4095 bytes). The
// shell runs in a process group of its own, ended with the run.
void run_once(const Worker& w, char* out) {
  out[0] = '\0';
  int fd = -1;
  pid_t command = thread_spawn_command(w.command.c_str(), &fd);
  if (command < 0) {
    log_error("exec error: could not run pipe '%s': %s", w.command.c_str(), std::strerror(errno));
    return;
  }
  bool ended = false;
  std::size_t n = read_output(fd, out, kOutputSize - 1, ended);
  close(fd);
  if (n == 0) log_error("exec error: could not read from pipe '%s': %s", w.command.c_str(), std::strerror(errno));
  out[n] = '\0';
  thread_end_command(command, ended);
  strip_line_ends(out, n);
}

// The worker process: runs for ever.
void worker_loop(void* data) {
  Worker& w = *static_cast<Worker*>(data);
  putenv(const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"));
  char output[kOutputSize];
  for (;;) {
    run_once(w, output);
    mutex_lock(w.lock);
    std::memcpy(w.output, output, std::strlen(output) + 1);
    mutex_unlock(w.lock);
    clock_sleep_us(w.pause_us);
  }
}

void release(Worker& w) {
  if (w.process > 0) thread_destroy(w.process);
  if (w.lock >= 0) mutex_destroy(w.lock);
  if (w.output != nullptr) shm_destroy(w.segment, w.output);
  w = Worker{};
}

// Starts a worker for a new command; returns false after a logged failure.
bool start_worker(const char* command, const std::string& key, int delay_ms) {
  if (state.last >= kMaxWorkers - 1) {
    log_error("cannot create exec thread <%s>: thread buffer full!", command);
    return false;
  }
  Worker& w = state.workers[state.last + 1];
  w.pause_us = static_cast<int64_t>(delay_ms) * 1000;
  w.command = command;
  w.key = key;
  w.lock = mutex_create();
  void* block = nullptr;
  w.segment = shm_create(&block, kOutputSize);
  if (w.segment < 0) {
    log_error("cannot create exec thread <%s>: shared memory allocation failed!", command);
    release(w);
    return false;
  }
  w.output = static_cast<char*>(block);
  w.output[0] = '\0';
  char name[10];
  format_bounded(name, sizeof name, "exec-%s", key.c_str());
  w.process = thread_create(name, worker_loop, &w);
  if (w.process < 0) {
    log_error("cannot create exec thread <%s>: fork failed?!", command);
    release(w);
    return false;
  }
  ++state.last;
  return true;
}

const char* copy_output(const std::string& key) {
  for (int i = 0; i <= state.last; ++i) {
    Worker& w = state.workers[i];
    if (w.key != key) continue;
    mutex_lock(w.lock);
    table_put(state.table, key.c_str(), w.output);
    mutex_unlock(w.lock);
    return table_get(state.table, key.c_str(), nullptr);
  }
  log_error("internal error: could not find thread exec-%s", key.c_str());
  return "";
}

void my_exec(Result& result, int, Result* argv[]) {
  const char* command = result_text(argv[0]);
  int delay = result_to_int(argv[1]);
  std::string key = command_key(command);
  int64_t age = table_age(state.table, key.c_str());

  if (age < 0) {
    table_put(state.table, key.c_str(), "");
    if (delay < kMinDelayMs) {
      log_error("exec(%s): delay %d is too short! using 10 msec", command, delay);
      delay = kMinDelayMs;
    }
    start_worker(command, key, delay);
    result_set_string(result, "");
    return;
  }
  if (age < 1 || age > 10) {
    result_set_string(result, copy_output(key));
    return;
  }
  const char* stored = table_get(state.table, key.c_str(), nullptr);
  result_set_string(result, stored != nullptr ? stored : "");
}

}  // namespace

int plugin_init_exec() {
  table_init(state.table);
  eval_add_function("exec", 2, my_exec);
  return 0;
}

void plugin_exit_exec() {
  for (int i = 0; i <= state.last; ++i) release(state.workers[i]);
  state.last = -1;
  table_destroy(state.table);
}
