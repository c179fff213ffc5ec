// The string plugin's functions.
#include "builtin_plugin_env.h"

namespace {

TEST_F(BuiltinPluginsTest, StringFunctions) {
  plugin_init_string();
  EXPECT_EQ(evaluate_number("strlen('hello')"), 5);
  EXPECT_EQ(evaluate_number("strlen('')"), 0);
  // A number is measured through its text, here four digits.
  EXPECT_EQ(evaluate_number("strlen(1234)"), 4);
  EXPECT_EQ(evaluate_number("strlen('\xc3\xa9')"), 2);  // bytes, not characters
  // Only the ASCII letters change; the two UTF-8 bytes pass through.
  EXPECT_EQ(evaluate_text("strupper('aBz-09_\xc3\xa9')"), "ABZ-09_\xc3\xa9");
}

}  // namespace
