// Shared set-up of the widget class tests: settings stored directly in the
// configuration, a fake clock driving the timers, captured log lines, and a
// clean global state after every test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/timer.h"
#include "tests/unit/fake_clock.h"
#include "eval/evaluator.h"
#include "log_capture.h"
#include "widgets/widget.h"

class WidgetClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.emplace(1'000'000'000);
  }
  void TearDown() override {
    widget_quit_all();
    timer_exit();
    clock_.reset();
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
  int advance(int ms) {
    clock_->advance_ms(ms);
    return pass();
  }

  LogCapture log;

 private:
  std::optional<FakeClock> clock_;
};
