// The main loop's wait: a watched descriptor ends the sleep and is handled,
// and work asked for by a pass runs once, before the sleep.
#include "core/loop_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "core/clock.h"
#include "core/flags.h"

namespace {

std::string journal;  // what the callbacks did, in order

void note_work() { journal += "work;"; }

void read_input(int fd, short events, void*) {
  char c;
  if ((events & POLLIN) && read(fd, &c, 1) == 1) journal += std::string("key ") + c + ";";
  loop_after_pass(note_work);  // a key redraws: the work runs before the wait returns
}

class LoopInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    journal.clear();
    stop_request = 0;
  }
  void TearDown() override {
    loop_input_end();
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int fds_[2] = {-1, -1};
};

TEST_F(LoopInputTest, WorkIsDeferredOnlyWhileTheLoopWaits) {
  EXPECT_FALSE(loop_after_pass(note_work));  // no loop yet: the caller works at once
  struct timespec none = {0, 0};
  loop_wait(&none);
  EXPECT_TRUE(loop_after_pass(note_work));
  EXPECT_TRUE(loop_after_pass(note_work));  // asked twice, runs once
  EXPECT_EQ(journal, "");
  loop_wait(&none);
  EXPECT_EQ(journal, "work;");

  stop_request = SIGTERM;  // the loop ends: shutdown works at once again
  loop_wait(&none);
  EXPECT_FALSE(loop_after_pass(note_work));
  stop_request = 0;
}

TEST_F(LoopInputTest, ReadyInputEndsTheSleepAndRunsItsCallback) {
  ASSERT_EQ(loop_input_add(fds_[0], read_input, nullptr), 0);
  EXPECT_EQ(loop_input_add(-1, read_input, nullptr), -1);
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  struct timespec long_sleep = {30, 0};
  int64_t start_us = clock_now_us();
  loop_wait(&long_sleep);
  EXPECT_LT(clock_now_us() - start_us, 5'000'000);
  EXPECT_EQ(journal, "key x;work;");

  loop_input_remove(fds_[0]);
  ASSERT_EQ(write(fds_[1], "y", 1), 1);
  struct timespec short_sleep = {0, 20'000'000};
  loop_wait(&short_sleep);  // no longer watched: sleeps and leaves the byte
  EXPECT_EQ(journal, "key x;work;");
}

void note_writable(int, short events, void*) {
  if (events & POLLOUT) journal += "writable;";
}

// A pipe's write end can always take a byte: it wakes the loop only while
// output is asked for, and a descriptor not watched cannot ask.
TEST_F(LoopInputTest, OutputReadinessOnlyWhileAskedFor) {
  struct timespec short_sleep = {0, 20'000'000};
  EXPECT_EQ(loop_input_want_write(fds_[1], true), -1);
  ASSERT_EQ(loop_input_add(fds_[1], note_writable, nullptr), 0);
  loop_wait(&short_sleep);
  EXPECT_EQ(journal, "");
  ASSERT_EQ(loop_input_want_write(fds_[1], true), 0);
  loop_wait(&short_sleep);
  EXPECT_EQ(journal, "writable;");
  ASSERT_EQ(loop_input_want_write(fds_[1], false), 0);
  loop_wait(&short_sleep);
  EXPECT_EQ(journal, "writable;");
}

// A line watched for its hang-up only: bytes waiting on it wake nothing (a
// driver reads them on its own timer), the hang-up ends the sleep.
TEST_F(LoopInputTest, HangUpOnlyWatchIgnoresInput) {
  ASSERT_EQ(loop_input_watch(fds_[0], 0, read_input, nullptr), 0);
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  loop_input_poll();
  EXPECT_EQ(journal, "");
  close(fds_[1]);
  fds_[1] = -1;
  struct timespec long_sleep = {30, 0};
  int64_t start_us = clock_now_us();
  loop_wait(&long_sleep);
  EXPECT_LT(clock_now_us() - start_us, 5'000'000);
  EXPECT_EQ(journal, "work;") << "the callback ran with the hang-up alone";
}

}  // namespace
