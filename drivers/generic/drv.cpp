#include "drivers/generic/drv.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/suggest.h"
#include "core/timer.h"
#include "drivers/generic/picture/preview.h"
#include "eval/evaluator.h"

// drv_reset repeats these values, so a changed default has to be changed there too.
int DROWS = 4, DCOLS = 20, XRES = 6, YRES = 8, LROWS = 0, LCOLS = 0;

namespace {

const Driver* current = nullptr;

constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 30000;

// The display's outage state.
struct Outage {
  std::string tag;                // section and driver of the running display
  std::string seen_before;        // tag of a display seen before a restart
  bool seen = false;              // the display ran in this process (or before its restart)
  int (*reopen)() = nullptr;      // the driver's way back
  void (*redraw)() = nullptr;     // the layer's full redraw
  bool gone = false;
  bool reopening = false;         // reopen runs now
  bool failed_try = false;        // drv_gone was called inside this reopen
  std::string start_away;         // reason of a restart that found the display away, until reopen is set
  int wait_ms = 0;                // wait before the next try
  unsigned generation = 0;        // tells a retry timer of an earlier outage or driver to do nothing
};
Outage outage;

// What the start that runs now took, and the functions its configure step
// named.
struct StartState {
  bool running = false;                      // drv_init runs a start
  std::vector<int (*)()> holds;              // releases, in the order taken
  std::vector<std::pair<void (*)(void*), void*>> timers;  // timers the start added
  std::vector<DriverFunction> functions;     // registered when the start succeeds
  std::vector<const WidgetClass*> classes;   // the widget classes the display draws
};
StartState start;

// Releases what the failed start took, newest first.
void release_start() {
  for (auto& [callback, data] : start.timers) timer_remove(callback, data);
  for (auto it = start.holds.rbegin(); it != start.holds.rend(); ++it) (*it)();
  start.holds.clear();
  start.timers.clear();
}

// The configure step of the current driver (a fresh list of functions).
int configure_current(const char* section) {
  start.functions.clear();
  start.classes.clear();
  return current->configure != nullptr ? current->configure(section) : 0;
}

// configure, then init; on a failure everything held is released.
int run_start(const char* section, int quiet) {
  start.running = true;
  start.holds.clear();
  start.timers.clear();
  int status = configure_current(section);
  if (status >= 0 && current->init != nullptr) status = current->init(section, quiet);
  start.running = false;
  if (status < 0) {
    release_start();
    return status;
  }
  start.holds.clear();
  start.timers.clear();
  if (!preview_active()) {
    for (const DriverFunction& f : start.functions) {
      if (eval_find_function(f.name.c_str()) == nullptr) eval_add_function(f.name.c_str(), f.args, f.callback);
    }
  }
  return status;
}

const char* driver_name() { return current != nullptr ? current->name : "?"; }

void schedule_retry();

// One try of the driver's reopen; the next try waits twice as long.
void retry(void* data) {
  if (static_cast<unsigned>(reinterpret_cast<uintptr_t>(data)) != outage.generation || !outage.gone) return;
  outage.reopening = true;
  outage.failed_try = false;
  int status = outage.reopen != nullptr ? outage.reopen() : -1;
  outage.reopening = false;
  if (status < 0 || outage.failed_try) {
    outage.wait_ms = std::min(outage.wait_ms * 2, kLongestRetryMs);
    schedule_retry();
    return;
  }
  outage.gone = false;
  outage.wait_ms = 0;
  ++outage.generation;
  log_error("display %s is back", driver_name());
  if (outage.redraw != nullptr) outage.redraw();
}

void schedule_retry() {
  timer_add(retry, reinterpret_cast<void*>(static_cast<uintptr_t>(outage.generation)), outage.wait_ms, 1);
}

// The variable's address is a template argument, so each variable gets a plain function of its
// own. It is read when the expression runs, so a layout that grows later is seen without
// registering again.
template <int* Value>
void geometry_function(Result& result, int, Result**) {
  result_set_number(result, *Value);
}

}  // namespace

int drv_list() {
  std::printf("available display drivers:");
  for (const Driver* const* d = drv_table; *d != nullptr; ++d) {
    std::printf("\n   %-20s: ", (*d)->name);
    if ((*d)->list != nullptr) (*d)->list();
  }
  std::printf("\n");
  return 0;
}

