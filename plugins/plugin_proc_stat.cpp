// The proc_stat plugin: the kernel's global counters from /proc/stat, their
// rates, and the processor load in percent.
//
// The file stays open and is read at most once per 10 ms, however many
// expressions ask. Each read is kept, every line cut after the numbers a key
// can name, in a ring of 64 time-stamped reads,
// so any key can be asked for its change per second, even the first time it
// is asked, while a read costs one copy and no lookups: a key's line is found
// only when the key is asked, and its position is remembered for the next
// read. Keys name the columns of a line: "cpu0.user" is column 1 of the line
// "cpu0", "intr.3" column 5 of "intr", "ctxt" column 1 of "ctxt". Old
// kernels' "disk_io:" line is parsed on every read into a keyed table,
// which the pattern sums of proc_stat::disk run over.
//
//   "proc_stat"(key)             newest value as a string
//   "proc_stat"(key, delay)      change per second over delay ms (0: value)
//   "proc_stat::cpu"(field, delay)          share of user, nice, system,
//                                           idle or busy time in percent
//   "proc_stat::disk"(device, field, delay) summed rates of "disk_io:" keys

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "core/ascii_case.h"
#include "core/clock.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "plugins/keyed_table.h"
#include "eval/number_text.h"
#include "eval/plugins.h"
#include "plugins/kept_file.h"
#include "plugins/plugin_text.h"

namespace {

constexpr const char* kPath = "/proc/stat";
constexpr int kReuseMs = 10;
constexpr std::size_t kLineMax = 1023;
constexpr std::size_t kKeySize = 32;
constexpr int kDepth = kTableHistoryDepth;
constexpr const char* kCpuFields[] = {"user", "nice", "system", "idle"};
constexpr int kIntrLines = 16;     // interrupt lines with a key of their own
constexpr int kRememberedLines = 16;

KeyedTable table;  // the "disk_io:" keys only
KeptFile file(kPath, O_RDONLY, KeptFile::Ending::kShortRead);

struct Snapshot {
  std::string text;      // the lines of one read, each ending in '\n'
  int64_t stamp_us = 0;
  bool stored = false;
};

// The ring runs backwards like a keyed table's: the newest read is at index,
// the one before it at index + 1 (mod kDepth).
struct History {
  Snapshot reads[kDepth];
  int index = 0;
  bool any = false;  // something was read since the start
};
History history;

// Where lines were found: the next read has them at the same offset.
struct LineHint {
  std::string name;
  std::size_t offset = 0;
};
LineHint hints[kRememberedLines];
int next_hint = 0;

std::string cut_buffer;  // one read's kept lines while they are cut

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The line up to the end of its word number `words` (counted from 1).
std::string_view first_words(std::string_view line, int words) {
  std::size_t i = 0, n = line.size(), end = 0;
  for (int count = 0; count < words; ++count) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    while (i < n && !is_blank(line[i])) ++i;
    end = i;
  }
  return line.substr(0, end);
}

// Column n of a line (words separated by runs of blanks), empty if missing.
std::string_view column_of(std::string_view line, int n) {
  std::size_t i = 0, size = line.size();
  for (int count = 0;; ++count) {
    while (i < size && is_blank(line[i])) ++i;
    std::size_t start = i;
    while (i < size && !is_blank(line[i])) ++i;
    if (count == n || start == size) return line.substr(start, i - start);
  }
}

// A column as atof reads it.
double number_of(std::string_view text) {
  char buffer[64];
  return number_from_text(copy_text(buffer, sizeof buffer, text));
}

// ---- Reading -----------------------------------------------------------

// Old kernels' "disk_io: (major,minor):(io,rio,rblk,wio,wblk) ..." as
// disk_io.major:minor.io and so on.
void parse_disk_io(std::string_view line) {
  static constexpr std::string_view kFields[] = {"io", "rio", "rblk", "wio", "wblk"};
  Words words(line, " \t\n():,");
  words.next();
  for (;;) {
    std::string_view major = words.next(), minor = words.next();
    if (minor.empty()) return;
    char dev[kKeySize], key[kKeySize];
    std::size_t n = std::min(major.size(), sizeof dev - 2);
    std::memcpy(dev, major.data(), n);
    dev[n++] = ':';
    copy_text(dev + n, sizeof dev - n, minor);
    for (std::string_view field : kFields) {
      std::string_view value = words.next();
      if (value.empty()) return;
      table_put_delta(table, join_key(key, sizeof key, {"disk_io", dev, field}), value);
    }
  }
}

// Words of a line that keys can name (its first word included): the rest
// would only take room in every read of the ring.
int kept_words(std::string_view line) {
  if (line.starts_with("cpu")) return 5;
  if (line.starts_with("page ") || line.starts_with("swap ")) return 3;
  if (line.starts_with("intr ")) return 2 + kIntrLines;
  return 2;
}

