// The math plugin: functions, constants, and decode keeping its argument's
// type.
#include "builtin_plugin_env.h"

namespace {

// Tables of expressions are evaluated once plugin_init_math has run. The first test compares
// numbers only; the second compares type and text, because decode hands back one of its arguments,
// which may be a string or a number.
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
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(evaluate_number(c.expression), c.expected) << c.expression;
  // NaN is not equal to itself, so it cannot stand in the table.
  EXPECT_TRUE(std::isnan(evaluate_number("sqrt(-1)")));
}

TEST_F(BuiltinPluginsTest, DecodeSelectsAnArgumentKeepingItsType) {
  LogCapture log;
  plugin_init_math();
  struct Case {
    const char* expression;
    int type;
    const char* text;
  };
  // The index counts from 0 and is cut towards zero: 2.9 picks 'c' and -0.5 still picks 'a', while
  // -1 is out of range. 10^300 fits no integer type and sqrt(-1) is NaN; both must give the empty
  // string.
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
  // An index out of range is silent; only a call with no values to choose from is reported.
  EXPECT_TRUE(log.all().empty()) << log.joined();
  EXPECT_EQ(evaluate_text("decode(1)"), "");
  EXPECT_TRUE(log.contains("decode(): wrong number of parameters"));
}

}  // namespace
