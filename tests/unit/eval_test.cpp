// The expression language: values, variables, functions, compilation and
// evaluation, checked through tables of expression texts.
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "eval/evaluator.h"
#include "log_capture.h"

namespace {

// Arguments of the last call of a recording function.
struct Call {
  // Counts calls since the last reset, so a test can tell that a function ran once, or not at all.
  int count = 0;
  // The start value -2 is neither a real argument count nor the -1 used to register "any", so a
  // function that never ran can't pass for one called without arguments.
  int argc = -2;
  std::vector<std::string> args;
};
// Shared by all the tests here: record() overwrites it on every call, SetUp() resets it, and
// FunctionCalls resets it again before each case.
Call last_call;

// Stands behind most of the registered names. It stores each argument as a std::string of its own,
// because run() frees the tree before the test looks at them, and it returns a fixed text that
// shows the result came from a call.
void record(Result& result, int argc, Result* argv[]) {
  last_call.count++;
  last_call.argc = argc;
  last_call.args.clear();
  for (int i = 0; i < argc; ++i) last_call.args.emplace_back(result_text(argv[i]));
  result_set_string(result, "called");
}

// Lets an expression produce a NaN by writing nan(). It leaves last_call alone, so it doesn't
// disturb the call counts.
void not_a_number(Result& result, int, Result**) { result_set_number(result, std::nan("")); }

// The variable and function tables are global to the evaluator, so the fixture empties them on
// both sides of a test; otherwise names, values and used-up slots would carry over into the next
// one.
class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    eval_free_variables();
    eval_free_functions();
    last_call = Call{};
    // The second argument is the number of parameters; -1 accepts a varying number.
    eval_add_function("pair", 2, record);
    eval_add_function("any", -1, record);
    eval_add_function("none", 0, record);
    eval_add_function("ns::f", 1, record);
    eval_add_function("nan", 0, not_a_number);
  }
  void TearDown() override {
    eval_free_variables();
    eval_free_functions();
  }

  // Compiles and evaluates text; returns the compile status.
  static int run(const char* text, Result& result) {
    // When compilation fails, result stays as the caller passed it. Freeing the tree before
    // returning is fine for the caller because eval_tree() fills result with a copy that has its
    // own buffer.
    Expression tree;
    int status = eval_compile(text, tree);
    if (status == 0) eval_tree(tree, result);
    eval_free_tree(tree);
    return status;
  }

  // Gives the live entry in the table, not a copy. For a missing name it records a failure and
  // returns an empty Result, so the test goes on and reports instead of dereferencing null.
  static const Result& variable(const char* name) {
    Variable* v = eval_find_variable(name);
    EXPECT_NE(v, nullptr) << name;
    static const Result none;
    return v != nullptr ? v->value : none;
  }
};

// One row of a table test. When compiled is -1, the type, number and text columns are fillers that
// check() doesn't reach; the log column is compared either way.
struct Case {
  const char* text;
  int compiled;      // eval_compile's result
  int type;          // expected type mask (when compiled)
  double number;     // expected number (type R_NUMBER)
  const char* text_value;  // expected string (type R_STRING)
  std::vector<std::string> log;  // exact level-0 lines, in order
};

// Builds the message for an operator that lacks its operand; token is what stood in its place,
// empty at the end of the text.
std::string syntax(const char* text, const char* token) {
  return std::string("Evaluator: syntax error in <") + text + ">: <" + token + ">";
}
// Builds the message for text left over after a complete expression; rest is the leftover.
std::string garbage(const char* text, const char* rest) {
  return std::string("Evaluator: syntax error in <") + text + ">: garbage <" + rest + ">";
}

// An ASSERT in here leaves only this function, so the caller's loop still runs the remaining rows.
// The log is compared before the early return, since refused expressions have expected messages
// too.
void check(const Case& c, int compiled, Result& r, const LogCapture& log) {
  SCOPED_TRACE(c.text);
  ASSERT_EQ(compiled, c.compiled);
  EXPECT_EQ(log.all(), c.log);
  if (compiled != 0) return;
  ASSERT_EQ(r.type, c.type);
  if (c.type == R_NUMBER) {
    EXPECT_DOUBLE_EQ(r.number, c.number);
    // size is the capacity of the string buffer, so a pure number must have 0.
    EXPECT_EQ(r.size, 0);
  } else {
    ASSERT_NE(r.string, nullptr);
    EXPECT_STREQ(r.string.get(), c.text_value);
  }
}

