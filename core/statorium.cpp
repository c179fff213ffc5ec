// Start-up in its fixed order: command line, configuration, plugins, display
// section, driver; then the expression prompt or the main loop.
#include "core/statorium.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cmdline.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/prompt.h"
#include "core/version.h"
#include "drivers/generic/drv.h"
#include "eval/plugin.h"

int process_argc = 0;
char** process_argv = nullptr;

namespace {

// Heap copies of the arguments, for the re-execution on SIGHUP.
std::vector<std::string> saved_argv;

// The display section name: "Display:" and the value of "Display", cut to
// 31 characters.
std::string display_section_name(const std::string& display) {
  char buffer[32];
  format_bounded(buffer, sizeof buffer, "Display:%s", display.c_str());
  return buffer;
}

bool missing(const std::optional<std::string>& value) { return !value || value->empty(); }

// Steps from the configuration to the driver name; returns -1 to go on or the
// exit status.
int load_configuration(const Options& options, std::string& section, std::string& driver) {
  if (config_load(options.config_file.c_str()) < 0) return 1;
  if (plugin_init_all() < 0) return 1;

  std::optional<std::string> display = config_get(nullptr, "Display", nullptr);
  if (missing(display)) {
    log_error("missing 'Display' entry in %s!", config_source());
    return 1;
  }
  section = display_section_name(*display);

  std::optional<std::string> name = config_get(section.c_str(), "Driver", nullptr);
  if (missing(name)) {
    log_error("missing '%s.Driver' entry in %s!", section.c_str(), config_source());
    return 1;
  }
  driver = *name;
  return -1;
}

// The prompt with the display started (-i once).
int prompt_with_display(const std::string& section, const std::string& driver, int quiet) {
  log_debug("statorium: initializing driver %s", driver.c_str());
  if (drv_init(section.c_str(), driver.c_str(), quiet) == -1) return 1;
  interactive_prompt(stdin, stdout);
  drv_quit(quiet);
  config_exit();
  return 0;
}

}  // namespace

int statorium_main(int argc, char** argv) {
  flags_reset();
  saved_argv.assign(argv, argv + argc);
  process_argc = argc;
  process_argv = argv;

  Options options;
  if (int status = parse_options(argc, argv, options); status >= 0) return status;
  if (options.interactive > 0) foreground = 1;

  log_info("%s", kVersionStarting);
  if (!foreground && argv[0][0] != '/') log_info("invoked without full path; restart may not work!");

  std::string section, driver;
  if (int status = load_configuration(options, section, driver); status >= 0) return status;

  if (options.interactive >= 2) {
    interactive_prompt(stdin, stdout);
    config_exit();
    return 0;
  }

  int quiet = options.quiet;
  if (quiet == 0) config_number(nullptr, "Quiet", 0, 0, 1, &quiet);
  if (options.interactive == 1) return prompt_with_display(section, driver, quiet);

  log_debug("statorium: initializing driver %s", driver.c_str());
  if (drv_init(section.c_str(), driver.c_str(), quiet) == -1) return 1;
  drv_quit(quiet);
  config_exit();
  plugin_exit_all();
  return 0;
}
