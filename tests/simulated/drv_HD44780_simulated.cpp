// Test builds only: the HD44780 driver record with a simulated parallel
// port and controller in place of the hardware, so that whole programs can
// run a layout in an end-to-end test. Starting the display puts the
// simulated port on the "Port" path of the section and one controller of
// the section's "Size" and "Bits" on it; every new picture is appended to
// the file named by STATORIUM_SIM_PICTURE (rows, then an empty line).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "drivers/drv_HD44780.h"
#include "tests/sim/sim_hd44780.h"
#include "tests/sim/sim_parport.h"

namespace {

std::vector<std::string> last_picture;

void record_picture() {
  const char* path = std::getenv("STATORIUM_SIM_PICTURE");
  std::vector<std::string> picture = sim_hd44780::picture();
  if (path == nullptr || picture == last_picture) return;
  last_picture = picture;
  if (std::FILE* f = std::fopen(path, "a")) {
    for (const std::string& row : picture) std::fprintf(f, "%s\n", row.c_str());
    std::fputs("\n", f);
    std::fclose(f);
  }
}

std::string setting(const char* section, const char* key, const char* def) {
  std::optional<std::string> value = config_get(section, key, def);
  return value ? *value : std::string(def);
}

int simulated_init(const char* section, int quiet) {
  sim_hd44780::Options options;
  if (std::sscanf(setting(section, "Size", "20x4").c_str(), "%dx%d", &options.cols[0], &options.rows[0]) != 2)
    return drv_HD44780.init(section, quiet);
  options.busy = sim_hd44780::Busy::kNever;  // the simulated clock does not run here
  const int bits = setting(section, "Bits", "8") == "4" ? 4 : 8;
  sim_hd44780::Wiring wiring;
  if (bits == 8) {
    wiring.rs = 0x02;
    wiring.enable[0] = 0x01;
  } else {
    wiring.rs = 0x10;
    wiring.rw = 0x20;
    wiring.enable[0] = 0x40;
  }
  sim_parport::install(setting(section, "Port", "/dev/parport0"));
  sim_hd44780::reset(options);
  sim_hd44780::attach_parport(bits, wiring);
  sim_parport::listen([](const sim_parport::Lines&, int64_t) { record_picture(); });
  return drv_HD44780.init(section, quiet);
}

int simulated_list() { return drv_HD44780.list(); }
int simulated_quit(int quiet) { return drv_HD44780.quit(quiet); }
int simulated_configure(const char* section) { return drv_HD44780.configure(section); }

}  // namespace

extern const Driver drv_HD44780_simulated = {"HD44780", simulated_list, simulated_init, simulated_quit,
                                              simulated_configure};