const Driver* drv_find(const char* driver) {
  for (const Driver* const* d = drv_table; *d != nullptr; ++d) {
    if (std::strcmp((*d)->name, driver) == 0) return *d;
  }
  return nullptr;
}

void drv_unknown(const char* section, const char* driver) {
  // A name that differs only in letter case is the likeliest meaning.
  std::vector<std::string> names, same_letters;
  for (const Driver* const* d = drv_table; *d != nullptr; ++d) {
    names.emplace_back((*d)->name);
    if (strcasecmp((*d)->name, driver) == 0) same_letters.emplace_back((*d)->name);
  }
  std::vector<std::string> nearest = same_letters.empty() ? suggest_nearest(driver, names) : same_letters;
  std::string hint = nearest.empty() ? ";" : "; did you mean " + suggest_join(nearest) + "?";
  int line = config_line(section, "Driver");
  std::string where = line > 0 ? std::string(config_source()) + " line " + std::to_string(line) : config_source();
  log_error("statorium: no driver '%s' (%s) is compiled in%s statorium -l lists the drivers", driver, where.c_str(),
            hint.c_str());
}

int drv_init(const char* section, const char* driver, int quiet) {
  current = drv_find(driver);
  if (current == nullptr) {
    log_error("drv_init(%s) failed: no such driver", driver);
    log_follow_up();
    drv_unknown(section, driver);
    return -1;
  }
  outage.tag = std::string(section) + "/" + driver;
  int status = run_start(section, quiet);
  outage.start_away.clear();
  if (status >= 0 && !outage.gone) outage.seen = true;
  if (status < 0) {
    ++outage.generation;
    outage.gone = false;
    outage.reopen = nullptr;
    current = nullptr;  // quit is never called after a failed start
  }
  return status;
}

int drv_configure(const char* section, const char* driver) {
  current = drv_find(driver);
  if (current == nullptr) {
    drv_unknown(section, driver);
    return -1;
  }
  int status = configure_current(section);
  current = nullptr;
  return status;
}

const std::vector<DriverFunction>& drv_functions() { return start.functions; }

void drv_add_function(const char* name, int args, void (*callback)(Result& result, int argc, Result* argv[])) {
  for (DriverFunction& f : start.functions) {
    if (f.name == name) {
      f.args = args;
      f.callback = callback;
      return;
    }
  }
  start.functions.push_back({name, args, callback});
}

void drv_add_widget_class(const WidgetClass& widget_class) {
  for (const WidgetClass* known : start.classes) {
    if (known == &widget_class) return;
  }
  start.classes.push_back(&widget_class);
}

const std::vector<const WidgetClass*>& drv_widget_classes() { return start.classes; }

void drv_drop_function(const char* name) {
  std::erase_if(start.functions, [name](const DriverFunction& f) { return f.name == name; });
}

void drv_hold(int (*release)()) {
  if (!start.running || release == nullptr) return;
  for (auto held : start.holds) {
    if (held == release) return;
  }
  start.holds.push_back(release);
}

void drv_hold_timer(void (*callback)(void* data), void* data) {
  if (start.running) start.timers.emplace_back(callback, data);
}

bool drv_starting() { return start.running; }

std::string drv_configured_tag(const char* section) {
  return std::string(section != nullptr ? section : "") + '\n' + config_source();
}

int drv_quit(int quiet) {
  if (preview_active()) return preview_quit();  // the driver never opened its device
  int status = current != nullptr && current->quit != nullptr ? current->quit(quiet) : 0;
  // A retry still in the timer table finds its outage over.
  ++outage.generation;
  outage.gone = false;
  outage.reopen = nullptr;
  outage.redraw = nullptr;
  return status;
}

int drv_list_generic() {
  std::printf("generic");
  return 0;
}

bool drv_parse_size(const std::string& text, int* cols, int* rows) {
  int c = 0, r = 0, end = 0;
  if (std::sscanf(text.c_str(), "%dx%d%n", &c, &r, &end) != 2 || end != static_cast<int>(text.size())) return false;
  if (c < 1 || r < 1) return false;
  *cols = c;
  *rows = r;
  return true;
}

