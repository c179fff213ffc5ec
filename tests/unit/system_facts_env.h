// Shared set-up of the system facts plugin tests: statfs, uname, apm and
// sample started, a hand-stepped clock.
#pragma once

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <sys/vfs.h>

#include <string>

#include "eval/evaluator.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

class SystemFactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_init_statfs();
    plugin_init_uname();
    plugin_init_apm();
    plugin_init_sample();
  }
  void TearDown() override {
    plugin_exit_apm();
    eval_free_functions();
    eval_free_variables();
  }

  FakeClock clock;
};