const char* const kDivision = "Evaluator: warning: division by zero";

// "^" groups from the left: 2^3^2 is 8^2 = 64, where grouping from the right would give 2^9 = 512.
// Unary minus binds tighter than "^", so -2^2 is (-2)^2 = 4. "%" works on fractions and takes the
// sign of the left side: -7%3 is -1. A zero divisor gives 0 and a warning, not an infinity.
TEST_F(EvalTest, ArithmeticAndPrecedence) {
  // "&" binds tighter than "|": 1 | 0 & 0 is 1 | (0 & 0) = 1, while plain left-to-right order
  // would give 0. Comparisons bind tighter than both, and ";" yields the value of its last part,
  // whatever its type.
  const Case cases[] = {
      {"1+2*3", 0, R_NUMBER, 7, nullptr, {}},
      {"(1+2)*3", 0, R_NUMBER, 9, nullptr, {}},
      {"2^3^2", 0, R_NUMBER, 64, nullptr, {}},
      {"-2^2", 0, R_NUMBER, 4, nullptr, {}},
      {"2*-3", 0, R_NUMBER, -6, nullptr, {}},
      {"+3", 0, R_NUMBER, 3, nullptr, {}},
      {"10%3", 0, R_NUMBER, 1, nullptr, {}},
      {"-7%3", 0, R_NUMBER, -1, nullptr, {}},
      {"7.5%2", 0, R_NUMBER, 1.5, nullptr, {}},
      {"10-4-3", 0, R_NUMBER, 3, nullptr, {}},
      {"12/4/3", 0, R_NUMBER, 1, nullptr, {}},
      {"7/0", 0, R_NUMBER, 0, nullptr, {kDivision}},
      {"7%0", 0, R_NUMBER, 0, nullptr, {kDivision}},
      {"12. + .5 + 0.25", 0, R_NUMBER, 12.75, nullptr, {}},
      {"1 + 2 == 3 & 2 < 3", 0, R_NUMBER, 1, nullptr, {}},
      {"0 | 0 & 1", 0, R_NUMBER, 0, nullptr, {}},
      {"1 | 0 & 0", 0, R_NUMBER, 1, nullptr, {}},
      {"3 <= 3", 0, R_NUMBER, 1, nullptr, {}},
      {"2 >= 3", 0, R_NUMBER, 0, nullptr, {}},
      {"3 > 2 == 1", 0, R_NUMBER, 1, nullptr, {}},
      {"1 != 1", 0, R_NUMBER, 0, nullptr, {}},
      {"!0", 0, R_NUMBER, 1, nullptr, {}},
      {"!5", 0, R_NUMBER, 0, nullptr, {}},
      {"1; 'b'", 0, R_STRING, 0, "b", {}},
      {"'a'; 2", 0, R_NUMBER, 2, nullptr, {}},
  };
  for (const Case& c : cases) {
    // A fresh capture and Result for each row keep messages and type bits of one expression out of
    // the next comparison.
    LogCapture log;
    Result r;
    int status = run(c.text, r);
    check(c, status, r, log);
  }
}

// Operators, not operands, decide the type: "." makes texts, arithmetic and comparisons make
// numbers. So 'abc' == 'xyz' is 1, as both read as 0, and '2' < '10' is 1, though as texts '10'
// would come first. Numbers turn into text with six significant digits, so 1234567 becomes
// 1.23457e+06.
TEST_F(EvalTest, StringsAndConversions) {
  // 1 + 2 . 3 runs left to right: 3, then "3" joined with "3" gives "33". If "." bound tighter, it
  // would be 1 + 23 = 24.
  const Case cases[] = {
      {"'ab' . 'cd'", 0, R_STRING, 0, "abcd", {}},
      {"1 . 2", 0, R_STRING, 0, "12", {}},
      {"1 + 2 . 3", 0, R_STRING, 0, "33", {}},  // "." binds like "+"
      {"'5' + 1", 0, R_NUMBER, 6, nullptr, {}},
      {"' 12abc' * 2", 0, R_NUMBER, 24, nullptr, {}},
      {"'abc' + 1", 0, R_NUMBER, 1, nullptr, {}},
      {"'abc' == 'xyz'", 0, R_NUMBER, 1, nullptr, {}},
      {"'2' < '10'", 0, R_NUMBER, 1, nullptr, {}},
      {"1/3 . ''", 0, R_STRING, 0, "0.333333", {}},
      {"1234567 . ''", 0, R_STRING, 0, "1.23457e+06", {}},
      {"0.5 . ''", 0, R_STRING, 0, "0.5", {}},
      {"100 . ''", 0, R_STRING, 0, "100", {}},
      {"-1/3 . ''", 0, R_STRING, 0, "-0.333333", {}},
      {"'unterminated", 0, R_STRING, 0, "unterminated", {}},
      {"'it''s'", -1, 0, 0, nullptr, {garbage("'it''s'", "s")}},  // two literals
  };
  for (const Case& c : cases) {
    LogCapture log;
    Result r;
    int status = run(c.text, r);
    check(c, status, r, log);
  }
}

