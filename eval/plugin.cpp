#include "eval/plugin.h"

#include <iterator>

#include "eval/evaluator.h"

namespace {

struct Plugin {
  const char* name;
  int (*init)();
  void (*exit)();
  bool builtin;  // built-in plugins are stopped after the data plugins
};

// In the order of initialisation.
constexpr Plugin kPlugins[] = {
    {"none", nullptr, nullptr, true},
};

}  // namespace

int plugin_init_all() {
  for (const Plugin& p : kPlugins) {
    if (p.init != nullptr) p.init();
  }
  return 0;
}

void plugin_exit_all() {
  for (bool builtin : {false, true}) {
    for (const Plugin& p : kPlugins) {
      if (p.builtin == builtin && p.exit != nullptr) p.exit();
    }
  }
  eval_free_functions();
  eval_free_variables();
}
