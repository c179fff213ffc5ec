// The configure step is the one reading of a display section: the check
// (-t, the reload) runs it, and the start runs it before anything is
// opened. For each driver's keys a good and a bad value: the check and the
// start give the same verdict and the same message, and a refused value
// stops the start before any device call.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/drv.h"
#include "program/cmdline.h"
#include "program/config_check.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/fault.h"
#include "tests/temp_dir.h"
#include "tests/unit/log_capture.h"

namespace {

// A file with display section D of the given keys and a one-widget layout:
// a text, or an output for a display of outputs only.
std::string file_with(const std::string& keys) {
  const bool outputs_only = keys.find("'USBHUB'") != std::string::npos;
  const std::string widget = outputs_only ? "Widget W {\n class 'GPO'\n expression 1\n}\nLayout L {\n GPO1 'W'\n}\n"
                                          : "Widget W {\n class 'Text'\n expression 'Hi'\n width 2\n}\n"
                                            "Layout L {\n Row1 {\n  Col1 'W'\n }\n}\n";
  return "Display 'D'\nLayout 'L'\nDisplay D {\n" + keys + "}\n" + widget;
}

// The error lines of the check of text, and its exit status.
std::vector<std::string> check_errors(const std::string& text, int* status) {
  TempDir dir;
  Options options;
  options.config_file = dir.write("c.conf", text);
  LogCapture log;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  *status = config_check(options);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return log.all();
}

// The first line that names the driver, or "".
std::string driver_line(const std::vector<std::string>& lines, const std::string& driver) {
  for (const std::string& line : lines) {
    if (line.rfind(driver + ": ", 0) == 0 && line.find("using ") == std::string::npos &&
        line.find("wiring") == std::string::npos)
      return line;
  }
  return "";
}

// A message with the configuration file's name (the check's copy or the one
// driver_run wrote) as "CONF".
std::string without_file(const std::string& line) {
  static const std::regex file("/tmp/statorium-(e2e|driver-run)-[A-Za-z0-9]{6}(/c\\.conf)?");
  return std::regex_replace(line, file, "CONF");
}

struct KeyCase {
  const char* driver;
  const char* base;   // the other keys of the section, valid
  const char* good;   // a good value of the key
  const char* bad;    // a bad one
  const char* message;  // the refusal, up to " from "
};

// Every driver, with the keys its configure step bounds.
const KeyCase kCases[] = {
    {"NULL", "", " Size '20x4'\n", " Size '20x4junk'\n", "NULL: bad Display:D.Size '20x4junk'"},
    {"NULL", "", " Size '2048x1'\n", " Size '2049x1'\n", "NULL: bad Display:D.Size '2049x1'"},
    {"HD44780", " Port '/dev/parport0'\n", " Size '20x4'\n", " Size '20x4junk'\n",
     "HD44780: bad Display:D.Size '20x4junk'"},
    {"HD44780", " Port '/dev/parport0'\n", " Size '20x4'\n", " Size '100000x100000'\n",
     "HD44780: bad Display:D.Size '100000x100000'"},
    {"HD44780", " Port '/dev/parport0'\n Controllers 2\n", " Size1 '40x2'\n Size2 '40x2'\n",
     " Size1 '40x2'\n Size2 '40x2x'\n", "HD44780: bad Display:D.Size2 '40x2x'"},
    {"HD44780", " Port '/dev/parport0'\n Size '20x4'\n", " Reinit 10\n", " Reinit 100000\n",
     "bad 'Display:D.Reinit' value '100000' in"},
    {"HD44780", " Bus 'i2c'\n Port '/dev/i2c-1'\n Size '20x4'\n", " Device '0x27'\n", " Device 300\n",
     "HD44780: bad Display:D.Device '300'"},
    {"HD44780", " Bus 'i2c'\n Port '/dev/i2c-1'\n Size '20x4'\n", " Device 39\n", " Device '0x27'\n Bits 8\n",
     "HD44780: bad Display:D.Bits '8'"},
    {"HD44780", " Port '/dev/parport0'\n Size '20x4'\n", " Wire.RS 'INIT'\n", " Wire.RS 'DB9'\n",
     "HD44780: unknown signal <DB9> for control line <RS>"},
    {"T6963", " Port '/dev/parport0'\n", " Size '240x128'\n", " Size '100000x100000'\n",
     "T6963: bad Display:D.Size '100000x100000'"},
    {"MatrixOrbital", " Port '/dev/ttyS0'\n Model 'LCD2041'\n", " Speed 9600\n", " Speed 12345\n",
     "MatrixOrbital: unsupported speed '12345'"},
    {"MatrixOrbital", " Port '/dev/ttyS0'\n", " Model 'LCD2041'\n", " Model 'LCD9999'\n",
     "MatrixOrbital: Display:D.Model 'LCD9999' is unknown"},
    {"Crystalfontz", " Port '/dev/ttyS0'\n Model '633'\n", " Speed 19200\n", " Speed 12345\n",
     "Crystalfontz: unsupported speed '12345'"},
    {"Crystalfontz", " Port '/dev/ttyS0'\n", " Model '634'\n", " Model '999'\n",
     "Crystalfontz: Display:D.Model '999' is unknown"},
    {"Cwlinux", " Port '/dev/ttyS0'\n", " Model 'CW1602'\n", " Model 'CW4004'\n",
     "Cwlinux: Display:D.Model 'CW4004' is unknown"},
    {"MilfordInstruments", " Port '/dev/ttyS0'\n", " Model 'MI216'\n", " Model 'MI440'\n",
     "MilfordInstruments: Display:D.Model 'MI440' is unknown"},
    {"WincorNixdorf", " Port '/dev/ttyS0'\n Model 'BA63'\n", " Speed 9600\n", " Speed 7\n",
     "bad 'Display:D.Speed' value '7' in"},
    {"Beckmann+Egle", " Port '/dev/ttyS0'\n Model 'CT20x4'\n", " Size '40x2'\n", " Size '300x2'\n",
     "Beckmann+Egle: bad Display:D.Size '300x2'"},
    {"LCDTerm", " Port '/dev/ttyS0'\n", " Size '16x2'\n", " Size '16'\n", "LCDTerm: bad Display:D.Size '16'"},
    {"SimpleLCD", " Port '/dev/ttyS0'\n", " Size '20x2'\n", " Size 'x2'\n", "SimpleLCD: bad Display:D.Size 'x2'"},
    {"EA232graphic", " Port '/dev/ttyS0'\n", " Model 'GE120-5NV24'\n", " Model 'GE1'\n",
     "EA232graphic: Display:D.Model 'GE1' is unknown"},
    {"Sample", " Port '0x378'\n", " Size '16x2'\n", " Size '16x2 '\n", "Sample: bad Display:D.Size '16x2 '"},
    {"M50530", " Port '/dev/parport0'\n", " Size '20x4'\n", " Size '40x8'\n",
     "M50530: Display:D.Size '40x8' is too big"},
    {"LPH7508", " Port '/dev/parport0'\n", " Font '6x8'\n", " Font '5x7'\n", "LPH7508: bad Font '5x7'"},
    {"Noritake", " Port '/dev/parport0'\n", " Model 'GU311'\n", " Model 'GU311_Graphic'\n",
     "Noritake: Unsupported display. Currently supported are : GU311."},
    {"RouterBoard", " Size '20x2'\n", " GPOs 4\n", " GPOs 5\n", "bad 'Display:D.GPOs' value '5' in"},
    {"LCD2USB", "", " Size '16x2'\n", " Size '0x2'\n", "LCD2USB: bad Display:D.Size '0x2'"},
    {"BWCT", "", " Size '16x2'\n", " Size '16x2x'\n", "BWCT: bad Display:D.Size '16x2x'"},
    {"picoLCD", "", " Size '20x2'\n", " Size '20x2.5'\n", "picoLCD: bad Display:D.Size '20x2.5'"},
    {"TREFON", "", " Size '16x2'\n", " Size '16x3'\n", "TREFON: bad Display:D.Size '16x3' (only 8x1/16x2/20x4)"},
    {"USBLCD", " Port 'libusb'\n", " Size '16x2'\n", " Size '16x2junk'\n", "USBLCD: bad Display:D.Size '16x2junk'"},
    {"USBHUB", "", " Vendor '0x0409'\n", " Vendor 'hub'\n", "USBHUB: Strange Vendor Speci"  // the word is split as in the driver
                                                                   "fication: [hub]"},
    {"LEDMatrix", "", " IPAddress '127.0.0.1'\n", " IPAddress ''\n", "LEDMatrix: no 'Display:D.IPAddress' entry"},
    {"serdisplib", " Port 'x.png'\n", " Model 'standin'\n", " Model ''\n", "serdisplib: no 'Display:D.Model' entry"},
    {"Curses", "", " Size '20x4'\n", " Size '20x'\n", "Curses: bad Display:D.Size '20x'"},
};

TEST(DriverConfigure, CheckAndStartGiveTheSameVerdictAndMessage) {
  for (const KeyCase& c : kCases) {
    const std::string section = std::string(" Driver '") + c.driver + "'\n" + c.base;
    SCOPED_TRACE(std::string(c.driver) + ":" + c.bad);

    int status = -1;
    std::vector<std::string> lines = check_errors(file_with(section + c.good), &status);
    EXPECT_EQ(status, 0) << "the good value is refused: " << driver_line(lines, c.driver);

    lines = check_errors(file_with(section + c.bad), &status);
    EXPECT_EQ(status, 1);
    std::string checked;
    for (const std::string& line : lines) {
      if (line.find(c.message) != std::string::npos) checked = line;
    }
    EXPECT_NE(checked, "") << "the check does not say: " << c.message;

    fault::Scope faults;
    fault::wrap_device_io();
    fault::wrap_port_io();
    fault::fail_nth_of_all("", 1000000, EIO);  // counts every call, fails none
    LogCapture log;
    EXPECT_LT(driver_run::start(file_with(section + c.bad)), 0);
    bool said = false;
    for (const std::string& line : log.all()) said |= without_file(line) == without_file(checked);
    EXPECT_TRUE(said) << "the start does not say what the check said: " << checked << "\n" << log.joined();
    EXPECT_EQ(fault::calls_of_all(), 0) << "a refused value reached the device";
    driver_run::stop();
  }
}

// The check sees the functions a driver will register because its
// configure step names them: a widget calling LCD::contrast passes on a
// display that has it and is refused on one that has not.
TEST(DriverConfigure, TheCheckKnowsTheFunctionsTheDriverRegisters) {
  const std::string uses_contrast =
      "Display 'D'\nLayout 'L'\nDisplay D {\n Driver 'DRIVER'\n Port '/dev/ttyS0'\n Model 'MODEL'\n}\n"
      "Widget W {\n class 'Text'\n expression LCD::contrast()\n width 2\n}\nLayout L {\n Row1 {\n  Col1 'W'\n }\n}\n";
  auto with = [&](const std::string& driver, const std::string& model) {
    std::string text = uses_contrast;
    text.replace(text.find("DRIVER"), 6, driver);
    text.replace(text.find("MODEL"), 5, model);
    return text;
  };
  int status = -1;
  check_errors(with("MatrixOrbital", "LCD2041"), &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines = check_errors(with("MatrixOrbital", "VFD2041"), &status);
  EXPECT_EQ(status, 1) << "a VFD has a brightness, not a contrast";
  lines = check_errors(with("MilfordInstruments", "MI216"), &status);
  EXPECT_EQ(status, 1) << "this driver registers no LCD::contrast";
}

// The check knows the widget classes a display draws from its configure
// step: an icon on a display without user-defined characters is refused
// by the check as by the start, a keypad only where there are keys.
TEST(DriverConfigure, TheCheckKnowsTheWidgetClassesOfTheDisplay) {
  auto with = [](const std::string& driver, const std::string& keys, const std::string& widget) {
    return "Display 'D'\nLayout 'L'\nDisplay D {\n Driver '" + driver + "'\n" + keys + "}\n" + widget +
           "Layout L {\n Row1 {\n  Col1 'W'\n }\n}\n";
  };
  const std::string icon = "Widget W {\n class 'Icon'\n Bitmap {\n  Row1 '*....'\n }\n}\n";
  int status = -1;
  check_errors(with("Cwlinux", " Port '/dev/ttyS0'\n Model 'CW1602'\n", icon), &status);
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines = check_errors(with("SimpleLCD", " Port '/dev/ttyS0'\n Size '20x2'\n", icon), &status);
  EXPECT_EQ(status, 1);
  bool refused = false;
  for (const std::string& line : lines) refused |= line == "widget 'W': class 'Icon' not supported";
  EXPECT_TRUE(refused);
}

}  // namespace