// Faults fall into two groups. Some are logged and repaired, with status 0: a missing right
// operand, parenthesis or ":" still leaves a usable tree. Leftover text after a full expression
// gives -1. An unknown character cuts the text there, so "1 # x" is 1, while "# x" has nothing
// left and is refused.
TEST_F(EvalTest, SyntaxRepairsAndRefusals) {
  // The branches of "?:" take neither a bare assignment nor a bare second "?:"; both need
  // parentheses, as the row with (0 ? 3 : 4) shows. A name may hold one "::", so a::b::c stops at
  // the second.
  const Case cases[] = {
      {"1 + ", 0, R_NUMBER, 1, nullptr, {syntax("1 + ", "")}},
      {"(1+2", 0, R_NUMBER, 3, nullptr, {"Evaluator: unbalanced parentheses in <(1+2>"}},
      {"", -1, 0, 0, nullptr, {}},
      {"  \t ", -1, 0, 0, nullptr, {}},
      {"'' . 'a'", -1, 0, 0, nullptr, {}},
      {"1 2", -1, 0, 0, nullptr, {garbage("1 2", "2")}},
      {"1 # x", 0, R_NUMBER, 1, nullptr, {"Evaluator: parse error in <1 # x>: garbage <# x>"}},
      {"# x", -1, 0, 0, nullptr, {"Evaluator: parse error in <# x>: garbage <# x>"}},
      {"a::b::c", -1, 0, 0, nullptr, {garbage("a::b::c", ":")}},
      {"--1", -1, 0, 0, nullptr, {syntax("--1", "-"), garbage("--1", "1")}},
      {"1 ? 2", 0, R_NUMBER, 2, nullptr, {"Evaluator: syntax error in <1 ? 2>: expecting ':' got ''"}},
      {"0 ? 2", 0, R_STRING, 0, "", {"Evaluator: syntax error in <0 ? 2>: expecting ':' got ''"}},
      {"1 ? a = 1 : a = 2", -1, 0, 0, nullptr,
       {"Evaluator: syntax error in <1 ? a = 1 : a = 2>: expecting ':' got '='", garbage("1 ? a = 1 : a = 2", "=")}},
      {"1 ? 2 ? 3 : 4 : 5", -1, 0, 0, nullptr,
       {"Evaluator: syntax error in <1 ? 2 ? 3 : 4 : 5>: expecting ':' got '?'", garbage("1 ? 2 ? 3 : 4 : 5", "?")}},
      {"1 ? (0 ? 3 : 4) : 5", 0, R_NUMBER, 4, nullptr, {}},
      {"a = b = 1", -1, 0, 0, nullptr, {garbage("a = b = 1", "=")}},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Result r;
    int status = run(c.text, r);
    check(c, status, r, log);
  }
  // The refused text was never evaluated, so finding a::b below means that names enter the
  // variable table during compilation, even when that compilation fails.
  Expression tree;
  EXPECT_EQ(eval_compile(nullptr, tree), -1);
  EXPECT_EQ(tree, nullptr);
  // a::b::c still took a::b as one name.
  EXPECT_NE(eval_find_variable("a::b"), nullptr);
}

