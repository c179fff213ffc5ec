// Texts in Results are bounded: an expression that feeds its own text back
// (s = s . s, evaluated on every tick) must level off instead of doubling
// until memory runs out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eval/evaluator.h"
#include "tests/unit/log_capture.h"

namespace {

class TextLimit : public ::testing::Test {
 protected:
  void TearDown() override { eval_free_variables(); }
};

TEST_F(TextLimit, SelfConcatenationLevelsOffAtTheLimit) {
  LogCapture cap;
  eval_set_string("s", "abc");
  Expression tree;
  ASSERT_EQ(eval_compile("s = s . s . s", tree), 0);
  Result result;
  for (int tick = 0; tick < 40; ++tick) ASSERT_EQ(eval_tree(tree, result), 0);
  EXPECT_EQ(std::strlen(result_text(&result)), kResultTextLimit);
  EXPECT_EQ(std::strlen(result_text(&eval_find_variable("s")->value)), kResultTextLimit);
  EXPECT_TRUE(cap.contains("Evaluator: warning: text cut to 65535 characters"));
  result_clear(result);
  eval_free_tree(tree);
}

TEST_F(TextLimit, SetStringCutsALongerText) {
  LogCapture cap;
  std::string big(kResultTextLimit + 10, 'x');
  Result result;
  result_set_string(result, big.c_str());
  EXPECT_EQ(std::strlen(result.string.get()), kResultTextLimit);
  EXPECT_GT(result.size, static_cast<int32_t>(kResultTextLimit));
  EXPECT_TRUE(cap.contains("text cut"));

  cap.clear();
  std::string fits(kResultTextLimit, 'y');
  result_set_string(result, fits.c_str());
  EXPECT_EQ(std::string(result.string.get()), fits);
  EXPECT_FALSE(cap.contains("text cut"));
  result_clear(result);
}

}  // namespace
