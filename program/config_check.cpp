// The check runs the real start's readers: the configuration loader, the
// plugins, the layout loader and every widget's own initialisation, so that
// it reports what a start reports. Three things keep it harmless:
//   - the driver is looked up, never started: no device is opened;
//   - functions of data plugins and drivers answer with an empty text, so an
//     evaluated setting reads no data source and runs no command;
//   - the widgets' timers never run; the widgets are ended at once.
#include "program/config_check.h"

#include <strings.h>

#include <cstdio>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "program/cmdline.h"
#include "program/lcdproc_server.h"
#include "core/flags.h"
#include "core/key_check.h"
#include "widgets/layout_check.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "eval/evaluator.h"
#include "eval/plugin.h"
#include "widgets/layout.h"
#include "widgets/widget.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_gpo.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_keypad.h"
#include "widgets/widget_text.h"
#include "widgets/widget_timer.h"

namespace {

// Functions that only compute (built-in plugins, display geometry): the
// check evaluates them for real.
constexpr const char* kComputing[] = {
    "cfg",   "sqrt",  "exp",   "ln",      "log",       "sin",        "cos",       "tan",     "min",
    "max",   "floor", "ceil",  "decode",  "strlen",    "strupper",   "test::bar", "test::onoff",
    "time",  "strftime", "LCD::height", "LCD::width", "LCD::xres", "LCD::yres", "Layout::height",
    "Layout::width",
};

// Functions that drivers register when they start; the check starts none,
// so it knows them by name for the settings that call them.
constexpr const char* kDriverFunctions[] = {
    "LCD::backlight", "LCD::brightness", "LCD::contrast", "LCD::adc", "LCD::pwm",
    "LCD::gpi",       "LCD::gpo",        "LCD::GPI",      "LCD::GPO",
};

// Keys that drivers and display layers read from the display section: the
// check reads the section's values itself, and these are the names a
// misspelt key there is compared with.
constexpr const char* kDisplayKeys[] = {
    "Driver",  "Model",    "Port",       "Device",  "Speed",    "Size",    "Font",     "Icons",
    "Contrast", "Backlight", "Brightness", "GPOs",   "Options",  "Reinit",  "SelfTest", "UseBusy",
    "Bits",    "Controllers", "DualScan", "Cell",    "BarChar",  "DUTY",    "IPAddress", "Wire",
    "Timing",  "inverted", "asc255bug",
};

bool computing(const std::string& name) {
  for (const char* known : kComputing) {
    if (name == known) return true;
  }
  return false;
}

void empty_answer(Result& result, int, Result**) { result_set_string(result, ""); }

void make_calls_inert() {
  for (const char* name : kDriverFunctions) eval_add_function(name, -1, empty_answer);
  drv_register_functions();
  eval_replace_callbacks(computing, empty_answer);
}

bool missing(const std::optional<std::string>& value) { return !value || value->empty(); }

// "Display" and the driver it names; returns the display section, or "" when
// a start would stop here.
std::string check_display() {
  std::optional<std::string> display = config_get(nullptr, "Display", nullptr);
  if (missing(display)) {
    log_error("missing 'Display' entry in %s!", config_source());
    return "";
  }
  char buffer[32];
  format_bounded(buffer, sizeof buffer, "Display:%s", display->c_str());
  std::string section = buffer;
  std::optional<std::string> driver = config_get(section.c_str(), "Driver", nullptr);
  if (missing(driver)) {
    log_error("missing '%s.Driver' entry in %s!", section.c_str(), config_source());
    return "";
  }
  if (drv_find(driver->c_str()) == nullptr) drv_unknown(section.c_str(), driver->c_str());
  if (config_get_raw(section.c_str(), "Size", nullptr) != nullptr) {
    SettingOrigin origin(section.c_str(), "Size");
    drv_read_size(driver->c_str(), section.c_str(), "");
  }
  return section;
}

bool display_key(const std::string& key) {
  std::string first = key.substr(0, key.find('.'));
  for (const char* known : kDisplayKeys) {
    if (strcasecmp(first.c_str(), known) == 0) return true;
  }
  return false;
}

// Evaluates the values of the display section that drivers read (each one
// reports its own errors with its line); the others are left to the unread
// key report, which compares them with these names.
void check_display_values(const std::string& section) {
  std::string list = config_list(section.c_str());
  for (std::size_t start = 0; start < list.size();) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    std::string key = list.substr(start, bar - start);
    start = bar + 1;
    if (!key.empty() && display_key(key)) config_get(section.c_str(), key.c_str(), nullptr);
  }
  for (const char* key : kDisplayKeys) key_check_note(section + "." + key);
}

void register_all_classes() {
  widget_icon_set_rows(YRES);
  for (const WidgetClass* c : {&widget_text_template, &widget_bar_template, &widget_icon_template,
                               &widget_gpo_template, &widget_keypad_template}) {
    register_widget(*c);
  }
  widget_timer_register();
}

// The layout and every widget it places, created and ended again.
void check_layout() {
  std::optional<std::string> layout = config_get(nullptr, "Layout", nullptr);
  if (missing(layout)) {
    log_error("missing 'Layout' entry in %s!", config_source());
    return;
  }
  std::string section = "Layout:" + *layout;
  if (config_list(section.c_str()).empty()) {
    log_error("statorium: layout '%s' shows nothing: %s", layout->c_str(), layout_empty_reason(layout->c_str()).c_str());
    return;
  }
  register_all_classes();
  layout_load(layout->c_str());
  widget_quit_all();
  timer_exit();
}

void check_loaded(const Options& options) {
  plugin_init_all();
  make_calls_inert();
  std::string section = check_display();
  if (section.empty()) return;
  check_display_values(section);
  int quiet = 0;
  if (options.quiet == 0) config_number(nullptr, "Quiet", 0, 0, 1, &quiet);
  else key_check_note("Quiet");
  if (options.interactive == 0) check_layout();  // the prompt loads no layout
  lcdproc_server_check();
}

}  // namespace

int config_check(const Options& options) {
  foreground = 1;  // nothing reaches the system log
  key_check_reset();
  unsigned before = log_problem_count();
  if (config_load(options.config_file.c_str()) < 0) {
    config_security_hint(options.config_file.c_str());
  } else {
    check_loaded(options);
    key_check_report(true);
    plugin_exit_all();
  }
  config_exit();
  unsigned problems = log_problem_count() - before;
  if (problems == 0) {
    std::printf("configuration ok\n");
    return 0;
  }
  std::fprintf(stderr, "%u problem%s\n", problems, problems == 1 ? "" : "s");
  return 1;
}
