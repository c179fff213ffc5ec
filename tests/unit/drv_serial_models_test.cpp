// The model tables of the Cwlinux, MilfordInstruments and WincorNixdorf
// drivers: what "-l" lists, and the start refused for a missing, empty or
// unknown "Model" (the end row of a table names no model either), before
// the port is touched.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/generic/drv.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/sim_cwlinux.h"
#include "tests/unit/log_capture.h"
#include "tests/unit/serial_display_env.h"

namespace {

// Checks the model tables of the serial display drivers in two ways: by the list each driver
// prints and by the starts it refuses. driver_named() walks drv_table up to its null end entry,
// compares names exactly and returns null when none matches, so a caller must test the result
// before using it. The refusal test gives each driver the port of a live module, to show that a
// bad model is rejected before a byte is sent.
const Driver* driver_named(const char* name) {
  for (const Driver* const* d = drv_table; *d != nullptr; ++d)
    if (std::strcmp((*d)->name, name) == 0) return *d;
  return nullptr;
}

TEST(SerialDisplayModels, ListedModels) {
  struct Case {
    const char* driver;
    const char* listed;
  };
  // The output is compared exactly: the first three drivers print a space after each name, the
  // last included, while LCDTerm and SimpleLCD end without one.
  for (const Case& c : {Case{"Cwlinux", "CW1602 CW12232 "}, Case{"MilfordInstruments", "MI216 MI220 MI240 MI420 "},
                        Case{"WincorNixdorf", "BA63 BA66 "}, Case{"LCDTerm", "generic"},
                        Case{"SimpleLCD", "generic vt100"}}) {
    const Driver* driver = driver_named(c.driver);
    // A fatal check, because the pointer is dereferenced just below.
    ASSERT_NE(driver, nullptr) << c.driver;
    testing::internal::CaptureStdout();
    driver->list();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.listed);
  }
}

TEST(SerialDisplayModels, BadModelRefusesTheStart) {
  struct Case {
    const char* driver;
    const char* model_line;
    const char* message;
  };
  // A missing and an empty model give the same "no entry" message, while a name outside the table
  // is quoted as unknown. The expected texts stop after "from " so that they do not depend on the
  // config's location.
  const Case cases[] = {
      {"Cwlinux", "", "Cwlinux: no 'Display:D.Model' entry from "},
      {"Cwlinux", " Model ''\n", "Cwlinux: no 'Display:D.Model' entry from "},
      {"Cwlinux", " Model 'CW4004'\n", "Cwlinux: Display:D.Model 'CW4004' is unknown from "},
      {"Cwlinux", " Model 'Unknown'\n", "Cwlinux: Display:D.Model 'Unknown' is unknown from "},
      {"MilfordInstruments", " Model 'MI440'\n", "MilfordInstruments: Display:D.Model 'MI440' is unknown from "},
      {"MilfordInstruments", " Model 'unknown'\n", "MilfordInstruments: Display:D.Model 'unknown' is unknown from "},
      {"MilfordInstruments", "", "MilfordInstruments: no 'Display:D.Model' entry from "},
      {"WincorNixdorf", " Model 'BA64'\n", "WincorNixdorf: Display:D.Model 'BA64' is unknown from "},
      {"WincorNixdorf", "", "WincorNixdorf: no 'Display:D.Model' entry from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + c.model_line);
    // The log and the module are new for each row, so neither an old message nor old bytes can
    // affect the checks.
    LogCapture log(1);
    SimCwlinux module("CW1602");  // any module: nothing may reach it
    EXPECT_EQ(driver_run::start(serial_env::config(c.driver, module.port(), c.model_line)), -1);
    EXPECT_TRUE(log.contains(c.message)) << log.joined();
    EXPECT_FALSE(log.contains("using port"));
    // A stop after a refused start must still be harmless and return 0.
    EXPECT_EQ(driver_run::stop(), 0);
    EXPECT_EQ(module.received(), "");
  }
}

}  // namespace