// Chains of any operator build trees as high as they are long; beyond the
// bound they are refused instead of overflowing the stack on evaluation.
TEST_F(EvalTest, LongOperatorChainsAreBounded) {
  // 65000 operators in a row make a tree far higher than the bound. Each operator gets its own
  // chain, so one whose parsing skipped the height check would show up by name.
  for (const char* op : {"+", "-", "*", "/", "%", "^", ".", "&", "|", "==", "<", ";"}) {
    std::string chain = "x";
    for (int i = 0; i < 65000; ++i) chain += std::string(op) + "x";
    LogCapture log;
    Result r;
    EXPECT_EQ(run(chain.c_str(), r), -1) << op;
    EXPECT_TRUE(log.contains("Evaluator: expression nested too deeply in <x" + std::string(op) + "x")) << op;
  }
  // Here the height comes from nesting instead of length: 5000 rounds of "-(" and ")" around a
  // single 1.
  std::string prefixed = "1";
  for (int i = 0; i < 5000; ++i) prefixed = "-(" + prefixed + ")";
  LogCapture log;
  Result r;
  EXPECT_EQ(run(prefixed.c_str(), r), -1);

  // kMaxTreeHeight ones joined by one "+" fewer must still pass. With a bound of 4 this would be
  // 1+1+1+1, whose sum is again 4, so the value also proves that no term was dropped.
  std::string allowed = "1";
  for (int i = 1; i < kMaxTreeHeight; ++i) allowed += "+1";
  EXPECT_EQ(run(allowed.c_str(), r), 0);
  EXPECT_EQ(result_to_number(&r), kMaxTreeHeight);
}

