// Start-up in its fixed order: command line, configuration, plugins, display
// section, driver; then the expression prompt or the main loop.
#include "program/statorium.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "program/cmdline.h"
#include "program/config_check.h"
#include "program/daemon.h"
#include "program/handover.h"
#include "program/lcdproc_server.h"
#include "core/flags.h"
#include "core/key_check.h"
#include "widgets/layout_check.h"
#include "core/format_bounded.h"
#include "core/log.h"
#include "core/loop_input.h"
#include "program/pid.h"
#include "core/process_start.h"
#include "core/section_kinds.h"
#include "program/prompt.h"
#include "program/reload_check.h"
#include "program/start_paths.h"
#include "program/start_report.h"
#include "core/thread.h"
#include "core/timer.h"
#include "core/version.h"
#include "drivers/generic/drv.h"
#include "drivers/generic/picture/preview.h"
#include "eval/plugin.h"
#include "widgets/layout.h"
#include "widgets/widget_timer.h"

namespace {

// Heap copies of the arguments, for the re-execution on SIGHUP.
std::vector<std::string> saved_argv;

// The configuration file (absolute), which a reload reads again.
std::string config_file_name;

// The hand-over of a reload whose check passed, for the restart; -1 before.
int restart_handover = -1;

// The PID file, once this run has created it.
std::string pid_file_created;

void remove_pid_file() {
  if (!pid_file_created.empty()) pid_exit(pid_file_created.c_str());
  pid_file_created.clear();
}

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
  if (config_load(options.config_file.c_str()) < 0) {
    config_security_hint(options.config_file.c_str());
    return 1;
  }
  section_kinds_report(config_source());
  if (plugin_init_all() < 0) return 1;

