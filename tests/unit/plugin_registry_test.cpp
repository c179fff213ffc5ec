// The plugin registry: every plugin's functions registered after the
// "Variables" section.
#include "builtin_plugin_env.h"

namespace {

TEST_F(BuiltinPluginsTest, RegistryRegistersEveryFunctionAfterTheVariables) {
  LogCapture log;
  configure({{"Variables", "pi_copy", "Pi"}, {"Variables", "up", "uptime()"}});
  plugin_init_all();
  // The variables ran first: neither the math constants nor any data plugin
  // existed yet.
  EXPECT_EQ(variable("pi_copy").text, "");
  EXPECT_TRUE(log.contains("Evaluator: unknown function 'uptime' in <uptime()>"));

  const char* names[] = {
      "cfg",        "sqrt",      "exp",       "ln",        "log",          "sin",           "cos",
      "tan",        "min",       "max",       "floor",     "ceil",         "decode",        "strlen",
      "strupper",   "test::bar", "test::onoff", "time",    "strftime",     "apm",           "cpuinfo",
      "diskstats",  "loadavg",   "meminfo",   "proc_stat", "proc_stat::cpu", "proc_stat::disk", "sample::mul2",
      "sample::mul3", "sample::answer", "sample::diff", "sample::length", "sample::upcase", "sample::concat",
      "statfs",     "uname",     "uptime",
  };
  for (const char* name : names) EXPECT_NE(eval_find_function(name), nullptr) << name;
  EXPECT_EQ(variable("Pi").number, 3.141592653589793);

  plugin_exit_all();
  EXPECT_EQ(eval_find_function("cfg"), nullptr);
  EXPECT_EQ(eval_find_variable("Pi"), nullptr);
}

}  // namespace
