#include "plugins/keyed_table.h"

#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ascii_case.h"
#include "core/clock.h"
#include "core/log.h"
#include "eval/number_text.h"

namespace {

constexpr const char* kDefaultDelimiters = " \t\n";

bool key_less(const TableEntry& a, const TableEntry& b) { return ascii_case_compare(a.key.c_str(), b.key.c_str()) < 0; }

void sort_if_needed(KeyedTable& table) {
  if (table.sorted) return;
  std::sort(table.entries.begin(), table.entries.end(), key_less);
  table.sorted = true;
}

// Binary search (case-insensitive) while sorted; otherwise, or when that
// misses, a scan for the exact key.
TableEntry* find_entry(KeyedTable& table, const char* key) {
  auto& entries = table.entries;
  if (table.sorted) {
    auto it = std::lower_bound(entries.begin(), entries.end(), key, [](const TableEntry& e, const char* k) {
      return ascii_case_compare(e.key.c_str(), k) < 0;
    });
    if (it != entries.end() && ascii_case_compare(it->key.c_str(), key) == 0) return &*it;
  }
  for (TableEntry& e : entries) {
    if (e.key == key) return &e;
  }
  return nullptr;
}

// During a refresh: the entry the same store found last time, when it still
// holds this key; records where the store lands for the next refresh.
TableEntry* hinted_entry(KeyedTable& table, const char* key) {
  std::size_t n = table.store_count;
  if (n < table.store_hints.size()) {
    int hint = table.store_hints[n];
    if (hint >= 0 && static_cast<std::size_t>(hint) < table.entries.size() &&
        table.entries[static_cast<std::size_t>(hint)].key == key) {
      return &table.entries[static_cast<std::size_t>(hint)];
    }
  } else {
    table.store_hints.resize(n + 1, -1);
  }
  TableEntry* entry = find_entry(table, key);
  table.store_hints[n] = entry != nullptr ? static_cast<int>(entry - table.entries.data()) : -1;
  return entry;
}

TableEntry& entry_for_store(KeyedTable& table, const char* key, int depth) {
  TableEntry* entry = table.refreshing ? hinted_entry(table, key) : find_entry(table, key);
  if (entry == nullptr) {
    table.entries.push_back(TableEntry{key, 0, depth, std::vector<TableSample>(static_cast<std::size_t>(depth))});
    table.sorted = false;
    if (table.refreshing) table.store_hints[table.store_count] = static_cast<int>(table.entries.size() - 1);
    return table.entries.back();
  }
  if (entry->depth < depth) {
    entry->slots.resize(static_cast<std::size_t>(depth));
    entry->depth = depth;
  }
  return *entry;
}

TableEntry* store(KeyedTable& table, const char* key, std::string_view value, int depth) {
  TableEntry& entry = entry_for_store(table, key, depth);
  if (entry.depth > 1) entry.index = entry.index == 0 ? entry.depth - 1 : entry.index - 1;
  TableSample& slot = entry.slots[static_cast<std::size_t>(entry.index)];
  slot.text.assign(value);  // keeps the buffer's capacity
  table.stamp_us = table.refreshing ? table.refresh_stamp_us : clock_now_us();
  if (table.refreshing) ++table.store_count;
  table.stored = true;
  slot.stamp_us = table.stamp_us;
  slot.stored = true;
  return &entry;
}

int column_number(const KeyedTable& table, const char* name) {
  if (name == nullptr || *name == '\0') return -1;
  auto it = std::lower_bound(table.columns.begin(), table.columns.end(), name,
                             [](const TableColumn& c, const char* n) { return ascii_case_compare(c.name.c_str(), n) < 0; });
  if (it == table.columns.end() || ascii_case_compare(it->name.c_str(), name) != 0) return -1;
  return it->number;
}

double sample_number(const KeyedTable& table, const TableSample& sample, int column) {
  return number_from_text(table_split(sample.text.c_str(), column, table.delimiters.c_str()));
}

// The sample to measure against: the first one older than target_us, or the
// oldest one stored when the history does not reach that far back.
const TableSample* older_sample(const TableEntry& entry, int64_t target_us) {
  const TableSample* older = nullptr;
  for (int i = 1; i < entry.depth; ++i) {
    const TableSample& s = entry.slots[static_cast<std::size_t>((entry.index + i) % entry.depth)];
    if (!s.stored) break;
    older = &s;
    if (s.stamp_us < target_us) break;
  }
  return older;
}

double entry_delta(const KeyedTable& table, const TableEntry& entry, int column, int delay_ms) {
  const TableSample& newest = entry.slots[static_cast<std::size_t>(entry.index)];
  double now_value = sample_number(table, newest, column);
  if (delay_ms == 0) return now_value;

  const TableSample* older = older_sample(entry, newest.stamp_us - static_cast<int64_t>(delay_ms) * 1000);
  if (older == nullptr) return 0;
  double old_value = sample_number(table, *older, column);
  double dt = static_cast<double>(newest.stamp_us - older->stamp_us) / 1000000.0;
  // A counter that went backwards was reset or wrapped: no rate for this span.
  if (dt > 0 && now_value >= old_value) return (now_value - old_value) / dt;
  return 0;
}

// Widgets ask the same few patterns on every tick, and compiling one costs
// more than the whole sum, so the last few compiled patterns are kept.
class PatternCache {
 public:
  ~PatternCache() {
    for (Slot& s : slots_) clear(s);
  }
  // The compiled pattern, or nullptr after logging why it does not compile.
  const regex_t* get(const char* pattern) {
    for (Slot& s : slots_) {
      if (s.valid && s.text == pattern) return &s.re;
    }
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % kSlots;
    clear(slot);
    int status = regcomp(&slot.re, pattern, REG_ICASE | REG_NOSUB);
    if (status != 0) {
      char message[32];  // the system's text, cut to 31 characters
      regerror(status, &slot.re, message, sizeof message);
      log_error("error in regular expression: %s", message);
      return nullptr;
    }
    slot.text = pattern;
    slot.valid = true;
    return &slot.re;
  }

