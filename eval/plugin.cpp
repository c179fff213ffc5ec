/*
 * Holds the table of plugins and runs it at start-up and shutdown. Starting walks the table from
 * top to bottom; stopping walks it twice, picking entries by their builtin flag, and then empties
 * the evaluator's tables. An entry takes part in a step only when its pointer for that step is
 * set.
 */
#include "eval/plugin.h"

#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

struct Plugin {
  const char* name;
  int (*init)();
  void (*exit)();
  bool builtin;  // built-in plugins are stopped after the data plugins
};

// In the order of initialisation.
constexpr Plugin kPlugins[] = {
    {"cfg", plugin_init_cfg, nullptr, true},
    {"math", plugin_init_math, nullptr, true},
    {"string", plugin_init_string, nullptr, true},
    {"test", plugin_init_test, nullptr, true},
    {"time", plugin_init_time, nullptr, true},
    {"apm", plugin_init_apm, plugin_exit_apm, false},
    {"cpuinfo", plugin_init_cpuinfo, plugin_exit_cpuinfo, false},
    {"diskstats", plugin_init_diskstats, plugin_exit_diskstats, false},
    {"exec", plugin_init_exec, plugin_exit_exec, false},
    {"file", plugin_init_file, plugin_exit_file, false},
    {"hwmon", plugin_init_hwmon, plugin_exit_hwmon, false},
    {"i2c_sensors", plugin_init_i2c_sensors, plugin_exit_i2c_sensors, false},
    {"imon", plugin_init_imon, plugin_exit_imon, false},
    {"isdn", plugin_init_isdn, plugin_exit_isdn, false},
    {"loadavg", plugin_init_loadavg, plugin_exit_loadavg, false},
    {"meminfo", plugin_init_meminfo, plugin_exit_meminfo, false},
    {"netdev", plugin_init_netdev, plugin_exit_netdev, false},
    {"pop3", plugin_init_pop3, plugin_exit_pop3, false},
    {"ppp", plugin_init_ppp, plugin_exit_ppp, false},
    {"proc_stat", plugin_init_proc_stat, plugin_exit_proc_stat, false},
    {"sample", plugin_init_sample, nullptr, false},
    {"statfs", plugin_init_statfs, nullptr, false},
    {"uname", plugin_init_uname, nullptr, false},
    {"uptime", plugin_init_uptime, plugin_exit_uptime, false},
    {"wireless", plugin_init_wireless, plugin_exit_wireless, false},
};

}  // namespace

int plugin_init_all() {
  // "cfg" has to stay first: it evaluates the user's variables while no function is registered
  // yet.
  for (const Plugin& p : kPlugins) {
    // The init's result is dropped, so one plugin's failure does not keep the later ones from
    // starting.
    if (p.init != nullptr) p.init();
  }
  return 0;
}

void plugin_exit_all() {
  // Both passes go in table order, not in reverse.
  for (bool builtin : {false, true}) {
    for (const Plugin& p : kPlugins) {
      if (p.builtin == builtin && p.exit != nullptr) p.exit();
    }
  }
  // Comes after the last exit, so the evaluator's tables are still whole while plugins stop.
  eval_free_functions();
  eval_free_variables();
}