  std::optional<std::string> display = config_get(nullptr, "Display", nullptr);
  if (missing(display)) {
    log_error("missing 'Display' entry in %s!", config_source());
    key_check_report(true);  // a misspelt "Display" gets its suggestion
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
  if (prompt_refuses_driver(driver.c_str())) return 1;
  log_debug("statorium: initializing driver %s", driver.c_str());
  if (drv_init(section.c_str(), driver.c_str(), quiet) < 0) {
    remove_pid_file();
    return 1;
  }
  widget_timer_register();
  signals_release();
  interactive_prompt(stdin, stdout);
  drv_quit(quiet);
  remove_pid_file();
  config_exit();
  plugin_exit_all();  // stops exec workers and releases their shared memory
  return 0;
}

// Only records the signal: formatting and writing a log line is not safe
// inside a handler (it could interrupt the same stream's lock), so the main
// loop logs it when its sleep ends.
// A stop asked for first (a termination signal, or -1 from the program
// itself, such as a terminal that hung up) is not turned into a reload by a
// SIGHUP after it: closing a terminal sends both.
void signal_handler(int signal) {
  if (signal == SIGHUP && stop_request != 0 && stop_request != SIGHUP) return;
  stop_request = signal;
}

// A signal held during the start ends it before the first round: say so,
// since the process that waits for a daemon sees only that it ended.
void report_early_signal(int signal) {
  log_error("statorium: signal %d (%s) came before the start was complete: %s", signal, strsignal(signal),
            signal == SIGHUP ? "restarting" : "stopping");
}

// The first round of timers has run: the start is complete. Keys that
// nothing read are named now, while a daemon still reaches the terminal.
void start_complete() {
  key_check_report();
  start_report_ready();
}

// A SIGHUP asks for a reload: the check starts beside the display (a second
// SIGHUP checks the file again). Returns true when a check has passed and
// the program is to restart with what it checked.
bool reload_ready() {
  if (stop_request == SIGHUP) {
    stop_request = 0;
    reload_check_begin(saved_argv, config_file_name, drv_seen_tag());
  }
  if (reload_check_poll() != ReloadOutcome::kPassed) return false;
  restart_handover = reload_check_handover_fd(drv_seen_tag());
  if (restart_handover < 0) {
    log_error("statorium: reload refused; still running with the configuration loaded before");
    return false;
  }
  return true;
}

// Returns false when nothing at all added a timer, so the main loop had
// nothing to do from the start. Kept out of line, so the loop sits with the
// functions its passes run rather than inside the whole start-up.
[[gnu::noinline]] bool main_loop() {
  log_debug("statorium: starting main loop");
  signals_handle(signal_handler);
  main_loop_running = 1;
  bool first = true, ran = true, checked = false;
  for (;;) {
    if ((checked = reload_ready())) break;
    // A SIGHUP is a reload: never a restart before its check has passed.
    if (stop_request != 0 && stop_request != SIGHUP) break;
    struct timespec delay;
    int status = timer_process(&delay);
    if (first) {
      first = false;
      ran = status >= 0 || timer_any();
      if (!ran) break;
      start_complete();
    }
    if (preview_active() && preview_pass() != 0) break;  // -o: this pass's picture; --once ends here
    if (status < 0) break;
    reload_check_limit_wait(&delay);
    loop_wait(&delay);  // sleeps, or less when a watched input gets ready
  }
  main_loop_running = 0;
  reload_check_end();  // a stop does not wait for a check still running
  if (checked && (stop_request == 0 || stop_request == SIGHUP)) {
    stop_request = SIGHUP;
    // A stop signal during the shutdown before a restart waits for the new
    // program image, which then stops; recorded now, it would be lost.
    signals_hold();
  } else {
    // A stop came first, or the loop ended with a reload not yet checked.
    if (stop_request == SIGHUP) stop_request = 0;
    if (restart_handover >= 0) close(restart_handover);
    restart_handover = -1;
  }
  if (!ran) key_check_report(true);
  if (first && stop_request > 0) report_early_signal(stop_request);
  if (stop_request > 0) log_debug("statorium: got signal %d", static_cast<int>(stop_request));
  log_debug("statorium: leaving main loop");
  return ran;
}

// Re-executes the program with its saved arguments; returns only on failure.
int restart() {
  log_debug("statorium: restarting...");
  struct rlimit limit;
  int highest = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(limit.rlim_cur)
                    : 1024;
  for (int fd = highest - 1; fd >= 3; --fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  signals_hold();  // a signal during the new start waits for its main loop
  if (restart_handover >= 0) handover_pass(restart_handover);
  std::vector<char*> args;
  for (std::string& a : saved_argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  log_error("execv() failed: %s", std::strerror(errno));
  return 1;
}

// Runs the layout until a signal or the last timer; returns the exit status.
int run_layout(const std::string& section, const std::string& driver, int quiet) {
  log_debug("statorium: initializing driver %s", driver.c_str());
  if (drv_init(section.c_str(), driver.c_str(), quiet) < 0) {
    remove_pid_file();
    return 1;
  }
  widget_timer_register();

  std::optional<std::string> layout = config_get(nullptr, "Layout", nullptr);
  if (missing(layout)) {
    // The driver ends first: the greeting leaves the glass, the port its
    // lock, and a terminal display gives the terminal back for the message.
    drv_quit(quiet);
    layout_report_missing();
    key_check_report(true);
    remove_pid_file();
    return 1;
  }
  layout_load(layout->c_str());
  lcdproc_server_start(driver.c_str());  // a server that cannot listen is logged; the layout runs
  int status = 0;
  if (!main_loop()) {
    std::string reason = layout_empty_reason(layout->c_str());
    log_error("statorium: layout '%s' shows nothing: %s", layout->c_str(), reason.c_str());
    status = 1;
  }

  // A driver that could not go on: a failure, which a service manager
  // should see.
  if (stop_request == -1) status = 1;
  lcdproc_server_stop();
  drv_quit(quiet);
  if (preview_active() && preview_failed()) status = 1;  // --once could not write its picture
  remove_pid_file();
  config_exit();
  plugin_exit_all();
  timer_exit();
  if (stop_request == SIGHUP && restart_handover >= 0) return restart();
  saved_argv.clear();
  return status;
}

}  // namespace

int statorium_main(int argc, char** argv) {
  flags_reset();
  handover_apply();
  saved_argv.assign(argv, argv + argc);
  thread_set_name_area(argc, argv);

  Options options;
  if (int status = parse_options(argc, argv, options); status >= 0) return status;
  if (options.check) {
    signals_release();       // Ctrl-C and SIGTERM end a check at once
    log_set_folding(false);  // every problem its own line
    return config_check(options);
  }
  if (options.interactive > 0) foreground = 1;
  bool absolute_program = start_paths_resolve(options, saved_argv);
  config_file_name = options.config_file;

  log_info("%s", kVersionStarting);
  if (!foreground && !absolute_program) log_info("invoked without full path; restart may not work!");

  std::string section, driver;
  if (int status = load_configuration(options, section, driver); status >= 0) return status;

  // Before the daemon start, which makes "/" the working directory.
  if (!options.output_file.empty() && options.interactive == 0 && preview_begin(options.output_file, options.once) < 0) {
    return 1;
  }
  if (!foreground) {
    if (int status = daemon_start(options.pid_file.c_str()); status != 0) return status;
    pid_file_created = options.pid_file;
  }

  if (options.interactive >= 2) {
    signals_release();
    interactive_prompt(stdin, stdout);
    remove_pid_file();
    config_exit();
    plugin_exit_all();  // stops exec workers and releases their shared memory
    return 0;
  }

  int quiet = options.quiet;
  if (quiet == 0) config_number(nullptr, "Quiet", 0, 0, 1, &quiet);
  else key_check_note("Quiet");  // -q stands for it
  if (options.interactive == 1) return prompt_with_display(section, driver, quiet);
  return run_layout(section, driver, quiet);
}
