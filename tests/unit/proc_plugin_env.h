// Shared set-up of the /proc plugin tests: fixture texts read through the
// plugin test support, a hand-stepped clock, every plugin ended after a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

class ProcPluginTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plugin_exit_proc_stat();
    plugin_exit_meminfo();
    plugin_exit_loadavg();
    plugin_exit_uptime();
    plugin_exit_cpuinfo();
    plugin_exit_diskstats();
    eval_free_functions();
    eval_free_variables();
  }

  FakeClock clock;
};
