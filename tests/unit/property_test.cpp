/*
 * Checks how a property, an expression taken from a configuration section, is loaded, evaluated
 * and read. A test loads it into the fixture's p and evaluates it before reading its text or
 * number; the evaluation's return value tells whether the result changed since the one before.
 * Configuration, variables and functions outlive a single test, so the fixture clears them after
 * each.
 */
#include <gtest/gtest.h>

#include "core/cfg.h"
#include "eval/plugin.h"
#include "eval/property.h"
#include "log_capture.h"

namespace {

class PropertyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    property_free(p);
    config_exit();
    eval_free_variables();
    eval_free_functions();
  }
  Property p;
};

TEST_F(PropertyTest, ConstantChangesOnlyOnTheFirstEvaluation) {
  LogCapture log;
  config_add("Widget:W", "expression", "5", 0);
  property_load("Widget:W", "expression", nullptr, p);
  EXPECT_EQ(property_valid(&p), 1);
  EXPECT_EQ(property_eval(&p), 1);
  EXPECT_STREQ(property_string(&p), "5");  // now carries both forms
  // The text form added by the read above must not count as a change.
  EXPECT_EQ(property_eval(&p), 0);
  EXPECT_EQ(property_number(&p), 5);
  EXPECT_EQ(property_eval(&p), 0);
}

// The type counts as part of the value: going from the number 1 to the string '1' is a change
// although both read as 1.
TEST_F(PropertyTest, ChangeDetectionFollowsTheValue) {
  LogCapture log;
  struct Step {
    const char* value;
    int changed;
  };
  // x is set before each evaluation; the expression reads it.
  const Step steps[] = {{"'abc'", 1}, {"'abc'", 0}, {"'abd'", 1}, {"1", 1}, {"1", 0}, {"'1'", 1}, {"'1'", 0}};
  config_add("Widget:W", "expression", "x", 0);
  property_load("Widget:W", "expression", nullptr, p);
  for (const Step& s : steps) {
    Expression set;
    ASSERT_EQ(eval_compile((std::string("x = ") + s.value).c_str(), set), 0);
    Result r;
    eval_tree(set, r);
    EXPECT_EQ(property_eval(&p), s.changed) << s.value;
  }
}

TEST_F(PropertyTest, DefaultsAndMissingKeys) {
  LogCapture log(2);
  property_load("Widget:W", "update", "1", p);
  EXPECT_EQ(property_valid(&p), 0);
  // The default is evaluated like a configured expression, even though the property is not valid.
  property_eval(&p);
  EXPECT_EQ(property_number(&p), 1);
  EXPECT_TRUE(log.contains("property: Notice: using default value <1> for property 'Widget:W.update'"));

  log.clear();
  property_load("Widget:W", "missing", nullptr, p);
  property_eval(&p);
  EXPECT_STREQ(property_string(&p), "");
  EXPECT_EQ(property_number(&p), 0);
  // Without a default there is no notice, even at verbosity 2.
  EXPECT_TRUE(log.all().empty());
}

// The default's notice is a debug line: shown from verbosity 2 on, never
// below it.
TEST_F(PropertyTest, DefaultNoticeAppearsFromVerbosityTwo) {
  const char* notice = "property: Notice: using default value <1> for property 'Widget:W.update'";
  for (int verbosity : {0, 1, 2, 3}) {
    LogCapture log(verbosity);
    property_load("Widget:W", "update", "1", p);
    EXPECT_EQ(log.contains(notice), verbosity >= 2) << "verbosity " << verbosity << ":\n" << log.joined();
    property_free(p);
  }
}

}  // namespace