int drv_size_text(const char* driver, const char* section, const char* key, const std::string& text, int max_cols,
                  int max_rows, int* cols, int* rows) {
  int c = 0, r = 0;
  if (!drv_parse_size(text, &c, &r)) {
    log_error("%s: bad %s.%s '%s' from %s", driver, section, key, text.c_str(), config_source());
    config_report_origin(section, key);
    return -1;
  }
  max_cols = std::min(max_cols, kDrvMaxCols);
  max_rows = std::min(max_rows, kDrvMaxRows);
  if (c > max_cols || r > max_rows) {
    log_error("%s: bad %s.%s '%s' from %s: at most %dx%d", driver, section, key, text.c_str(), config_source(),
              max_cols, max_rows);
    config_report_origin(section, key);
    return -1;
  }
  *cols = c;
  *rows = r;
  return 0;
}

int drv_size_value(const char* driver, const char* section, const char* key, const char* def, int max_cols,
                   int max_rows, int* cols, int* rows) {
  std::optional<std::string> size = config_get(section, key, def);
  if (!size || size->empty()) {
    log_error("%s: no '%s.%s' entry from %s", driver, section, key, config_source());
    return -1;
  }
  return drv_size_text(driver, section, key, *size, max_cols, max_rows, cols, rows);
}

int drv_read_size(const char* driver, const char* section, const char* def, int max_cols, int max_rows) {
  int cols = 0, rows = 0;
  if (drv_size_value(driver, section, "Size", def, max_cols, max_rows, &cols, &rows) < 0) return -1;
  DCOLS = cols;
  DROWS = rows;
  return 0;
}

void drv_register_functions() {
  eval_add_function("LCD::height", 0, geometry_function<&DROWS>);
  eval_add_function("LCD::width", 0, geometry_function<&DCOLS>);
  eval_add_function("LCD::xres", 0, geometry_function<&XRES>);
  eval_add_function("LCD::yres", 0, geometry_function<&YRES>);
  eval_add_function("Layout::height", 0, geometry_function<&LROWS>);
  eval_add_function("Layout::width", 0, geometry_function<&LCOLS>);
}

void drv_reset() {
  current = nullptr;
  start = StartState();
  unsigned generation = outage.generation + 1;
  outage = Outage();
  outage.generation = generation;
  DROWS = 4, DCOLS = 20, XRES = 6, YRES = 8, LROWS = 0, LCOLS = 0;
}

void drv_set_reopen(int (*reopen)()) {
  outage.reopen = reopen;
  if (reopen == nullptr || outage.start_away.empty()) return;
  std::string reason = std::move(outage.start_away);
  outage.start_away.clear();
  drv_gone(reason.c_str());
}
void drv_set_redraw(void (*redraw)()) { outage.redraw = redraw; }

void drv_gone(const char* reason) {
  if (outage.reopening) {
    outage.failed_try = true;
    return;
  }
  if (outage.gone) return;
  if (outage.reopen == nullptr) {
    log_error("display %s gone: %s; giving up", driver_name(), reason);
    stop_request = -1;
    return;
  }
  log_error("display %s gone: %s; looking for it again", driver_name(), reason);
  outage.gone = true;
  outage.wait_ms = kFirstRetryMs;
  ++outage.generation;
  schedule_retry();
}

void drv_retry_now() {
  if (!outage.gone || outage.reopening) return;
  // The waiting retry finds its generation over; a failed try here waits
  // twice as long as the last wait, as the timer's would.
  retry(reinterpret_cast<void*>(static_cast<uintptr_t>(++outage.generation)));
}

bool drv_is_gone() { return outage.gone; }
bool drv_device_away() { return outage.gone && !outage.reopening; }

int drv_open_or_wait(int status, const char* reason) {
  if (status >= 0) return status;
  if (outage.seen_before.empty() || outage.seen_before != outage.tag) return status;
  outage.seen = true;
  if (outage.reopen != nullptr) {
    drv_gone(reason);
  } else {
    outage.start_away = reason;
  }
  return 0;
}

void drv_remember_seen(const char* tag) { outage.seen_before = tag != nullptr ? tag : ""; }

std::string drv_seen_tag() { return outage.seen ? outage.tag : ""; }
