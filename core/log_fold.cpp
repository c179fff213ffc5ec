#include "core/log_fold.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kLineSize = 256;
constexpr int kRemembered = 64;                 // distinct lines watched for repeats
constexpr int kSources = 32;                    // sources whose lines are counted
constexpr int kSourceName = 32;                 // "Evaluator", "drv_generic_serial", ...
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

// The lines of one source (the word before the first colon; "" for lines
// without one, and for sources beyond the table) in its current minute.
struct Source {
  bool used = false;
  char name[kSourceName] = {};
  int64_t window_start_us = 0;  // the first line of its minute
  int written = 0;              // lines written in that minute
  int dropped = 0;              // lines dropped in it, not yet reported
  int dropped_level = 0;        // the most important level among them
};

struct FoldState {
  Seen seen[kRemembered];
  const Seen* last_written = nullptr;  // the entry whose line or summary was written last
  Source sources[kSources];            // [0] is the source "" (lines of no known source)
};
FoldState state;

// The summary names the line unless it directly follows it.
void write_summary(Seen& s, FoldWriter write) {
  char line[kLineSize];
  int n = std::snprintf(line, sizeof line, "last message repeated %d times", s.repeats);
  if (state.last_written != &s) {
    // The line it stands for, cut to the line size as every line is.
    std::size_t used = static_cast<std::size_t>(n);
    int room = static_cast<int>(sizeof line - used) - 3;
    std::snprintf(line + used, sizeof line - used, ": %.*s", room, s.text);
  }
  write(s.level, line);
  state.last_written = &s;
  s.repeats = 0;
}

void write_dropped(Source& s, FoldWriter write) {
  char line[kLineSize];
  if (s.name[0] == '\0') {
    std::snprintf(line, sizeof line, "log: %d more lines in a minute were left out (at most %d a minute)", s.dropped,
                  kSourceLinesPerMinute);
  } else {
    std::snprintf(line, sizeof line, "log: %d more lines of '%s' in a minute were left out (at most %d a minute)",
                  s.dropped, s.name, kSourceLinesPerMinute);
  }
  write(s.dropped_level, line);
  state.last_written = nullptr;
  s.dropped = 0;
}

void summarize_due(int64_t now_us, FoldWriter write) {
  for (Seen& s : state.seen) {
    if (s.used && s.repeats > 0 && now_us - s.window_start_us >= kWindowUs) {
      write_summary(s, write);
      s.window_start_us = now_us;
    }
  }
  for (Source& s : state.sources) {
    if (s.used && now_us - s.window_start_us >= kWindowUs) {
      if (s.dropped > 0) write_dropped(s, write);
      s.written = 0;
      s.window_start_us = now_us;
    }
  }
}

Seen* find(int level, const char* line) {
  for (Seen& s : state.seen)
    if (s.used && s.level == level && std::strcmp(s.text, line) == 0) return &s;
  return nullptr;
}

// A free entry, or the one seen longest ago after its summary.
Seen& take_entry(FoldWriter write) {
  Seen* oldest = &state.seen[0];
  for (Seen& s : state.seen) {
    if (!s.used) return s;
    if (s.last_seen_us < oldest->last_seen_us) oldest = &s;
  }
  if (oldest->repeats > 0) write_summary(*oldest, write);
  return *oldest;
}

// The word before the line's first colon, when it names a module: letters,
// digits and "_+-." only ("drv_generic_serial", "Beckmann+Egle").
void source_name(const char* line, char (&name)[kSourceName]) {
  name[0] = '\0';
  int n = 0;
  for (; n < kSourceName - 1 && line[n] != '\0' && line[n] != ':'; ++n) {
    char c = line[n];
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                c == '+' || c == '-' || c == '.';
    if (!word) return;
  }
  if (n == 0 || line[n] != ':') return;
  std::memcpy(name, line, static_cast<std::size_t>(n));
  name[n] = '\0';
}

// The source of line; a new one gets a free entry, or shares the first
// ("") when the table is full.
Source& source_of(const char* line, int64_t now_us) {
  char name[kSourceName];
  source_name(line, name);
  Source* free_entry = nullptr;
  for (Source& s : state.sources) {
    if (s.used && std::strcmp(s.name, name) == 0) return s;
    if (!s.used && free_entry == nullptr && &s != &state.sources[0]) free_entry = &s;
  }
  Source& s = name[0] == '\0' || free_entry == nullptr ? state.sources[0] : *free_entry;
  if (!s.used) {
    s.used = true;
    std::snprintf(s.name, sizeof s.name, "%s", &s == &state.sources[0] ? "" : name);
    s.window_start_us = now_us;
  }
  return s;
}

// Counts a line its source may write; false when the source has written
// its lines of this minute already (the line is dropped and counted).
bool source_admits(int level, const char* line, int64_t now_us) {
  Source& s = source_of(line, now_us);
  if (s.written < kSourceLinesPerMinute) {
    ++s.written;
    return true;
  }
  if (s.dropped == 0 || level < s.dropped_level) s.dropped_level = level;
  ++s.dropped;
  return false;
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
    if (!source_admits(level, line, now_us)) return false;
    s->window_start_us = now_us;
    state.last_written = s;
    return true;
  }
  if (!source_admits(level, line, now_us)) return false;
  Seen& fresh = take_entry(write);
  fresh.used = true;
  fresh.level = level;
  std::snprintf(fresh.text, sizeof fresh.text, "%s", line);
  fresh.window_start_us = fresh.last_seen_us = now_us;
  fresh.repeats = 0;
  state.last_written = &fresh;
  return true;
}

void log_fold_flush(FoldWriter write) {
  for (Seen& s : state.seen)
    if (s.used && s.repeats > 0) write_summary(s, write);
  for (Source& s : state.sources)
    if (s.used && s.dropped > 0) write_dropped(s, write);
}

void log_fold_reset() { state = FoldState{}; }
