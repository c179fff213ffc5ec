#include "drivers/generic/drv.h"

#include <cstdio>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/suggest.h"
#include "drivers/generic/drv_preview.h"
#include "eval/evaluator.h"

int DROWS = 4, DCOLS = 20, XRES = 6, YRES = 8, LROWS = 0, LCOLS = 0;

namespace {

const Driver* current = nullptr;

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
  return current->init != nullptr ? current->init(section, quiet) : 0;
}

int drv_quit(int quiet) {
  if (preview_active()) return preview_quit();  // the driver never opened its device
  if (current == nullptr || current->quit == nullptr) return 0;
  return current->quit(quiet);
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
  DROWS = 4, DCOLS = 20, XRES = 6, YRES = 8, LROWS = 0, LCOLS = 0;
}
