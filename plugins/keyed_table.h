// Keyed sample tables: a plugin's values by key, each with a short history of
// time-stamped samples, split into columns on request, with rates of change.
//
// Stores never sort, so a plugin can store a whole file of keys cheaply; the
// first read after new keys sorts once (case-insensitively) and later lookups
// use binary search. Time stamps come from the monotonic clock (core/clock.h).
// Tables are used from the main process only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// History depths: keys stored with table_put keep one sample, keys stored with
// table_put_delta keep a ring of 64.
inline constexpr int kTableSingleDepth = 1;
inline constexpr int kTableHistoryDepth = 64;
// Longest column text that a split returns.
inline constexpr int kTableColumnMax = 255;

struct TableSample {
  std::string text;      // buffer kept between stores
  int64_t stamp_us = 0;  // time of the store
  bool stored = false;   // false for a slot that was never written
};

// The history ring runs backwards: each store moves index one slot down, so
// the newest sample is at index, the one before it at index + 1 (mod depth).
struct TableEntry {
  std::string key;
  int index = 0;
  int depth = 0;
  std::vector<TableSample> slots;
};

struct TableColumn {
  std::string name;
  int number;
};

struct KeyedTable {
  bool sorted = false;          // entries sorted by key, case-insensitively
  bool stored = false;          // anything stored since table_init
  int64_t stamp_us = 0;         // time of the last store into the table
  // A refresh stores the same keys in the same order each time: while one
  // runs (table_begin_stores), the n-th store first tries the entry that
  // the n-th store found last time, and every store takes the refresh's
  // one time stamp.
  bool refreshing = false;
  int64_t refresh_stamp_us = 0;
  std::size_t store_count = 0;      // stores since table_begin_stores
  std::vector<int> store_hints;     // entry index of the n-th store, or -1
  std::vector<TableEntry> entries;
  std::vector<TableColumn> columns;  // kept sorted by name, case-insensitively
  std::string delimiters;       // characters that separate columns
};

// Empties the table and sets the delimiters to " \t\n".
void table_init(KeyedTable& table);

// Store value under key with a history of 1 (table_put) or 64
// (table_put_delta) samples. A key stored before keeps its entry and its ring
// only grows. Return the entry, valid until the next store of a new key or the
// next read.
TableEntry* table_put(KeyedTable& table, const char* key, std::string_view value);
TableEntry* table_put_delta(KeyedTable& table, const char* key, std::string_view value);

// Starts a refresh at time now_us (clock_now_us): until table_end_stores,
// every store is stamped now_us and keys stored in the order of the last
// refresh are found without a search.
void table_begin_stores(KeyedTable& table, int64_t now_us);
void table_end_stores(KeyedTable& table);

// Names a 0-based column.
void table_set_columns(KeyedTable& table, int number, const char* name);
void table_set_delimiter(KeyedTable& table, const char* characters);

// The newest value of key: the whole text (column nullptr, empty or unknown),
// or one column, at most 255 characters in a buffer that the next split
// overwrites. nullptr when the key does not exist.
const char* table_get(KeyedTable& table, const char* key, const char* column);

// With delay_ms 0 the newest value as a number; otherwise the change per
// second over about delay_ms milliseconds. 0 for a missing key, a single
// sample, or a value that went backwards.
double table_get_delta(KeyedTable& table, const char* key, const char* column, int delay_ms);

// The sum of table_get_delta over every key that the case-insensitive basic
// regular expression matches anywhere. A pattern that does not compile logs
// "error in regular expression: %s" and gives 0.
double table_get_regex(KeyedTable& table, const char* pattern, const char* column, int delay_ms);

// Milliseconds since the newest sample of key was stored (-1 when the key does
// not exist), or with key nullptr since the last store into the table (-1
// when nothing was stored yet).
int64_t table_age(KeyedTable& table, const char* key);

// Releases keys, samples and column names, leaving an empty table.
void table_destroy(KeyedTable& table);

// Column n of text split on the delimiter set (runs count as one); n < 0
// gives the text itself. Visible for tests.
const char* table_split(const char* text, int n, const char* delimiters);
