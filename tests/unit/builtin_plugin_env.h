// Shared set-up of the tests of the registry and the built-in plugins:
// configuration entries stored directly, variables read back, and a clean
// state before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <string>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "eval/plugin.h"
#include "eval/plugins.h"
#include "log_capture.h"
#include "plugin_test_support.h"

class BuiltinPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    config_exit();
    eval_free_functions();
    eval_free_variables();
  }

  // Loads a configuration given as (section, key, value) entries.
  static void configure(std::initializer_list<std::array<const char*, 3>> entries) {
    for (const auto& e : entries) config_add(e[0], e[1], e[2], 0);
    config_set_source("test.conf");
  }

  static Value variable(const char* name) {
    Variable* v = eval_find_variable(name);
    if (v == nullptr) return Value{-1, "<unset>", 0};
    return Value{v->value.type, result_text(&v->value), result_to_number(&v->value)};
  }
};
