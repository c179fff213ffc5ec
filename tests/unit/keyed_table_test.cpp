// Keyed sample tables: storing, sorting on read, column splitting, rates over
// the backwards ring, pattern sums and ages.
#include "plugins/keyed_table.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "plugin_test_support.h"

namespace {

class KeyedTableTest : public ::testing::Test {
 protected:
  void SetUp() override { table_init(table); }
  void TearDown() override { table_destroy(table); }

  // Stores value under key and then moves the clock by step_ms.
  void put_then_wait(const char* key, const char* value, int step_ms) {
    table_put_delta(table, key, value);
    clock.advance_ms(step_ms);
  }

  FakeClock clock;
  KeyedTable table;
};

TEST_F(KeyedTableTest, SplitsColumnsOnRunsOfDelimiters) {
  table_put(table, "k", "  10  20 30");
  table_set_columns(table, 1, "second");
  table_set_columns(table, 3, "fourth");
  EXPECT_STREQ(table_get(table, "k", "second"), "20");
  EXPECT_STREQ(table_get(table, "k", "SECOND"), "20");  // names ignore case
  EXPECT_STREQ(table_get(table, "k", "fourth"), "");    // fewer columns than asked
  EXPECT_STREQ(table_get(table, "k", nullptr), "  10  20 30");
  EXPECT_STREQ(table_get(table, "k", "unknown"), "  10  20 30");
  EXPECT_STREQ(table_get(table, "k", ""), "  10  20 30");
  EXPECT_EQ(table_get(table, "missing", nullptr), nullptr);

  struct Case {
    const char* text;
    const char* delimiters;
    int column;
    const char* expected;
  };
  const Case cases[] = {
      {"x:y::z", ":", 0, "x"}, {"x:y::z", ":", 1, "y"}, {"x:y::z", ":", 2, "z"},  {"x:y::z", ":", 3, ""},
      {":::", ":", 0, ""},     {"", " ", 0, ""},        {"a b", "", 0, "a b"},     {"a\tb\nc", " \t\n", 2, "c"},
      {"a b", " ", -1, "a b"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(table_split(c.text, c.column, c.delimiters), c.expected) << c.text << " column " << c.column;
  }
}

TEST_F(KeyedTableTest, ColumnTextIsCutTo255Characters) {
  std::string word(300, 'w');
  std::string text = "a " + word;
  EXPECT_EQ(std::string(table_split(text.c_str(), 1, " ")), std::string(255, 'w'));
}

TEST_F(KeyedTableTest, RateUsesTheFirstSampleOlderThanTheDelay) {
  put_then_wait("c", "100", 1000);
  put_then_wait("c", "200", 1000);
  table_put_delta(table, "c", "400");
  EXPECT_DOUBLE_EQ(table_get_delta(table, "c", nullptr, 1500), 150);  // 400 - 100 over 2 s
  EXPECT_DOUBLE_EQ(table_get_delta(table, "c", nullptr, 500), 200);   // 400 - 200 over 1 s
  EXPECT_DOUBLE_EQ(table_get_delta(table, "c", nullptr, 0), 400);
  // Beyond the stored history the oldest sample is used.
  EXPECT_DOUBLE_EQ(table_get_delta(table, "c", nullptr, 60000), 150);
}

TEST_F(KeyedTableTest, RateIsZeroWithoutAnOlderSampleOrWhenCountingBackwards) {
  table_put_delta(table, "once", "42");
  table_put(table, "single", "7");
  clock.advance_ms(1000);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "once", nullptr, 500), 0);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "once", nullptr, 0), 42);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "single", nullptr, 1000), 0);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "missing", nullptr, 1000), 0);

  put_then_wait("wrap", "400", 1000);
  table_put_delta(table, "wrap", "10");
  EXPECT_DOUBLE_EQ(table_get_delta(table, "wrap", nullptr, 500), 0);

  // Two samples at the same instant: no time passed, no rate.
  table_put_delta(table, "burst", "1");
  table_put_delta(table, "burst", "5");
  EXPECT_DOUBLE_EQ(table_get_delta(table, "burst", nullptr, 500), 0);
}

TEST_F(KeyedTableTest, RingKeepsTheNewest64Samples) {
  // Values i*i make every span's rate different, so the sample used shows.
  for (int i = 0; i < 100; ++i) put_then_wait("k", std::to_string(i * i).c_str(), 1000);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "k", nullptr, 500), 99 * 99 - 98 * 98);
  // The oldest kept sample is 63 stores back (i = 36).
  EXPECT_DOUBLE_EQ(table_get_delta(table, "k", nullptr, 1000000), (99.0 * 99 - 36 * 36) / 63);
  EXPECT_EQ(table.entries[0].depth, kTableHistoryDepth);
}

TEST_F(KeyedTableTest, SingleSampleKeyGrowsItsRingWhenStoredWithHistory) {
  table_put(table, "k", "10");
  clock.advance_ms(2000);
  table_put_delta(table, "k", "30");
  EXPECT_EQ(table.entries[0].depth, kTableHistoryDepth);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "k", nullptr, 1000), 10);
  EXPECT_STREQ(table_get(table, "k", nullptr), "30");
}