 private:
  static constexpr int kSlots = 8;
  struct Slot {
    std::string text;
    regex_t re{};
    bool valid = false;
  };
  static void clear(Slot& s) {
    if (s.valid) regfree(&s.re);
    s.valid = false;
  }
  Slot slots_[kSlots];
  int next_ = 0;
};

const regex_t* compiled_pattern(const char* pattern) {
  static PatternCache cache;
  return cache.get(pattern);
}

}  // namespace

void table_init(KeyedTable& table) {
  table_destroy(table);
  table.delimiters = kDefaultDelimiters;
}

TableEntry* table_put(KeyedTable& table, const char* key, std::string_view value) {
  return store(table, key, value, kTableSingleDepth);
}

TableEntry* table_put_delta(KeyedTable& table, const char* key, std::string_view value) {
  return store(table, key, value, kTableHistoryDepth);
}

void table_begin_stores(KeyedTable& table, int64_t now_us) {
  table.refreshing = true;
  table.refresh_stamp_us = now_us;
  table.store_count = 0;
}

void table_end_stores(KeyedTable& table) {
  table.refreshing = false;
}

void table_set_columns(KeyedTable& table, int number, const char* name) {
  table.columns.push_back(TableColumn{name != nullptr ? name : "", number});
  std::stable_sort(table.columns.begin(), table.columns.end(), [](const TableColumn& a, const TableColumn& b) {
    return ascii_case_compare(a.name.c_str(), b.name.c_str()) < 0;
  });
}

void table_set_delimiter(KeyedTable& table, const char* characters) {
  table.delimiters = characters != nullptr ? characters : "";
}

const char* table_split(const char* text, int n, const char* delimiters) {
  static char column[kTableColumnMax + 1];
  if (n < 0) return text;
  const char* p = text;
  for (int i = 0;; ++i) {
    p += std::strspn(p, delimiters);
    std::size_t length = std::strcspn(p, delimiters);
    if (i == n) {
      length = std::min<std::size_t>(length, kTableColumnMax);
      std::memcpy(column, p, length);
      column[length] = '\0';
      return column;
    }
    if (length == 0) break;  // end of text: fewer columns than asked for
    p += length;
  }
  column[0] = '\0';
  return column;
}

const char* table_get(KeyedTable& table, const char* key, const char* column) {
  sort_if_needed(table);
  const TableEntry* entry = find_entry(table, key);
  if (entry == nullptr) return nullptr;
  const TableSample& newest = entry->slots[static_cast<std::size_t>(entry->index)];
  return table_split(newest.text.c_str(), column_number(table, column), table.delimiters.c_str());
}

double table_get_delta(KeyedTable& table, const char* key, const char* column, int delay_ms) {
  sort_if_needed(table);
  const TableEntry* entry = find_entry(table, key);
  return entry != nullptr ? entry_delta(table, *entry, column_number(table, column), delay_ms) : 0;
}

double table_get_regex(KeyedTable& table, const char* pattern, const char* column, int delay_ms) {
  const regex_t* re = compiled_pattern(pattern);
  if (re == nullptr) return 0;
  sort_if_needed(table);
  int n = column_number(table, column);
  double sum = 0;
  for (const TableEntry& entry : table.entries) {
    if (regexec(re, entry.key.c_str(), 0, nullptr, 0) == 0) sum += entry_delta(table, entry, n, delay_ms);
  }
  return sum;
}

int64_t table_age(KeyedTable& table, const char* key) {
  int64_t stamp_us = table.stamp_us;
  if (key != nullptr) {
    sort_if_needed(table);
    const TableEntry* entry = find_entry(table, key);
    if (entry == nullptr) return -1;
    stamp_us = entry->slots[static_cast<std::size_t>(entry->index)].stamp_us;
  } else if (!table.stored) {
    return -1;
  }
  return (clock_now_us() - stamp_us) / 1000;
}

void table_destroy(KeyedTable& table) {
  table.sorted = false;
  table.stored = false;
  table.stamp_us = 0;
  table.entries.clear();
  table.entries.shrink_to_fit();
  table.columns.clear();
  table.columns.shrink_to_fit();
  table.delimiters.clear();
  table.refreshing = false;
  table.store_count = 0;
  table.store_hints.clear();
  table.store_hints.shrink_to_fit();
}
