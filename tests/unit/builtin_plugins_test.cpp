// The plugin registry and the built-in plugins: the "Variables" section, cfg,
// math, string, test and time functions.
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

namespace {

// Configuration, functions and variables outlive a single test, so the fixture empties all three
// before and after each one; otherwise a variable or function left by one test would be found by
// the next.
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

  // Looks a variable up without evaluating anything. An unset one comes back with type -1 and the
  // text <unset>, which keeps it apart from a variable holding the empty string.
  static Value variable(const char* name) {
    Variable* v = eval_find_variable(name);
    if (v == nullptr) return Value{-1, "<unset>", 0};
    return Value{v->value.type, result_text(&v->value), result_to_number(&v->value)};
  }
};

// Evaluation follows the sorted keys, not the order of entry: a is set to 1 first, so b becomes 2.
// In the second half z does not exist yet when b is evaluated and counts as 0, giving 1, and b is
// not computed again once z is set.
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

// Two kinds of failure differ here: 'bad' and 'empty' do not compile, so no variable is made,
// whereas a call to an unknown function compiles with a message and evaluates to the empty string,
// so 'root' exists.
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

// A syntax error message normally quotes the expression, so 'passbad' checks that neither half of
// a secret that does not parse reaches the log, while 'password' checks the masked success line.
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

// The stored text is an expression that cfg() evaluates on reading, so the two string parts come
// out joined. Two arguments mean the same as one with a dot between them, and letter case is
// ignored, as 'top' finding 'Top' shows.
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

// Each level adds one x and calls cfg('Loop') again. The result shows that sixteen nested reads
// are evaluated and the next one gives the empty string; without a limit the recursion would run
// until the stack is used up.
TEST_F(BuiltinPluginsTest, CfgOfAValueThatReadsItselfStops) {
  LogCapture log;
  configure({{"", "Loop", "'x' . cfg('Loop')"}});
  plugin_init_cfg();
  EXPECT_EQ(evaluate_text("cfg('Loop')"), std::string(16, 'x'));
  EXPECT_TRUE(log.contains("plugin_cfg: cfg('Loop') nested too deeply, giving the empty string"));
}

TEST_F(BuiltinPluginsTest, MathFunctionsAndConstants) {
  plugin_init_math();
  struct Case {
    const char* expression;
    double expected;
  };
  const Case cases[] = {
      {"sqrt(16)", 4},      {"exp(0)", 1},       {"ln(e)", 1},          {"log(1000)", 3},
      {"sin(0)", 0},        {"cos(0)", 1},       {"tan(0)", 0},         {"min(2, 1)", 1},
      {"min(1, 2)", 1},     {"max(1, 2)", 2},    {"max(2, 1)", 2},      {"min(3, 3)", 3},
      {"max(3, 3)", 3},     {"floor(-1.5)", -2}, {"ceil(-1.5)", -1},    {"floor(2.7)", 2},
      {"ceil(2.1)", 3},     {"Pi", 3.141592653589793}, {"e", 2.718281828459045}, {"cos(Pi)", -1},
  };
  // EXPECT_DOUBLE_EQ tolerates a few units in the last place, since library results need not be
  // exact. NaN equals nothing, itself included, hence the separate isnan test.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluate_number(c.expression), c.expected) << c.expression;
  EXPECT_TRUE(std::isnan(evaluate_number("sqrt(-1)")));
}

// The first argument is an index from 0, cut toward zero: 2.9 picks the third choice and -0.5 the
// first. An index outside the choices gives the empty string without a log line. 10^300 and NaN
// matter because converting such a double to int is undefined in C++, so the range has to be
// tested before the conversion.
TEST_F(BuiltinPluginsTest, DecodeSelectsAnArgumentKeepingItsType) {
  LogCapture log;
  plugin_init_math();
  struct Case {
    const char* expression;
    int type;
    const char* text;
  };
  const Case cases[] = {
      {"decode(2, 'a', 'b', 'c')", R_STRING, "c"}, {"decode(0, 'a', 'b', 'c')", R_STRING, "a"},
      {"decode(2.9, 'a', 'b', 'c')", R_STRING, "c"}, {"decode(3, 'a', 'b', 'c')", R_STRING, ""},
      {"decode(-1, 'a')", R_STRING, ""},           {"decode(1, 'a', 7)", R_NUMBER, "7"},
      {"decode(-0.5, 'a')", R_STRING, "a"},        {"decode(10^300, 'a')", R_STRING, ""},
      {"decode(sqrt(-1), 'a')", R_STRING, ""},
  };
  for (const Case& c : cases) {
    Value v = evaluate(c.expression);
    EXPECT_EQ(v.type, c.type) << c.expression;
    EXPECT_EQ(v.text, c.text) << c.expression;
  }
  EXPECT_TRUE(log.all().empty()) << log.joined();
  EXPECT_EQ(evaluate_text("decode(1)"), "");
  EXPECT_TRUE(log.contains("decode(): wrong number of parameters"));
}