TEST_F(KeyedTableTest, StoresNeverSortAndTheFirstReadSortsOnce) {
  table_put(table, "beta", "2");
  table_put(table, "Alpha", "1");
  EXPECT_FALSE(table.sorted);
  EXPECT_EQ(table.entries[0].key, "beta");

  EXPECT_STREQ(table_get(table, "ALPHA", nullptr), "1");  // binary search ignores case
  EXPECT_TRUE(table.sorted);
  EXPECT_EQ(table.entries[0].key, "Alpha");

  table_put(table, "beta", "3");  // an existing key keeps the order
  EXPECT_TRUE(table.sorted);
  table_put(table, "gamma", "4");
  EXPECT_FALSE(table.sorted);
  EXPECT_STREQ(table_get(table, "beta", nullptr), "3");
  EXPECT_EQ(table.entries.size(), 3u);
}

TEST_F(KeyedTableTest, PatternSumsTheRatesOfMatchingKeys) {
  const char* keys[] = {"disk_io.8:0.rblk", "disk_io.8:1.rblk", "disk_io.3:0.rblk", "disk_io.8:0.wblk"};
  for (const char* key : keys) table_put_delta(table, key, "0");
  clock.advance_ms(1000);
  for (const char* key : keys) table_put_delta(table, key, "100");

  EXPECT_DOUBLE_EQ(table_get_regex(table, "disk_io\\.8:.*\\.rblk", nullptr, 500), 200);
  EXPECT_DOUBLE_EQ(table_get_regex(table, "DISK_IO\\.8:0\\.RBLK", nullptr, 500), 100);  // case ignored
  EXPECT_DOUBLE_EQ(table_get_regex(table, "rblk", nullptr, 500), 300);                 // not anchored
  EXPECT_DOUBLE_EQ(table_get_regex(table, "rblk", nullptr, 0), 300);
  EXPECT_DOUBLE_EQ(table_get_regex(table, "nothing", nullptr, 500), 0);

  // More patterns than the compiled-pattern cache holds, asked twice.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) {
      std::string pattern = "8:0\\.rblk\\|x" + std::to_string(i);
      EXPECT_DOUBLE_EQ(table_get_regex(table, pattern.c_str(), nullptr, 500), 100) << pattern;
    }
  }

  // Basic syntax: '+' is an ordinary character.
  table_put(table, "x+y", "5");
  EXPECT_DOUBLE_EQ(table_get_regex(table, "x+y", nullptr, 0), 5);
}

TEST_F(KeyedTableTest, BadPatternLogsAndGivesZero) {
  LogCapture log;
  table_put(table, "k", "5");
  EXPECT_DOUBLE_EQ(table_get_regex(table, "[k", nullptr, 0), 0);
  EXPECT_DOUBLE_EQ(table_get_regex(table, "[k", nullptr, 0), 0);  // reported on every call
  ASSERT_EQ(log.all().size(), 2u);
  EXPECT_EQ(log.all()[0].rfind("error in regular expression: ", 0), 0u) << log.all()[0];
  // The system's text is cut to 31 characters.
  EXPECT_LE(log.all()[0].size(), std::string("error in regular expression: ").size() + 31);
}

TEST_F(KeyedTableTest, AgeOfKeyAndOfTable) {
  EXPECT_EQ(table_age(table, nullptr), -1);  // nothing stored yet
  table_put(table, "old", "1");
  clock.advance_ms(1500);
  table_put(table, "new", "2");
  clock.advance_us(2999);
  EXPECT_EQ(table_age(table, "old"), 1502);
  EXPECT_EQ(table_age(table, "new"), 2);
  EXPECT_EQ(table_age(table, nullptr), 2);
  EXPECT_EQ(table_age(table, "missing"), -1);
}

TEST_F(KeyedTableTest, RefreshStoresTakeOneStampAndFollowTheLastOrder) {
  // A refresh as a plugin runs one: the same keys in file order, read (and so
  // sorted) in between, then a refresh whose second line changed its key.
  auto refresh = [&](std::initializer_list<const char*> keys, const char* value, int64_t stamp_us) {
    table_begin_stores(table, stamp_us);
    for (const char* key : keys) table_put_delta(table, key, value);
    table_end_stores(table);
  };
  int64_t start_us = clock_now_us();
  refresh({"zeta", "beta", "alpha"}, "10", start_us - 2'000'000);
  EXPECT_EQ(table_age(table, "zeta"), 2000);  // the refresh's stamp, not the clock's
  EXPECT_EQ(table_age(table, nullptr), 2000);
  clock.advance_ms(1000);
  refresh({"zeta", "beta", "alpha"}, "20", clock_now_us());
  clock.advance_ms(1000);
  refresh({"zeta", "gamma", "alpha"}, "40", clock_now_us());
  EXPECT_DOUBLE_EQ(table_get_delta(table, "zeta", nullptr, 500), 20);
  EXPECT_DOUBLE_EQ(table_get_delta(table, "alpha", nullptr, 500), 20);
  EXPECT_STREQ(table_get(table, "beta", nullptr), "20");
  EXPECT_STREQ(table_get(table, "gamma", nullptr), "40");
  EXPECT_EQ(table.entries.size(), 4u);
}

TEST_F(KeyedTableTest, DestroyLeavesAnEmptyTable) {
  table_set_columns(table, 0, "a");
  table_put_delta(table, "k", "1");
  table_destroy(table);
  EXPECT_TRUE(table.entries.empty());
  EXPECT_TRUE(table.columns.empty());
  EXPECT_EQ(table_get(table, "k", nullptr), nullptr);
  EXPECT_EQ(table_age(table, nullptr), -1);
}

}  // namespace
