// The check runs the real start's readers: the configuration loader, the
// plugins, the driver's configure step (every key of the display section,
// read and bounded by the driver itself), the layout loader and every
// widget's own initialisation, so that it reports what a start reports.
// Three things keep it harmless:
//   - the driver only configures, it never starts: no device is opened;
//   - functions of data plugins and drivers answer with an empty text, so an
//     evaluated setting reads no data source and runs no command;
//   - the widgets' timers never run; the widgets are ended at once.
#include "program/config_check.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "program/cmdline.h"
#include "program/lcdproc_server.h"
#include "core/flags.h"
#include "core/key_check.h"
#include "core/section_kinds.h"
#include "widgets/layout_check.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/timer.h"
#include "drivers/generic/drv.h"
#include "eval/evaluator.h"
#include "eval/plugin.h"
#include "widgets/layout.h"
#include "widgets/widget.h"
#include "widgets/widget_icon.h"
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

bool computing(const std::string& name) {
  for (const char* known : kComputing) {
    if (name == known) return true;
  }
  return false;
}

void empty_answer(Result& result, int, Result**) { result_set_string(result, ""); }

void make_calls_inert() {
  drv_register_functions();
  eval_replace_callbacks(computing, empty_answer);
}

// The functions the driver's configure step named answer with an empty
// text, as the data plugins' do.
void add_driver_functions() {
  for (const DriverFunction& f : drv_functions()) {
    if (eval_find_function(f.name.c_str()) == nullptr) eval_add_function(f.name.c_str(), -1, empty_answer);
  }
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
  // The driver reads and bounds its own keys, as its start does first; a
  // start that stops there loads no layout either.
  if (drv_configure(section.c_str(), driver->c_str()) < 0) return "";
  add_driver_functions();
  return section;
}

// The widget classes the driver's display draws, as its configure step
// named them, and the timer class that the start adds.
void register_driver_classes() {
  widget_icon_set_rows(YRES);
  for (const WidgetClass* c : drv_widget_classes()) register_widget(*c);
  widget_timer_register();
}

// The layout and every widget it places, created and ended again.
void check_layout() {
  std::optional<std::string> layout = config_get(nullptr, "Layout", nullptr);
  if (missing(layout)) {
    layout_report_missing();
    return;
  }
  std::string section = "Layout:" + *layout;
  if (config_list(section.c_str()).empty()) {
    log_error("statorium: layout '%s' shows nothing: %s", layout->c_str(), layout_empty_reason(layout->c_str()).c_str());
    return;
  }
  register_driver_classes();
  layout_load(layout->c_str());
  widget_quit_all();
  timer_exit();
}

void check_loaded(const Options& options) {
  plugin_init_all();
  make_calls_inert();
  std::string section = check_display();
  if (section.empty()) return;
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
    section_kinds_report(config_source());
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