TEST_F(BuiltinPluginsTest, StringFunctions) {
  plugin_init_string();
  EXPECT_EQ(evaluate_number("strlen('hello')"), 5);
  EXPECT_EQ(evaluate_number("strlen('')"), 0);
  EXPECT_EQ(evaluate_number("strlen(1234)"), 4);
  EXPECT_EQ(evaluate_number("strlen('\xc3\xa9')"), 2);  // bytes, not characters
  EXPECT_EQ(evaluate_text("strupper('aBz-09_\xc3\xa9')"), "ABZ-09_\xc3\xa9");
}

// Arguments are slot, maximum, start and step. A step that would leave the range is not taken but
// turns the direction, so the value repeats at each end: 9 + 3 exceeds 10, giving 9 again, then 6,
// 3, 0, and 0 once more before rising.
TEST_F(BuiltinPluginsTest, TestBarBouncesBetweenZeroAndMax) {
  plugin_init_test();
  const double expected[] = {3, 6, 9, 9, 6, 3, 0, 0, 3, 6};
  for (double e : expected) EXPECT_EQ(evaluate_number("test::bar(0, 10, 0, 3)"), e);
  // The first delta of a slot stays its step; a small delta stops it.
  EXPECT_EQ(evaluate_number("test::bar(1, 100, 50, 5)"), 55);
  // Start 0 and step 20 are ignored because slot 1 is already running: 55 + 5 = 60.
  EXPECT_EQ(evaluate_number("test::bar(11, 100, 0, 20)"), 60);  // slot 1 again
  EXPECT_EQ(evaluate_number("test::bar(1, 100, 0, 0)"), 60);
  // A negative bar number still names one of the ten slots (here slot 8).
  EXPECT_EQ(evaluate_number("test::bar(-3, 10, 0, 2)"), 2);
  EXPECT_EQ(evaluate_number("test::bar(8, 10, 0, 5)"), 4);
}

// A slot gives -1 on its first call and flips its sign on each later one, so the expected values
// show which calls share a slot.
TEST_F(BuiltinPluginsTest, TestOnOffTogglesPerSlot) {
  plugin_init_test();
  EXPECT_EQ(evaluate_number("test::onoff(0)"), -1);
  EXPECT_EQ(evaluate_number("test::onoff(10)"), 1);  // slot 0 again
  EXPECT_EQ(evaluate_number("test::onoff(0.95)"), -1);  // 0.95 + 0.1 makes slot 1
  EXPECT_EQ(evaluate_number("test::onoff(-1)"), -1);  // -0.9 is slot 0
  EXPECT_EQ(evaluate_number("test::onoff(-2)"), -1);  // slot 9
  EXPECT_EQ(evaluate_number("test::onoff(9)"), 1);
}

TEST_F(BuiltinPluginsTest, TimeAndStrftime) {
  plugin_init_time();
  double before = static_cast<double>(std::time(nullptr));
  double now = evaluate_number("time()");
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 2);
  // 1000000000 is 2001-09-09 in every time zone.
  EXPECT_EQ(evaluate_text("strftime('%Y-%m', 1000000000.9)"), "2001-09");
  // Three hundred characters do not fit and give the empty string rather than a cut-off text; a
  // time far beyond what time_t can hold ends the same way.
  std::string long_format = "strftime('" + std::string(300, 'x') + "', 0)";
  EXPECT_EQ(evaluate_text(long_format.c_str()), "");
  EXPECT_EQ(evaluate_text("strftime('', 0)"), "");
  EXPECT_EQ(evaluate_text("strftime('%Y', 10^300)"), "");
}

TEST_F(BuiltinPluginsTest, RegistryRegistersEveryFunctionAfterTheVariables) {
  LogCapture log;
  configure({{"Variables", "pi_copy", "Pi"}, {"Variables", "up", "uptime()"}});
  plugin_init_all();
  // The variables ran first: neither the math constants nor any data plugin
  // existed yet.
  EXPECT_EQ(variable("pi_copy").text, "");
  EXPECT_TRUE(log.contains("Evaluator: unknown function 'uptime' in <uptime()>"));

  const char* names[] = {
      "cfg",        "sqrt",      "exp",       "ln",        "log",          "sin",           "cos",
      "tan",        "min",       "max",       "floor",     "ceil",         "decode",        "strlen",
      "strupper",   "test::bar", "test::onoff", "time",    "strftime",     "apm",           "cpuinfo",
      "diskstats",  "loadavg",   "meminfo",   "proc_stat", "proc_stat::cpu", "proc_stat::disk", "sample::mul2",
      "sample::mul3", "sample::answer", "sample::diff", "sample::length", "sample::upcase", "sample::concat",
      "statfs",     "uname",     "uptime",
  };
  for (const char* name : names) EXPECT_NE(eval_find_function(name), nullptr) << name;
  EXPECT_EQ(variable("Pi").number, 3.141592653589793);

  plugin_exit_all();
  EXPECT_EQ(eval_find_function("cfg"), nullptr);
  EXPECT_EQ(eval_find_variable("Pi"), nullptr);
}

}  // namespace
