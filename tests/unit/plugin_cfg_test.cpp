// The cfg plugin: the "Variables" section evaluated in sorted order, bad
// values and secrets kept out of the log, and the configuration read through
// cfg functions.
#include "builtin_plugin_env.h"

namespace {

TEST_F(BuiltinPluginsTest, VariablesAreEvaluatedInSortedOrder) {
  configure({{"Variables", "b", "a+1"}, {"Variables", "a", "1"}});
  plugin_init_cfg();
  EXPECT_EQ(variable("a").number, 1);
  EXPECT_EQ(variable("b").number, 2);
  reset();

  // b sorts before z, so it sees z still empty.
  configure({{"Variables", "b", "z+1"}, {"Variables", "z", "1"}});
  plugin_init_cfg();
  EXPECT_EQ(variable("b").number, 1);
  EXPECT_EQ(variable("z").number, 1);
}

TEST_F(BuiltinPluginsTest, VariablesRejectStructuresAndBadValues) {
  LogCapture log(2);
  configure({{"Variables.sub", "x", "1"},
             {"Variables", "bad", "1 2"},
             {"Variables", "empty", "''"},
             {"Variables", "root", "sqrt(4)"},
             {"Variables", "text", "'hi'"}});
  plugin_init_cfg();
  EXPECT_TRUE(log.contains("ignoring variable 'sub.x' from test.conf: structures not allowed")) << log.joined();
  EXPECT_TRUE(log.contains("error evaluating variable 'bad' from test.conf"));
  EXPECT_EQ(variable("bad").text, "<unset>");
  EXPECT_EQ(variable("empty").text, "<unset>");  // '' does not compile
  // No function exists while the variables are evaluated.
  EXPECT_TRUE(log.contains("Evaluator: unknown function 'sqrt' in <sqrt(4)>"));
  EXPECT_EQ(variable("root").type, R_STRING);
  EXPECT_EQ(variable("root").text, "");
  EXPECT_TRUE(log.contains("plugin_cfg: Variable text = 'hi' (0)"));
  EXPECT_NE(eval_find_function("cfg"), nullptr);
}

TEST_F(BuiltinPluginsTest, SecretVariablesStayOutOfTheLog) {
  LogCapture log(2);
  configure({{"Variables", "password", "'Sesame'"}, {"Variables", "passbad", "'Open' Sesame"}});
  plugin_init_cfg();
  EXPECT_EQ(variable("password").text, "Sesame");
  EXPECT_TRUE(log.contains("plugin_cfg: Variable password = '***'"));
  EXPECT_TRUE(log.contains("error evaluating variable 'passbad' from test.conf"));
  EXPECT_EQ(log.joined().find("Sesame"), std::string::npos) << log.joined();
  EXPECT_EQ(log.joined().find("Open"), std::string::npos) << log.joined();
}

TEST_F(BuiltinPluginsTest, CfgReadsEvaluatedConfigurationValues) {
  configure({{"Display:LCD1", "Driver", "'HD' . '44780'"}, {"", "Top", "3*4"}});
  plugin_init_cfg();
  EXPECT_EQ(evaluate_text("cfg('Display:LCD1', 'Driver')"), "HD44780");
  EXPECT_EQ(evaluate_text("cfg('Display:LCD1.Driver')"), "HD44780");
  EXPECT_EQ(evaluate_text("cfg('top')"), "12");
  EXPECT_EQ(evaluate_text("cfg('Display:LCD1', 'Missing')"), "");
  Value none = evaluate("cfg()");
  EXPECT_EQ(none.type, R_STRING);
  EXPECT_EQ(none.text, "");
}

TEST_F(BuiltinPluginsTest, CfgOfAValueThatReadsItselfStops) {
  LogCapture log;
  configure({{"", "Loop", "'x' . cfg('Loop')"}});
  plugin_init_cfg();
  EXPECT_EQ(evaluate_text("cfg('Loop')"), std::string(16, 'x'));
  EXPECT_TRUE(log.contains("plugin_cfg: cfg('Loop') nested too deeply, giving the empty string"));
}

}  // namespace
