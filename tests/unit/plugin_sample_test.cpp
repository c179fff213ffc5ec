// The sample plugin's functions.
#include "system_facts_env.h"

namespace {

// The type is compared along with the text because a number and a string can share one text, such
// as 42. mul3 takes the string '1.5' and still yields a number, and diff gives 2 for 3 and 5 in
// either order.
TEST_F(SystemFactsTest, SampleFunctions) {
  struct Case {
    const char* expression;
    int type;
    const char* text;
  };
  const Case cases[] = {
      {"sample::mul2(21)", R_NUMBER, "42"},        {"sample::mul3('1.5')", R_NUMBER, "4.5"},
      {"sample::answer()", R_NUMBER, "42"},        {"sample::diff(3, 5)", R_NUMBER, "2"},
      {"sample::diff(5, 3)", R_NUMBER, "2"},       {"sample::length('hello')", R_NUMBER, "5"},
      {"sample::upcase('MixEd 1')", R_STRING, "MIXED 1"}, {"sample::concat('a', 1, 'b')", R_STRING, "a1b"},
      {"sample::concat()", R_STRING, ""},
  };
  for (const Case& c : cases) {
    Value v = evaluate(c.expression);
    EXPECT_EQ(v.type, c.type) << c.expression;
    EXPECT_EQ(v.text, c.text) << c.expression;
  }
}

}  // namespace