int read_stat() {
  int64_t now_us = clock_now_us();
  const Snapshot& newest = history.reads[history.index];
  if (history.any && within_reuse_window((now_us - newest.stamp_us) / 1000, kReuseMs)) return 0;
  if (!file.is_open() && file.open() < 0) {
    log_error("fopen(%s) failed: %s", file.path(), std::strerror(errno));
    return -1;
  }
  if (file.read_all() < 0) {
    log_error("read(%s) failed: %s", file.path(), std::strerror(errno));
    file.close();  // opened again by the next call
    return -1;
  }
  history.index = history.index == 0 ? kDepth - 1 : history.index - 1;
  Snapshot& read = history.reads[history.index];
  // Each kept line is at most its line and a line feed, so the lines are cut
  // into a buffer of the read's size; the ring keeps only what was kept.
  std::string_view text = file.text();
  cut_buffer.resize(text.size() + 1);
  char* kept = cut_buffer.data();
  table_begin_stores(table, now_us);
  for_each_line(text, kLineMax, [&kept](std::string_view line) {
    if (line.starts_with("disk_io:")) {
      parse_disk_io(line);
      return;
    }
    std::string_view words = first_words(line, kept_words(line));
    std::memcpy(kept, words.data(), words.size());
    kept += words.size();
    *kept++ = '\n';
  });
  read.text.assign(cut_buffer.data(), static_cast<std::size_t>(kept - cut_buffer.data()));
  table_end_stores(table);
  read.stamp_us = now_us;
  read.stored = true;
  history.any = true;
  return 0;
}

// ---- Finding values ----------------------------------------------------

bool line_named(std::string_view text, std::size_t offset, std::string_view name, std::string_view& line) {
  if (offset >= text.size() || (offset > 0 && text[offset - 1] != '\n')) return false;
  std::string_view rest = text.substr(offset);
  if (!rest.starts_with(name) || (rest.size() > name.size() && !is_blank(rest[name.size()]))) return false;
  line = rest.substr(0, rest.find('\n'));
  return true;
}

// The line of a read whose first word is name (exactly), tried first where
// it was last time.
bool find_line(const Snapshot& read, std::string_view name, std::string_view& line) {
  std::string_view text = read.text;
  LineHint* hint = nullptr;
  for (LineHint& h : hints) {
    if (h.name == name) hint = &h;
  }
  if (hint != nullptr && line_named(text, hint->offset, name, line)) return true;
  for (std::size_t offset = 0; offset < text.size();) {
    if (line_named(text, offset, name, line)) {
      if (hint == nullptr) {
        hint = &hints[next_hint];
        next_hint = (next_hint + 1) % kRememberedLines;
        hint->name = name;
      }
      hint->offset = offset;
      return true;
    }
    std::size_t end = text.find('\n', offset);
    if (end == std::string_view::npos) break;
    offset = end + 1;
  }
  return false;
}

// The first word of a line of the newest read that equals name without
// regard to case.
bool stored_name(std::string_view name, std::string& stored) {
  std::string_view text = history.reads[history.index].text;
  while (!text.empty()) {
    std::string_view line = text.substr(0, text.find('\n'));
    std::string_view word = column_of(line, 0);
    if (ascii_case_equal(word, name)) {
      stored.assign(word);
      return true;
    }
    text.remove_prefix(std::min(line.size() + 1, text.size()));
  }
  return false;
}

bool single_kind(std::string_view name) {
  return !name.starts_with("cpu") && name != "page" && name != "swap" && name != "intr";
}

// The column that a line's field names: -1 for a field the line kind has
// no key for.
int field_column(std::string_view name, const char* field) {
  if (name.starts_with("cpu")) {
    for (int i = 0; i < 4; ++i) {
      if (ascii_case_equal(field, kCpuFields[i])) return i + 1;
    }
  } else if (name == "page" || name == "swap") {
    if (ascii_case_equal(field, "in")) return 1;
    if (ascii_case_equal(field, "out")) return 2;
  } else if (name == "intr") {
    if (ascii_case_equal(field, "sum")) return 1;
    // "0" to "15", written as the keys were: no sign, no leading zero.
    std::string_view digits(field);
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    if (n < kIntrLines) return n + 2;
  }
  return -1;
}

// Where a key's value lives: a line name and column, or (disk_io keys) the
// keyed table.
struct Place {
  std::string line;
  int column = -1;
  bool in_table = false;
};

bool find_place(const char* key, Place& place) {
  if (ascii_case_equal(std::string_view(key).substr(0, 8), "disk_io.")) {
    place.in_table = true;
    return true;
  }
  if (stored_name(key, place.line)) {
    place.column = 1;
    return single_kind(place.line);
  }
  const char* dot = std::strchr(key, '.');
  if (dot == nullptr || !stored_name(std::string_view(key, static_cast<std::size_t>(dot - key)), place.line)) {
    return false;
  }
  place.column = field_column(place.line, dot + 1);
  return place.column >= 0;
}

// Column text of the newest read, or false when its line is missing.
bool newest_text(const Place& place, std::string_view& text) {
  std::string_view line;
  if (!find_line(history.reads[history.index], place.line, line)) return false;
  text = column_of(line, place.column);
  return true;
}

