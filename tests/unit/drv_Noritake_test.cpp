// The Noritake GU311 driver against a simulated module on the simulated
// parallel port: reset and mode commands, text runs at their positions,
// the position limit and the model errors.
#include <gtest/gtest.h>

#include "drivers/generic/layers/text.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_gu311.h"
#include "tests/sim/sim_parport.h"
#include "tests/unit/log_capture.h"

namespace {

std::string config(const std::string& model) {
  return "Display 'N'\nLayout 'L'\n"
         "Display N {\n Driver 'Noritake'\n Port '/dev/parport0'\n" + model + "}\n"
         "Widget Hi {\n class 'Text'\n expression 'Hello VFD'\n width 9\n}\n"
         "Layout L {\n Row4 {\n  Col13 'Hi'\n }\n}\n";
}

class NoritakeTest : public ::testing::Test {
 protected:
  NoritakeTest() { sim_gu311::attach(); }
  ~NoritakeTest() override { driver_run::stop(); }
  LogCapture log_{1};
  sim_parport::Scope port_;
};

TEST_F(NoritakeTest, ResetModesAndTextAtTheirPositions) {
  ASSERT_EQ(driver_run::start(config(" Model 'gu311'\n")), 0) << log_.joined();
  driver_run::run_ms(100);
  EXPECT_EQ(sim_gu311::module().resets, 1);
  EXPECT_EQ(sim_gu311::module().modes, "0QaTP");
  EXPECT_EQ(sim_gu311::picture()[3], "            Hello VFD");
  EXPECT_EQ(sim_gu311::module().ignored, 0);
  // Row 3, column 20 is position 86, the last cell; position 88 is beyond memory.
  write_text(3, 20, "!", 1);
  EXPECT_EQ(sim_gu311::module().memory[86], '!');
  write_text(4, 0, "?", 1);
  EXPECT_EQ(sim_gu311::module().memory.find('?'), std::string::npos);
}

TEST_F(NoritakeTest, ModelErrors) {
  struct Case {
    const char* keys;
    const char* message;
  } cases[] = {
      {"", "Noritake: no 'Display:N.Model' entry from"},
      {" Model 'GU999'\n", "Noritake: Display:N.Model 'GU999' is unknown from"},
      {" Model 'GU311_Graphic'\n", "Noritake: Unsupported display. Currently supported are : GU311."},
  };
  for (const Case& c : cases) {
    log_.clear();
    EXPECT_EQ(driver_run::start(config(c.keys)), -1);
    EXPECT_TRUE(log_.contains(c.message)) << log_.joined();
    EXPECT_FALSE(sim_parport::claimed()) << "nothing claimed after a refused model";
    driver_run::stop();
  }
}

}  // namespace
