// Shared set-up of the widget class tests: settings stored directly in the
// configuration, a fake clock driving the timers, captured log lines, and a
// clean global state after every test.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>

#include "core/cfg.h"
#include "core/timer.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "widgets/widget.h"

class WidgetClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now() = {1000, 0};
    timer_set_clock(&fake_clock);
  }
  void TearDown() override {
    widget_quit_all();
    timer_exit();
    timer_set_clock(nullptr);
    config_exit();
    eval_free_variables();
    eval_free_functions();
  }

  // Widget:<widget>.<key> = value (an expression: texts need quotes).
  static void set(const char* widget, const char* key, const char* value) {
    config_add(std::string("Widget:") + widget, key, value, 0);
  }
  // One timer pass at the current fake time; its result.
  static int pass() {
    struct timespec delay;
    return timer_process(&delay);
  }
  // Moves the clock on by ms milliseconds and runs one pass.
  static int advance(int ms) {
    now().tv_usec += ms * 1000L;
    now().tv_sec += now().tv_usec / 1000000;
    now().tv_usec %= 1000000;
    return pass();
  }

  LogCapture log;

 private:
  static struct timeval& now() {
    static struct timeval t;
    return t;
  }
  static void fake_clock(struct timeval* t) { *t = now(); }
};
