// Reading the configuration file: security checks, line trimming and the
// section path of nested, brace-delimited sections.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "core/log.h"
#include "core/section_kinds.h"

namespace {

constexpr std::size_t kLineBuffer = 256;   // at most 255 characters per read
constexpr std::size_t kPathLimit = 256;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Ownership and permission checks of the opened file; each failure is
// logged. Checking the descriptor that is then read, not the name, leaves no
// moment in which the name could be pointed at another file.
int check_file(int fd, const char* file) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    log_error("stat(%s) failed: %s", file, std::strerror(errno));
    return -1;
  }
  if (S_ISCHR(st.st_mode) && std::strcmp(file, "/dev/null") == 0 && st.st_rdev == makedev(1, 3)) return 0;
  int status = 0;
  if (!S_ISREG(st.st_mode)) {
    log_error("security error: '%s' is not a regular file", file);
    status = -1;
  }
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    log_error("security error: owner and/or group of '%s' don't match", file);
    status = -1;
  }
  if ((st.st_mode & 077) != 0) {
    log_error("security error: group or other have access to '%s'", file);
    status = -1;
  }
  return status;
}

// Opens the file for the checks: without blocking, so that a FIFO put in
// its place cannot hold the start-up, and without passing it on to commands.
int open_for_check(const char* file) {
  int fd = open(file, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is reported as the status query would; a file that is
    // there but cannot be read, as the open.
    const char* what = errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? "stat" : "open";
    log_error("%s(%s) failed: %s", what, file, std::strerror(errno));
    return -1;
  }
  return fd;
}

// A section that is open: where it began, and the path's length before it.
// A key or label may itself hold dots, so closing restores the length
// instead of cutting the path at its last dot.
struct OpenSection {
  int line;
  std::size_t outer_length;
};

// The state of one read: the file name, the line number and the section path.
struct Reader {
  const char* file;
  int line = 0;
  std::string path;
  std::vector<OpenSection> opened;  // innermost last

  int fail(const char* what) {
    log_error("error in config file '%s' line %d: %s", file, line, what);
    return -1;
  }
  int fail(const char* what, const std::string& name) {
    log_error("error in config file '%s' line %d: %s '%s' is invalid", file, line, what, name.c_str());
    return -1;
  }

  int open_section(const std::string& key, const std::string& label) {
    if (!config_valid_name(label, true)) return fail("section", label);
    if (path.size() + key.size() + label.size() + 3 > kPathLimit) return fail("section buffer overflow");
    if (opened.empty()) section_kinds_note(key, label, line);
    opened.push_back({line, path.size()});
    if (!path.empty()) path += '.';
    path += key;
    if (!label.empty()) path += ":" + label;
    return 0;
  }

  int close_section() {
    if (opened.empty()) return fail("unmatched closing brace");
    path.resize(opened.back().outer_length);
    opened.pop_back();
    return 0;
  }

  // Handles one raw line; 0 to go on, -1 to stop reading.
  int handle(const char* raw) {
    ++line;
    std::string text = config_strip(raw, true);
    if (text.empty()) return 0;
    config_quote_check(file, line, text);
    std::size_t blank = 0;
    while (blank < text.size() && !is_blank(text[blank])) ++blank;
    std::string key = text.substr(0, blank);
    std::string value = blank < text.size() ? config_strip(text.substr(blank), true) : "";
    bool opens = !value.empty() && value.back() == '{';
    if (opens) {
      value.pop_back();
      value = config_strip(value, false);
    } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (key == "}") {
      if (opens || !value.empty()) return fail("garbage after '}'");
      return close_section();
    }
    if (!config_valid_name(key, false)) return fail("key", key);
    if (opens) return open_section(key, value);
    config_add(path, key, value, 0, line);
    return 0;
  }
};

}  // namespace

std::string config_strip(const std::string& text, bool comments) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  std::size_t end = start;
  char quote = 0;
  for (; end < text.size(); ++end) {
    char c = text[end];
    if (c == '\n') break;
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (comments && c == '#' && (end == start || text[end - 1] != '\\')) {
      break;
    }
  }
  while (end > start && is_blank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

bool config_valid_name(const std::string& name, bool leading_digit) {
  if (name.empty()) return true;
  char first = name[0];
  if (first == '-' || first == '.') return false;
  // Dots join the parts of a key: none of them may be empty.
  if (name.back() == '.' || name.find("..") != std::string::npos) return false;
  if (!leading_digit && first >= '0' && first <= '9') return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Bytes read before (the checked copy a restart hands over), used by the
// next load of the same name instead of the file.
struct Preloaded {
  bool set = false;
  std::string file;
  std::string bytes;
};
Preloaded preloaded;

// The next raw line of bytes from offset, as a 256-byte fgets would give
// it: up to and including its line feed, at most 255 bytes.
std::string next_raw_line(const std::string& bytes, std::size_t& offset) {
  std::size_t end = bytes.find('\n', offset);
  std::size_t length = end == std::string::npos ? bytes.size() - offset : end - offset + 1;
  if (length > kLineBuffer - 1) length = kLineBuffer - 1;
  std::string raw = bytes.substr(offset, length);
  offset += length;
  return raw;
}

// Reads straight into bytes, sized by the file: no buffer of its own on the
// stack (the idle daemon's memory counts every page it ever touched).
int read_all(int fd, const char* file, std::string& bytes) {
  struct stat st;
  std::size_t size = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  bytes.assign(size + 1, '\0');  // one more: the end is seen without a second call
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      log_error("read(%s) failed: %s", file, std::strerror(errno));
      return -1;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  bytes.resize(used);
  return 0;
}

}  // namespace

int config_read_file(const char* file, std::string& bytes) {
  int fd = open_for_check(file);
  if (fd < 0) return -1;
  int status = check_file(fd, file);
  if (status == 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    status = read_all(fd, file, bytes);
  }
  close(fd);
  return status;
}

int config_load_bytes(const std::string& bytes, const char* file) {
  section_kinds_reset();
  Reader reader{file, 0, {}, {}};
  for (std::size_t offset = 0; offset < bytes.size();) {
    // c_str: a NUL byte ends the line's text, as it ends a line read by fgets.
    if (reader.handle(next_raw_line(bytes, offset).c_str()) < 0) return -1;
  }
  if (!reader.opened.empty()) {
    reader.fail("unbalanced braces");
    log_follow_up();
    log_error("error in config file '%s' line %d: section '%s' is not closed", file, reader.opened.back().line,
              reader.path.c_str());
    return -1;
  }
  config_set_source(file);
  return 0;
}

void config_preload(std::string bytes, const char* file) {
  preloaded.set = true;
  preloaded.file = file;
  preloaded.bytes = std::move(bytes);
}

int config_load(const char* file) {
  std::string bytes;
  if (preloaded.set && preloaded.file == file) {
    bytes.swap(preloaded.bytes);
    preloaded = Preloaded{};
  } else if (config_read_file(file, bytes) < 0) {
    return -1;
  }
  return config_load_bytes(bytes, file);
}
