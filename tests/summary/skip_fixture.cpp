// A test program with one test that passes and one that skips itself, run by
// check.sh the way scripts/test.sh runs the test programs.
#include <gtest/gtest.h>

TEST(SummaryFixture, Passes) { EXPECT_EQ(2 + 2, 4); }

TEST(SummaryFixture, SkipsOnPurpose) { GTEST_SKIP() << "skipped on purpose, to be counted and named"; }
