// file::readline: one line of a text file, read afresh on every call.
//
// The read runs in the main loop, so it is bounded: the file is opened
// without blocking (a FIFO nobody writes to gives no line instead of a
// wait), a line may be at most kLineCap bytes long, and one call scans at
// most kScanCap bytes, so /dev/zero or a huge sparse file cost little.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

constexpr std::size_t kKept = 79;          // characters of a line that are kept
constexpr std::size_t kLineCap = 4096;     // longer lines end the scan
constexpr std::size_t kScanCap = 1 << 20;  // bytes one call reads at most

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

// Scans for line wanted (1-based). Returns the number of lines seen and
// fills line with the last one; sets why when the scan stopped early.
int scan(int fd, int wanted, std::string& line, const char*& why) {
  char buffer[4096];
  int lines = 0;
  std::size_t length = 0, scanned = 0;  // length of the line being read
  bool open_line = false;
  while (lines < wanted) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or nothing there yet (EAGAIN)
    for (ssize_t i = 0; i < n && lines < wanted; ++i) {
      if (!open_line) {
        open_line = true;
        length = 0;
        line.clear();
      }
      char c = buffer[i];
      if (c == '\n') {
        ++lines;
        open_line = false;
        continue;
      }
      if (length < kKept) line += c;
      if (++length > kLineCap) {
        why = "line too long";
        return lines;
      }
    }
    scanned += static_cast<std::size_t>(n);
    if (lines < wanted && scanned >= kScanCap) {
      why = "file too large";
      return lines;
    }
  }
  if (open_line) ++lines;  // a last line without its newline
  return lines;
}

void my_readline(Result& result, int, Result* argv[]) {
  const char* name = result_text(argv[0]);
  int wanted = result_to_int(argv[1]);
  Descriptor file{open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) {
    log_error("readline couldn't open file '%s'", name);
    result_set_string(result, "");
    return;
  }
  std::string line;
  const char* why = nullptr;
  int lines = wanted >= 1 ? scan(file.fd, wanted, line, why) : 0;
  if (why != nullptr) {
    log_error("readline gave up on file '%s' before line %d: %s", name, wanted, why);
    result_set_string(result, "");
    return;
  }
  if (wanted >= 1 && lines == wanted) {
    result_set_string(result, line.c_str());
    return;
  }
  if (wanted >= 1) log_error("readline requested line %d but file only had %d lines", wanted, lines);
  result_set_string(result, "");
}

}  // namespace

int plugin_init_file() {
  eval_add_function("file::readline", 2, my_readline);
  return 0;
}

void plugin_exit_file() {}
