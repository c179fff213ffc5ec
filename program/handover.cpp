// The hand-over's layout: a first line "statorium hand-over", then one
// field after the other, each "NAME LENGTH\n", LENGTH bytes and "\n".
#include "program/handover.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/cfg.h"
#include "core/log.h"
#include "drivers/generic/drv.h"

namespace {

// The value is just the descriptor's decimal number, such as "7": handover_pass writes it,
// handover_take reads and removes it.
constexpr const char* kVariable = "STATORIUM_HANDOVER";
// genuine looks for this name in the descriptor's /proc link, so creation and check must share it.
constexpr const char* kMemoryName = "statorium-handover";
constexpr const char* kMagic = "statorium hand-over\n";
constexpr int kAllSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// What handover_take found, until handover_apply.
std::optional<Handover> taken;

// add_field(out, "seen", "abc") appends "seen 3\nabc\n". Since the length goes ahead, a value may
// hold blanks and newlines; a name may not.
void add_field(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

bool write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, or the loop could spin without progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[65536];
  for (off_t offset = 0;;) {
    // After write_all the file offset stands at the end, so a plain read would find nothing; pread
    // starts at 0 and leaves that offset alone.
    ssize_t n = pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
}

// A memory file of this program, sealed against every change.
bool genuine(int fd) {
  // A closed descriptor or one without seals gives -1 or another mask and fails here too.
  if (fcntl(fd, F_GET_SEALS) != kAllSeals) return false;
  char link[64], target[128];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  std::string expected = std::string("/memfd:") + kMemoryName;
  // The kernel adds " (deleted)" to the link, hence the blank; a longer name with the same
  // beginning is refused.
  return std::strncmp(target, expected.c_str(), expected.size()) == 0 &&
         (target[expected.size()] == '\0' || target[expected.size()] == ' ');
}

// Parses the fields after the first line; false on anything malformed.
bool parse(const std::string& bytes, Handover& out) {
  std::size_t at = std::strlen(kMagic);
  if (bytes.compare(0, at, kMagic) != 0) return false;
  while (at < bytes.size()) {
    std::size_t blank = bytes.find(' ', at), end = bytes.find('\n', at);
    if (blank == std::string::npos || end == std::string::npos || blank > end) return false;
    std::string name = bytes.substr(at, blank - at);
    char* stop = nullptr;
    unsigned long long length = std::strtoull(bytes.c_str() + blank + 1, &stop, 10);
    // The digits must run up to the newline, and the value must fit in what follows it. For "seen
    // 3\nabc\n" 4 bytes remain, so 3 passes.
    if (stop != bytes.c_str() + end || length > bytes.size() - end - 1) return false;
    std::string value = bytes.substr(end + 1, length);
    at = end + 1 + length;
    if (at >= bytes.size() || bytes[at] != '\n') return false;
    ++at;
    // Unknown names are skipped, and a repeated field keeps its last value.
    if (name == "config-file") out.config_file = value;
    else if (name == "config") out.config = value;
    else if (name == "seen") out.seen = value;
  }
  return !out.config_file.empty();
}

}  // namespace

int handover_open() {
  // Without MFD_ALLOW_SEALING the seals of handover_fill would be refused.
  int fd = memfd_create(kMemoryName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) log_error("statorium: reload: memfd_create() failed: %s", std::strerror(errno));
  return fd;
}

bool handover_fill(int fd, const Handover& handover) {
  std::string bytes = kMagic;
  add_field(bytes, "config-file", handover.config_file);
  add_field(bytes, "config", handover.config);
  if (!handover.seen.empty()) add_field(bytes, "seen", handover.seen);
  // Sealing comes last, because F_SEAL_WRITE would stop the writing itself.
  return write_all(fd, bytes) && fcntl(fd, F_ADD_SEALS, kAllSeals) == 0;
}

int handover_create(const Handover& handover) {
  int fd = handover_open();
  if (fd < 0) return -1;
  if (!handover_fill(fd, handover)) {
    // Logged before close(), which may change errno.
    log_error("statorium: reload: cannot write the checked configuration: %s", std::strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

bool handover_read(int fd, Handover& handover) {
  std::string bytes;
  Handover parsed;
  // The seals are checked before the bytes are read, so these cannot change in between. The
  // caller's handover is touched only after all three steps succeed.
  if (!genuine(fd) || !read_all(fd, bytes) || !parse(bytes, parsed)) return false;
  handover = std::move(parsed);
  return true;
}

void handover_pass(int fd) {
  setenv(kVariable, std::to_string(fd).c_str(), 1);
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

void handover_take() {
  taken.reset();
  const char* value = getenv(kVariable);
  if (value == nullptr) return;
  char* stop = nullptr;
  long fd = std::strtol(value, &stop, 10);
  // 0 to 2 are the standard streams and never count as a hand-over.
  bool number = stop != value && *stop == '\0' && fd >= 3 && fd < 65536;
  unsetenv(kVariable);  // for this run only, not for the commands it starts
  Handover handover;
  // A descriptor that fails the check stays open, since it is not known to be a hand-over.
  if (!number || !handover_read(static_cast<int>(fd), handover)) return;
  close(static_cast<int>(fd));
  taken = std::move(handover);
}

void handover_apply() {
  if (!taken) return;
  // Only config is moved out; config_file must stay intact for the same call, and taken is reset
  // last because the pointers passed here point into it.
  config_preload(std::move(taken->config), taken->config_file.c_str());
  if (!taken->seen.empty()) drv_remember_seen(taken->seen.c_str());
  taken.reset();
}
