#include "drivers/generic/drv.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/log.h"
#include "core/suggest.h"
#include "core/timer.h"
#include "drivers/generic/drv_preview.h"
#include "eval/evaluator.h"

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
  int status = current->init != nullptr ? current->init(section, quiet) : 0;
  outage.start_away.clear();
  if (status >= 0 && !outage.gone) outage.seen = true;
  if (status < 0) {
    ++outage.generation;
    outage.gone = false;
    outage.reopen = nullptr;
  }
  return status;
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

constexpr int kMaxSize = 2048;

int drv_read_size(const char* driver, const char* section, const char* def) {
  std::optional<std::string> size = config_get(section, "Size", def);
  if (!size || size->empty()) {
    log_error("%s: no '%s.Size' entry from %s", driver, section, config_source());
    return -1;
  }
  int cols = 0, rows = 0;
  if (std::sscanf(size->c_str(), "%dx%d", &cols, &rows) != 2 || cols < 1 || rows < 1) {
    log_error("%s: bad %s.Size '%s' from %s", driver, section, size->c_str(), config_source());
    return -1;
  }
  // Larger sizes are no display but a typing error; their frame buffers
  // would take gigabytes.
  if (cols > kMaxSize || rows > kMaxSize) {
    log_error("%s: bad %s.Size '%s' from %s: at most %dx%d", driver, section, size->c_str(), config_source(), kMaxSize,
              kMaxSize);
    return -1;
  }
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
