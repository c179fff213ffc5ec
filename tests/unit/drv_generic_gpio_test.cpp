// GPIO layer: outputs driven to 0 at start and stop, "LCD::GPI" and
// "LCD::GPO" with their range and argument messages, and GPO widgets that
// write an output only when its value changes.
#include "drivers/generic/layers/gpio.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/sim/sim_gpio.h"
#include "widget_class_env.h"

namespace {

using Writes = std::vector<std::pair<int, int>>;

// What an expression gave: "" with is_number false for the empty string.
struct Value {
  bool is_number;
  double number;
  std::string text;
};

// The compile check is an EXPECT, so a text that does not compile is reported and the evaluation
// still runs. The tree is freed only after the result has been copied into the Value.
Value evaluate(const char* text) {
  Expression tree;
  Result result;
  EXPECT_EQ(eval_compile(text, tree), 0) << text;
  eval_tree(tree, result);
  // Tests the type bit, not the number, so that a refused call, which gives the empty string, can
  // be told from a real result of 0.
  Value v{(result.type & R_NUMBER) != 0, result.number, result_text(&result)};
  eval_free_tree(tree);
  return v;
}

class GpioLayerTest : public WidgetClassTest {
 protected:
  void TearDown() override {
    WidgetClassTest::TearDown();
    sim_gpio_detach();
  }
  // A device with the counts, its layer started and the start-up writes
  // forgotten.
  void start(int gpis, int gpos, bool hooks = true) {
    // The device must be attached first: gpio_layer_init already writes to the outputs. The ASSERT
    // leaves only this function, so after a failed init the calling test goes on.
    sim_gpio_attach(gpis, gpos, hooks);
    ASSERT_EQ(gpio_layer_init("Display:Test", "Test"), 0);
    sim_gpio.writes.clear();
    log.clear();
  }
};

TEST_F(GpioLayerTest, DrivesEveryOutputToZeroAtStartAndStop) {
  verbose_level = 1;
  sim_gpio_attach(2, 3);
  ASSERT_EQ(gpio_layer_init("Display:Test", "Test"), 0);
  // Each pair is the output's index, counted from 0, and the value written. The two inputs cause
  // no writes.
  EXPECT_EQ(sim_gpio.writes, (Writes{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(log.all(), std::vector<std::string>{"Test: using 2 GPI's and 3 GPO's"});

  // Expressions count outputs from 1, so this sets index 1. At the stop one output is then 1 and
  // two are 0, and all three must be written.
  ASSERT_EQ(evaluate("LCD::GPO(2, 1)").number, 1);
  sim_gpio.writes.clear();
  log.clear();
  EXPECT_EQ(gpio_layer_quit(), 0);
  // Also the outputs that are 0 already.
  EXPECT_EQ(sim_gpio.writes, (Writes{{0, 0}, {1, 0}, {2, 0}}));
  EXPECT_EQ(log.all(), std::vector<std::string>{"Test: shutting down GPIO driver."});
  // The function can still be evaluated after the stop and reads 0, so the stored 1 was reset too.
  EXPECT_EQ(evaluate("LCD::GPO(2)").number, 0);
}

TEST_F(GpioLayerTest, OutputFunctionReadsAndWritesOnlyChanges) {
  start(0, 4);
  sim_gpio.max_level = 100;
  struct Case {
    const char* expression;
    double result;
    Writes writes;
  };
  // The cases run in order on one started layer, and each relies on the values left by those
  // before it: the second GPO(2, 1) is steady only because the first one stored 1.
  const Case cases[] = {
      {"LCD::GPO(2)", 0, {}},
      {"LCD::GPO(2, 1)", 1, {{1, 1}}},
      {"LCD::GPO(2, 1)", 1, {}},           // steady: no write
      {"LCD::GPO(2)", 1, {}},              // reading never writes
      {"LCD::GPO(4, 2.9)", 2, {{3, 2}}},   // truncated
      {"LCD::GPO(1, 250)", 100, {{0, 250}}},  // the driver's answer is kept
      {"LCD::GPO(1, 100)", 100, {}},       // ... and compared against
  };
  for (const Case& c : cases) {
    sim_gpio.writes.clear();
    Value v = evaluate(c.expression);
    EXPECT_TRUE(v.is_number) << c.expression;
    EXPECT_EQ(v.number, c.result) << c.expression;
    EXPECT_EQ(sim_gpio.writes, c.writes) << c.expression;
  }
  EXPECT_TRUE(log.all().empty()) << log.joined();
}

TEST_F(GpioLayerTest, OutputFunctionWithoutHookChangesNothing) {
  // Without the driver's hooks there is no answer to store, so the write gives 0 and the read
  // after it still finds 0.
  start(0, 4, false);
  EXPECT_EQ(evaluate("LCD::GPO(2, 1)").number, 0);
  EXPECT_EQ(evaluate("LCD::GPO(2)").number, 0);
}

TEST_F(GpioLayerTest, FunctionsRefuseBadNumbersAndArgumentCounts) {
  start(2, 4);
  struct Case {
    const char* expression;
    const char* message;
  };
  const Case cases[] = {
      {"LCD::GPO(0)", "Test::GPO(0): GPO out of range (1..4)"},
      {"LCD::GPO(5, 1)", "Test::GPO(5): GPO out of range (1..4)"},
      {"LCD::GPO(-1, 1)", "Test::GPO(-1): GPO out of range (1..4)"},
      {"LCD::GPO(1, 2, 3)", "Test::GPO(): wrong number of parameters"},
      {"LCD::GPO()", "Test::GPO(): wrong number of parameters"},
      {"LCD::GPI(0)", "Test::GPI(0): GPI out of range (1..2)"},
      {"LCD::GPI(3)", "Test::GPI(3): GPI out of range (1..2)"},
  };
  // The log is emptied for each case, so each expression must give exactly one message. The writes
  // are not emptied, so the check after the loop covers all the cases.
  for (const Case& c : cases) {
    log.clear();
    Value v = evaluate(c.expression);
    EXPECT_FALSE(v.is_number) << c.expression;
    EXPECT_EQ(v.text, "") << c.expression;
    EXPECT_EQ(log.all(), std::vector<std::string>{c.message}) << c.expression;
  }
  EXPECT_TRUE(sim_gpio.writes.empty());
}

TEST_F(GpioLayerTest, InputsAreReadThroughTheDriver) {
  start(2, 0);
  // LCD::GPI(2) reads index 1. gpio_get takes the index itself, so with two inputs 2 is the first
  // one refused, and the messages print the index plus one: 2 gives "gpio_get(3)" and -1 gives
  // "gpio_get(0)".
  sim_gpio.inputs[1] = 7;
  EXPECT_EQ(evaluate("LCD::GPI(2)").number, 7);
  EXPECT_EQ(gpio_get(0), 0);
  EXPECT_EQ(gpio_get(2), -1);
  EXPECT_EQ(gpio_get(-1), -1);
  EXPECT_EQ(log.all(), (std::vector<std::string>{"Test: gpio_get(3): GPI out of range (0..2)",
                                                 "Test: gpio_get(0): GPI out of range (0..2)"}));
}

TEST_F(GpioLayerTest, WithoutInputsEveryInputIsOutOfRange) {
  start(0, 0);
  EXPECT_EQ(evaluate("LCD::GPI(1)").text, "");
  EXPECT_TRUE(log.contains("Test::GPI(1): GPI out of range (1..0)"));
}

TEST_F(GpioLayerTest, SteadyWidgetValueIsWrittenOnce) {
  start(0, 2);
  eval_set_number("level", 1);
  set("Led", "class", "'gpo'");
  set("Led", "expression", "level");
  set("Led", "update", "100");
  // Column 1 is the second output, which shows up as index 1 in the writes.
  ASSERT_EQ(add_widget("Led", WIDGET_KIND_GPO, 0, 1, 0), 0);
  for (int i = 0; i < 5; ++i) advance(100);
  EXPECT_EQ(sim_gpio.writes, (Writes{{1, 1}}));

  // A changed variable gives one more write at the next update; the second advance finds the value
  // steady and adds none.
  eval_set_number("level", 0);
  advance(100);
  advance(100);
  EXPECT_EQ(sim_gpio.writes, (Writes{{1, 1}, {1, 0}}));
}

TEST_F(GpioLayerTest, WidgetBeyondTheOutputsIsRefused) {
  start(0, 2);
  set("Far", "class", "'gpo'");
  set("Far", "expression", "1");
  // Adding the widget still succeeds. The refusal shows only in the log and in the missing write.
  ASSERT_EQ(add_widget("Far", WIDGET_KIND_GPO, 0, 2, 0), 0);  // gpo3
  EXPECT_TRUE(log.contains("Test: gpio_draw(3): GPO out of range (0..2)")) << log.joined();
  EXPECT_TRUE(sim_gpio.writes.empty());
}

}  // namespace