// A line of the newest read and of the read a rate compares it with: the
// first read older than delay_ms before the newest (or the oldest one kept);
// reads without the line do not count.
struct RateLines {
  std::string_view now, then;
  double seconds = 0;  // between the two reads; 0 without an older one
};

bool rate_lines(std::string_view name, int delay_ms, RateLines& lines) {
  if (!find_line(history.reads[history.index], name, lines.now)) return false;
  lines.seconds = 0;
  if (delay_ms == 0) return true;
  const Snapshot& newest = history.reads[history.index];
  int64_t target_us = newest.stamp_us - static_cast<int64_t>(delay_ms) * 1000;
  const Snapshot* older = nullptr;
  for (int i = 1; i < kDepth; ++i) {
    const Snapshot& read = history.reads[(history.index + i) % kDepth];
    if (!read.stored) break;
    std::string_view line;
    if (!find_line(read, name, line)) continue;
    older = &read;
    lines.then = line;
    if (read.stamp_us < target_us) break;
  }
  if (older != nullptr) lines.seconds = static_cast<double>(newest.stamp_us - older->stamp_us) / 1000000.0;
  return true;
}

// As a keyed table's rate: with delay_ms 0 the newest value, otherwise the
// change per second of the column between the two lines.
double column_rate(const RateLines& lines, int column, int delay_ms) {
  double now_value = number_of(column_of(lines.now, column));
  if (delay_ms == 0) return now_value;
  if (lines.seconds <= 0) return 0;
  double old_value = number_of(column_of(lines.then, column));
  // A counter that went backwards was reset or wrapped: no rate for this span.
  return now_value >= old_value ? (now_value - old_value) / lines.seconds : 0;
}

double place_delta(const Place& place, int delay_ms) {
  RateLines lines;
  return rate_lines(place.line, delay_ms, lines) ? column_rate(lines, place.column, delay_ms) : 0;
}

// ---- Functions ---------------------------------------------------------

void my_proc_stat(Result& result, int argc, Result* argv[]) {
  if (argc != 1 && argc != 2) {
    log_error("proc_stat(): wrong number of parameters");
    result_set_string(result, "");
    return;
  }
  if (read_stat() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* key = result_text(argv[0]);
  Place place;
  bool found = find_place(key, place);
  if (argc == 1) {
    std::string_view text;
    char value[kTableColumnMax + 1] = "";
    if (found && place.in_table) {
      const char* stored = table_get(table, key, nullptr);
      copy_text(value, sizeof value, stored != nullptr ? stored : "");
    } else if (found && newest_text(place, text)) {
      copy_text(value, sizeof value, text);
    }
    result_set_string(result, value);
    return;
  }
  int delay = whole_argument(argv[1]);
  double rate = !found ? 0 : place.in_table ? table_get_delta(table, key, nullptr, delay) : place_delta(place, delay);
  result_set_number(result, rate);
}

void my_cpu(Result& result, int, Result* argv[]) {
  if (read_stat() < 0) {
    result_set_string(result, "");
    return;
  }
  const char* field = result_text(argv[0]);
  int delay = whole_argument(argv[1]);
  double shares[4] = {0, 0, 0, 0};
  RateLines lines;
  if (rate_lines("cpu", delay, lines)) {
    for (int i = 0; i < 4; ++i) shares[i] = column_rate(lines, i + 1, delay);
  }
  auto [user, nice, system, idle] = shares;
  double total = user + nice + system + idle;

  double value = 0;
  if (ascii_case_equal(field, "user")) value = user;
  else if (ascii_case_equal(field, "nice")) value = nice;
  else if (ascii_case_equal(field, "system")) value = system;
  else if (ascii_case_equal(field, "idle")) value = idle;
  else if (ascii_case_equal(field, "busy")) value = total - idle;
  else log_error("proc_stat::cpu(): unknown field '%s'", field);
  result_set_number(result, total > 0 ? value * 100 / total : 0);
}

void my_disk(Result& result, int, Result* argv[]) {
  if (read_stat() < 0) {
    result_set_string(result, "");
    return;
  }
  char pattern[32];
  format_bounded(pattern, sizeof pattern, "disk_io\\.%s\\.%s", result_text(argv[0]), result_text(argv[1]));
  result_set_number(result, table_get_regex(table, pattern, nullptr, whole_argument(argv[2])));
}

void forget_reads() {
  for (Snapshot& read : history.reads) read = Snapshot{};
  history.index = 0;
  history.any = false;
  for (LineHint& h : hints) h = LineHint{};
  next_hint = 0;
  std::string().swap(cut_buffer);
}

}  // namespace

int plugin_init_proc_stat() {
  table_init(table);
  forget_reads();
  eval_add_function("proc_stat", -1, my_proc_stat);
  eval_add_function("proc_stat::cpu", 2, my_cpu);
  eval_add_function("proc_stat::disk", 3, my_disk);
  return 0;
}

void plugin_exit_proc_stat() {
  file.close();
  table_destroy(table);
  forget_reads();
}
