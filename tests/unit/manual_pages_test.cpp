// The manual pages and the program stay in step: every function the
// registry holds is documented in statorium.conf(5), and every function the
// page documents exists.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "drivers/generic/drv.h"
#include "drivers/generic/layers/gpio.h"
#include "eval/evaluator.h"
#include "eval/plugin.h"
#include "core/cfg.h"
#include "log_capture.h"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The functions a page documents: in its FUNCTIONS section, every name
// directly followed by '(' on the head line of a .TP entry.
std::set<std::string> documented_functions(const std::string& page) {
  std::set<std::string> names;
  std::size_t start = page.find("\n.SH FUNCTIONS\n");
  std::size_t end = page.find("\n.SH ", start + 1);
  std::istringstream section(page.substr(start, end - start));
  const std::regex call(R"(([A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)?)\()");
  std::string line;
  bool head = false;
  while (std::getline(section, line)) {
    if (head) {
      for (std::sregex_iterator m(line.begin(), line.end(), call), e; m != e; ++m) names.insert((*m)[1]);
    }
    head = line == ".TP";
  }
  return names;
}

TEST(ManualPages, FunctionsMatchTheRegistry) {
  LogCapture log;
  eval_free_functions();
  ASSERT_EQ(plugin_init_all(), 0);
  drv_register_functions();
  gpio_layer_init("Display:Doc", "Doc");
  std::set<std::string> registered;
  for (const std::string& name : eval_function_names()) registered.insert(name);
  gpio_layer_quit();
  plugin_exit_all();
  config_exit();

  std::set<std::string> documented =
      documented_functions(read_file(std::string(STATORIUM_SOURCE_DIR) + "/man/statorium.conf.5"));
  ASSERT_FALSE(documented.empty());
  for (const std::string& name : registered) EXPECT_TRUE(documented.count(name)) << name << " is not documented";
  for (const std::string& name : documented) EXPECT_TRUE(registered.count(name)) << name << " does not exist";
}

}  // namespace