// Fractions are cut toward zero, values outside the int range stop at its ends and NaN becomes 0.
// A plain cast of such values is undefined behaviour in C++, hence the explicit clamp.
TEST_F(EvalTest, NumbersBecomeIntsThroughOneClamp) {
  struct Case {
    double number;
    int value;
  };
  const Case cases[] = {{2.9, 2},          {-2.9, -2},       {1e30, INT_MAX}, {-1e30, INT_MIN},
                        {std::nan(""), 0}, {INFINITY, INT_MAX}, {2147483647.5, INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(number_to_int(c.number), c.value) << c.number;
}

// The steps build on one another: a variable lives in the global table and outlasts the tree that
// run() frees, so x keeps its 5 until eval_set_number() changes it.
TEST_F(EvalTest, AssignmentsAndVariables) {
  LogCapture log;
  Result r;
  ASSERT_EQ(run("x = 5; x * 2", r), 0);
  EXPECT_EQ(r.type, R_NUMBER);
  EXPECT_EQ(r.number, 10);
  EXPECT_EQ(variable("x").type, R_NUMBER);
  EXPECT_EQ(variable("x").number, 5);
  ASSERT_EQ(run("x", r), 0);
  EXPECT_EQ(r.number, 5);

  ASSERT_EQ(run("s = 'abc'", r), 0);
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_STREQ(variable("s").string.get(), "abc");
  EXPECT_EQ(variable("s").type, R_STRING);

  // "==" is a comparison, not an assignment.
  ASSERT_EQ(run("x == 5", r), 0);
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(variable("x").number, 5);

  // An unknown name reads as the empty string and becomes a variable.
  ASSERT_EQ(eval_find_variable("fresh"), nullptr);
  ASSERT_EQ(run("fresh", r), 0);
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_STREQ(r.string.get(), "");
  EXPECT_NE(eval_find_variable("fresh"), nullptr);

  // Names are case-sensitive.
  ASSERT_EQ(run("X", r), 0);
  EXPECT_STREQ(result_text(&r), "");

  // A name without parentheses is a variable even when a function has it.
  ASSERT_EQ(run("pair", r), 0);
  EXPECT_STREQ(result_text(&r), "");
  EXPECT_EQ(last_call.count, 0);

  // The setters return 1 when the name already had a slot and 0 when they took a new one: x exists
  // from the first assignment, t doesn't.
  EXPECT_EQ(eval_set_number("x", 7), 1);
  EXPECT_EQ(eval_set_string("t", "new"), 0);
  ASSERT_EQ(run("x . t", r), 0);
  EXPECT_STREQ(r.string.get(), "7new");
  EXPECT_TRUE(log.all().empty());
}

// Nothing short-circuits. Both branches of "?:" run in order, so a ends as 2 although the result
// is 1, and "&" and "|" evaluate their right side even when the left one has settled the answer.
// Configurations with side effects in a branch depend on this.
TEST_F(EvalTest, EveryBranchIsEvaluated) {
  LogCapture log;
  Result r;
  ASSERT_EQ(run("1 ? (a=1) : (a=2)", r), 0);
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(variable("a").number, 2);

  ASSERT_EQ(run("0 & (b=3)", r), 0);
  EXPECT_EQ(r.number, 0);
  EXPECT_EQ(variable("b").number, 3);

  ASSERT_EQ(run("1 | none()", r), 0);
  EXPECT_EQ(r.number, 1);
  EXPECT_EQ(last_call.count, 1);

  // NaN counts as true.
  ASSERT_EQ(run("nan() ? 'yes' : 'no'", r), 0);
  EXPECT_STREQ(r.string.get(), "yes");
  ASSERT_EQ(run("!nan()", r), 0);
  EXPECT_EQ(r.number, 0);
  ASSERT_EQ(run("nan() & 1", r), 0);
  EXPECT_EQ(r.number, 1);
  EXPECT_TRUE(log.all().empty());
}

// A function with a fixed count receives exactly that many arguments: pair(1) gets "1" and an
// empty text, pair(1, 2, 3) loses the 3. With -1 it gets the real number, but at most 10, and the
// surplus is dropped without a message.
TEST_F(EvalTest, FunctionCalls) {
  struct CallCase {
    const char* text;
    int argc;
    std::vector<std::string> args;
    std::vector<std::string> log;
  };
  const CallCase cases[] = {
      {"pair(1, 'b')", 2, {"1", "b"}, {}},
      {"pair (1, 2)", 2, {"1", "2"}, {}},
      {"ns::f(3*2)", 1, {"6"}, {}},
      {"pair(1)", 2, {"1", ""}, {"Evaluator: wrong number of arguments in <pair(1)>"}},
      {"pair(1, 2, 3)", 2, {"1", "2"}, {"Evaluator: wrong number of arguments in <pair(1, 2, 3)>"}},
      {"pair(,1)", 2, {"", "1"}, {"Evaluator: empty argument in <pair(,1)>"}},
      {"pair(1", 2, {"1", ""},
       {"Evaluator: missing closing brace in <pair(1>", "Evaluator: wrong number of arguments in <pair(1>"}},
      {"none()", 0, {}, {}},
      {"any()", 0, {}, {}},
      {"any(1,2,3,4,5,6,7,8,9,10,11,12)", 10, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {}},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    last_call = Call{};
    Result r;
    int status = run(c.text, r);
    // The log is compared before the status is asserted, because a failed ASSERT ends the whole
    // test here and would hide the message that explains it.
    EXPECT_EQ(log.all(), c.log);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(last_call.count, 1);
    EXPECT_EQ(last_call.argc, c.argc);
    EXPECT_EQ(last_call.args, c.args);
    EXPECT_STREQ(result_text(&r), "called");
  }
}

// Dropping an argument, or not finding the function, doesn't skip its evaluation: c and d are
// assigned though no function ever sees their values.
TEST_F(EvalTest, SurplusAndUnknownCallsStillEvaluateTheirArguments) {
  LogCapture log;
  Result r;
  ASSERT_EQ(run("pair(1, 2, c = 9)", r), 0);
  EXPECT_EQ(variable("c").number, 9);

  // The call above logged its wrong argument count, which would spoil the exact comparison below.
  log.clear();
  ASSERT_EQ(run("nofunc(d = 4)", r), 0);
  EXPECT_EQ(log.all(), std::vector<std::string>{"Evaluator: unknown function 'nofunc' in <nofunc(d = 4)>"});
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_STREQ(r.string.get(), "");
  EXPECT_EQ(variable("d").number, 4);
}

TEST_F(EvalTest, TheVariableTableHas255Slots) {
  LogCapture log;
  // Relies on the table that SetUp() emptied: v0 to v254 each take a new slot, which returns 0, so
  // v255 is the first name refused.
  for (int i = 0; i < kVariableSlots; ++i) {
    ASSERT_EQ(eval_set_number(("v" + std::to_string(i)).c_str(), i), 0) << i;
  }
  EXPECT_EQ(eval_set_number("v255", 1), -1);
  EXPECT_EQ(log.all(), std::vector<std::string>{"Evaluator: cannot set variable <v255>: out of slots"});
  EXPECT_EQ(eval_set_number("v254", 2), 1);  // existing names still change

  // A name without a slot reads as empty; an assignment only gives its value.
  log.clear();
  Result r;
  ASSERT_EQ(run("late = 3", r), 0);
  EXPECT_EQ(r.number, 3);
  ASSERT_EQ(run("late", r), 0);
  EXPECT_STREQ(result_text(&r), "");
  EXPECT_EQ(eval_find_variable("late"), nullptr);
  ASSERT_EQ(run("v254 + v0", r), 0);
  EXPECT_EQ(r.number, 2);
}

// type is a mask. A conversion adds the second form and its bit beside the first, while a setter
// starts over with one form. That is why "  42.5xyz" yields 42.5 and not the earlier 1234567.
TEST_F(EvalTest, ResultConversions) {
  LogCapture log;
  Result r;
  result_set_number(r, 1234567);
  EXPECT_STREQ(result_to_string(&r), "1.23457e+06");
  EXPECT_EQ(r.type, R_NUMBER | R_STRING);
  EXPECT_EQ(r.size, 16);

  result_set_string(r, "  42.5xyz");
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_EQ(result_to_number(&r), 42.5);
  EXPECT_EQ(r.type, R_NUMBER | R_STRING);
  result_set_string(r, "none");
  EXPECT_EQ(result_to_number(&r), 0);

  // A cleared Result has neither form and quietly gives 0 and null. A null pointer gives the same
  // values, but each such call logs an internal error.
  result_clear(r);
  EXPECT_EQ(result_to_number(&r), 0);
  EXPECT_EQ(result_to_string(&r), nullptr);
  EXPECT_TRUE(log.all().empty());

  EXPECT_EQ(result_to_number(nullptr), 0);
  EXPECT_EQ(result_to_string(nullptr), nullptr);
  EXPECT_EQ(result_set(r, 3, 0, "x"), nullptr);
  EXPECT_EQ(log.all(), (std::vector<std::string>{"Evaluator: internal error: NULL result",
                                                 "Evaluator: internal error: NULL result",
                                                 "Evaluator: internal error: invalid result type 3"}));
}

// The capacity is the next multiple of 16 strictly above the length plus its terminator: 14 needs
// 15 bytes and gets 16, while 15 needs exactly 16 and already gets 32.
TEST_F(EvalTest, StringBuffersGrowIn16ByteSteps) {
  const std::pair<std::size_t, int> capacities[] = {{0, 16},  {14, 16}, {15, 32}, {30, 32},
                                                    {31, 48}, {46, 48}, {47, 64}};
  for (auto [n, capacity] : capacities) EXPECT_EQ(result_capacity(n), capacity) << n;

  Result r;
  result_set_string(r, "abc");
  EXPECT_EQ(r.size, 16);
  const char* buffer = r.string.get();
  // A fresh buffer for 15 characters would have 32 bytes, but the 16 in place hold the text and
  // its terminator, so the buffer stays.
  result_set_string(r, "0123456789abcde");  // 15 characters: capacity 16 > 15
  EXPECT_EQ(r.string.get(), buffer);
  EXPECT_EQ(r.size, 16);
  result_set_string(r, "0123456789abcdef");  // 16 characters: a new buffer of 32
  EXPECT_EQ(r.size, 32);
  EXPECT_STREQ(r.string.get(), "0123456789abcdef");
  buffer = r.string.get();
  result_set_string(r, "x");  // a shorter text keeps the larger buffer
  EXPECT_EQ(r.string.get(), buffer);
  EXPECT_EQ(r.size, 32);
  EXPECT_EQ(r.number, 0);

  // Storing a number gives the string buffer up, so size and pointer must go back to 0 and null
  // together.
  result_set_number(r, 2);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(r.string, nullptr);
  result_clear(r);
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.size, 0);
}

TEST_F(EvalTest, ReleasedSmallBuffersServeTheNextTexts) {
  // A function result is cleared and set again on every update: the text
  // lands in the buffer the last clear gave back, not in a new allocation.
  Result a, b, large;
  result_set_string(a, "0123456789abcdef");  // capacity 32
  // Kept only for comparing addresses; after the clear below, a no longer owns this memory and it
  // must not be read through this pointer.
  const char* buffer = a.string.get();
  result_clear(a);
  result_set_string(b, "short");  // capacity 16: another size
  EXPECT_NE(b.string.get(), buffer);
  result_clear(b);
  result_set_string(b, "another text of 17");  // capacity 32 again
  EXPECT_EQ(b.string.get(), buffer);
  EXPECT_EQ(b.size, 32);
  EXPECT_STREQ(b.string.get(), "another text of 17");

  std::string long_text(100, 'x');  // capacity 112: not kept
  result_set_string(large, long_text.c_str());
  EXPECT_EQ(large.size, 112);
  result_clear(large);
  EXPECT_EQ(large.string, nullptr);
  EXPECT_EQ(large.size, 0);
  result_clear(b);
}

TEST_F(EvalTest, CopyReusesALargeEnoughBuffer) {
  Result big, small, number;
  result_set_string(big, "a text of thirty-one characters");  // capacity 48
  result_set_string(small, "short");                           // capacity 16
  result_set_number(number, 5);

  Result dest;
  result_set_string(dest, "0123456789abcdefghij");  // capacity 32
  const char* buffer = dest.string.get();
  result_copy(dest, small);  // 32 >= 16: reused, capacity kept
  EXPECT_EQ(dest.string.get(), buffer);
  EXPECT_EQ(dest.size, 32);
  EXPECT_STREQ(dest.string.get(), "short");
  EXPECT_EQ(dest.type, R_STRING);

  result_copy(dest, big);  // 32 < 48: replaced by one of the source's capacity
  EXPECT_EQ(dest.size, 48);
  EXPECT_STREQ(dest.string.get(), "a text of thirty-one characters");
  // Equal capacity must not mean a shared buffer: each Result owns its string, and clearing one
  // must leave the other intact.
  EXPECT_NE(dest.string.get(), big.string.get());

  result_copy(dest, number);  // no string: the buffer goes
  EXPECT_EQ(dest.type, R_NUMBER);
  EXPECT_EQ(dest.number, 5);
  EXPECT_EQ(dest.size, 0);
  EXPECT_EQ(dest.string, nullptr);

  // Both forms are copied together.
  result_to_string(&number);
  result_copy(dest, number);
  EXPECT_EQ(dest.type, R_NUMBER | R_STRING);
  EXPECT_EQ(dest.size, 16);
  EXPECT_STREQ(dest.string.get(), "5");
}

TEST_F(EvalTest, EvalTreeGivesAPrivateCopyOfTheRoot) {
  Expression tree;
  ASSERT_EQ(eval_compile("'0123456789' . 'abcdefghij'", tree), 0);
  Result r;
  result_set_string(r, "old value that must go away");
  ASSERT_EQ(eval_tree(tree, r), 0);
  // Refers into the tree, so it is valid only until eval_free_tree() below.
  const Result& root = tree->value;
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_EQ(r.size, root.size);
  EXPECT_EQ(r.size, 32);
  EXPECT_NE(r.string.get(), root.string.get());
  EXPECT_STREQ(r.string.get(), "0123456789abcdefghij");

  // The node keeps its buffer from one evaluation to the next.
  const char* node_buffer = root.string.get();
  ASSERT_EQ(eval_tree(tree, r), 0);
  EXPECT_EQ(tree->value.string.get(), node_buffer);
  eval_free_tree(tree);
  // Freeing resets the handle to null, which lets the same variable take the next compilation and
  // later stand for an empty expression.
  EXPECT_EQ(tree, nullptr);

  ASSERT_EQ(eval_compile("6*7", tree), 0);
  ASSERT_EQ(eval_tree(tree, r), 0);
  EXPECT_EQ(r.type, R_NUMBER);
  EXPECT_EQ(r.number, 42);
  EXPECT_EQ(r.size, 0);
  EXPECT_EQ(r.string, nullptr);
  eval_free_tree(tree);

  // An empty expression gives the empty string and 0.
  ASSERT_EQ(eval_tree(tree, r), 0);
  EXPECT_EQ(r.type, R_STRING);
  EXPECT_STREQ(r.string.get(), "");
  EXPECT_EQ(r.number, 0);
  eval_free_tree(tree);  // accepted when empty
  result_clear(r);
}

TEST_F(EvalTest, FunctionsAreFoundByExactName) {
  EXPECT_NE(eval_find_function("pair"), nullptr);
  EXPECT_EQ(eval_find_function("Pair"), nullptr);
  EXPECT_EQ(eval_find_function("pai"), nullptr);
  EXPECT_NE(eval_find_function("ns::f"), nullptr);
  // Entries stay valid while later registrations re-sort the table.
  const Function* pair = eval_find_function("pair");
  // In byte order the names "a" to "p" sort before "pair", so its place in the table shifts
  // sixteen times while the pointer held from before must keep working.
  for (char c = 'a'; c <= 'z'; ++c) eval_add_function(std::string(1, c).c_str(), 0, record);
  EXPECT_EQ(eval_find_function("pair"), pair);
  EXPECT_EQ(pair->argc, 2);
}

}  // namespace
