#include "core/log_fold.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineSize = 256;
constexpr int kRemembered = 16;                 // distinct lines watched for repeats
constexpr int64_t kWindowUs = 60LL * 1000000;  // at most one summary per line a minute

// A line seen lately. Fixed arrays: the log must not allocate.
struct Seen {
  bool used = false;
  int level = 0;
  char text[kLineSize] = {};
  int64_t window_start_us = 0;  // its last writing or summary
  int64_t last_seen_us = 0;
  int repeats = 0;              // counted, not yet reported
};

Seen seen[kRemembered];
const Seen* last_written = nullptr;  // the entry whose line or summary was written last

// The summary names the line unless it directly follows it.
void write_summary(Seen& s, FoldWriter write) {
  char line[kLineSize];
  int n = std::snprintf(line, sizeof line, "last message repeated %d times", s.repeats);
  if (last_written != &s) {
    // The line it stands for, cut to the line size as every line is.
    std::size_t used = static_cast<std::size_t>(n);
    int room = static_cast<int>(sizeof line - used) - 3;
    std::snprintf(line + used, sizeof line - used, ": %.*s", room, s.text);
  }
  write(s.level, line);
  last_written = &s;
  s.repeats = 0;
}

void summarize_due(int64_t now_us, FoldWriter write) {
  for (Seen& s : seen) {
    if (s.used && s.repeats > 0 && now_us - s.window_start_us >= kWindowUs) {
      write_summary(s, write);
      s.window_start_us = now_us;
    }
  }
}

Seen* find(int level, const char* line) {
  for (Seen& s : seen)
    if (s.used && s.level == level && std::strcmp(s.text, line) == 0) return &s;
  return nullptr;
}

// A free entry, or the one seen longest ago after its summary.
Seen& take_entry(FoldWriter write) {
  Seen* oldest = &seen[0];
  for (Seen& s : seen) {
    if (!s.used) return s;
    if (s.last_seen_us < oldest->last_seen_us) oldest = &s;
  }
  if (oldest->repeats > 0) write_summary(*oldest, write);
  return *oldest;
}

}  // namespace

bool log_fold_admit(int level, const char* line, int64_t now_us, FoldWriter write) {
  summarize_due(now_us, write);
  Seen* s = find(level, line);
  if (s != nullptr) {
    s->last_seen_us = now_us;
    if (now_us - s->window_start_us < kWindowUs) {
      ++s->repeats;
      return false;
    }
    s->window_start_us = now_us;
    last_written = s;
    return true;
  }
  Seen& fresh = take_entry(write);
  fresh.used = true;
  fresh.level = level;
  std::snprintf(fresh.text, sizeof fresh.text, "%s", line);
  fresh.window_start_us = fresh.last_seen_us = now_us;
  fresh.repeats = 0;
  last_written = &fresh;
  return true;
}

void log_fold_flush(FoldWriter write) {
  for (Seen& s : seen)
    if (s.used && s.repeats > 0) write_summary(s, write);
}

void log_fold_reset() {
  for (Seen& s : seen) s = Seen{};
  last_written = nullptr;
}
