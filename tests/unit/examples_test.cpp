// Every example configuration loads through the real configuration and
// layout code without a single error or warning: its sections, widgets,
// layout entries and expressions are all sound. The display is a stand-in of
// the example's size with every widget class, so a graphic or USB example is
// checked without its hardware; the functions that only a running driver
// offers answer 0.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/generic/layers/gpio.h"
#include "drivers/generic/layers/graphic.h"
#include "drivers/generic/layers/keypad.h"
#include "drivers/generic/layers/text.h"
#include "eval/evaluator.h"
#include "eval/plugin.h"
#include "log_capture.h"
#include "tests/sim/driver_run.h"
#include "tests/sim/recording_display.h"
#include "widgets/layout.h"
#include "widgets/widget_timer.h"

namespace {

std::vector<std::string> example_files() {
  std::vector<std::string> files;
  std::string dir = std::string(STATORIUM_SOURCE_DIR) + "/examples";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0) files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

// A private copy, as the loader demands of a configuration.
std::string private_copy(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  char name[] = "/tmp/statorium-example-XXXXXX";
  int fd = mkstemp(name);
  std::string bytes = text.str();
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return name;
}

void answer_zero(Result& result, int, Result**) { result_set_number(result, 0); }

void add_driver_functions() {
  for (const char* name : {"LCD::contrast", "LCD::backlight", "LCD::brightness", "LCD::reverse", "LCD::rotate",
                           "LCD::adc", "LCD::pwm", "LCD::gpi", "LCD::gpo", "LCD::fan"}) {
    if (eval_find_function(name) == nullptr) eval_add_function(name, -1, answer_zero);
  }
}

bool is_graphic(const std::string& driver) {
  for (const char* name : {"T6963", "serdisplib", "LPH7508", "EA232graphic", "LEDMatrix", "USBMonitorScreen"}) {
    if (driver == name) return true;
  }
  return false;
}

// The example's "Size", or def when it has none that fits.
void example_size(const std::string& section, int& cols, int& rows, int def_cols, int def_rows) {
  std::string size = config_get(section.c_str(), "Size", "").value_or("");
  if (std::sscanf(size.c_str(), "%dx%d", &cols, &rows) != 2 || cols < 1 || rows < 1 || cols * rows > 1 << 20) {
    cols = def_cols, rows = def_rows;
  }
}

// A character display with every widget class, or a pixel display for the
// graphic drivers' examples.
void start_stand_in(const std::string& section) {
  std::string driver = config_get(section.c_str(), "Driver", "").value_or("");
  if (is_graphic(driver)) {
    GraphicDisplay display;
    example_size(section, display.cols, display.rows, 128, 64);
    ASSERT_EQ(graphic_layer_start(section.c_str(), "Example", display), 0);
    return;
  }
  DisplayGeometry geometry;
  example_size(section, geometry.cols, geometry.rows, 20, 4);
  recording_display::install(geometry);
  TextDisplay display = recording_display::display_record(geometry);
  display.icons = true;
  display.full_block = 255;
  ASSERT_EQ(text_layer_start(section.c_str(), "Example", display), 0);
}

// Starts the stand-in display with the example's size and loads its layout.
void load_layout() {
  std::string section = "Display:" + config_get(nullptr, "Display", "").value_or("");
  start_stand_in(section);
  ASSERT_EQ(keypad_layer_init(section.c_str(), "Example"), 0);
  GPIS = GPOS = 8;
  ASSERT_EQ(gpio_layer_init(section.c_str(), "Example"), 0);
  add_driver_functions();
  widget_timer_register();
  layout_load(config_get(nullptr, "Layout", "").value_or("").c_str());
}

TEST(Examples, EveryExampleLoadsWithoutAMessage) {
  std::vector<std::string> files = example_files();
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    LogCapture log;  // level 0: errors and warnings only
    std::string copy = private_copy(file);
    ASSERT_EQ(config_load(copy.c_str()), 0) << log.joined();
    unlink(copy.c_str());
    ASSERT_EQ(plugin_init_all(), 0) << log.joined();
    // An example for the prompt (-i -i) has no display or layout.
    if (!config_get(nullptr, "Layout", "").value_or("").empty()) {
      load_layout();
      driver_run::run_ms(1500);
    }
    EXPECT_EQ(log.joined(), "");
    text_layer_quit();
    graphic_layer_quit();
    gpio_layer_quit();
    driver_run::stop();
    config_exit();
    plugin_exit_all();
  }
}

}  // namespace
