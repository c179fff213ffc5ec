// The cfg plugin: user variables from the "Variables" section, and "cfg",
// which reads any configuration value from an expression.
//
// The variables are evaluated before "cfg" (or any other function) is
// registered, in the sorted order of their names, so a variable can only use
// literals, operators and variables that sort before it.
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

constexpr const char* kSection = "Variables";

// Compiles and evaluates one variable's value; false when either step fails.
bool evaluate_variable(const char* text, Result& value) {
  Expression tree;
  bool ok = eval_compile(text, tree) == 0 && eval_tree(tree, value) == 0;
  eval_free_tree(tree);
  return ok;
}

void load_variable(const std::string& name) {
  if (name.find_first_of(".:") != std::string::npos) {
    log_error("ignoring variable '%s' from %s: structures not allowed", name.c_str(), config_source());
    return;
  }
  const char* text = config_get_raw(kSection, name.c_str(), "");
  if (*text == '\0') return;
  // A secret's text and value stay out of the log, the evaluator's messages
  // about it included.
  bool secret = config_is_secret(name);
  Result value;
  if (secret) log_silence_begin();
  bool ok = evaluate_variable(text, value);
  if (secret) log_silence_end();
  if (!ok) {
    log_error("error evaluating variable '%s' from %s", name.c_str(), config_source());
    result_clear(value);
    return;
  }
  eval_set_variable(name.c_str(), value);
  if (secret) {
    log_debug("plugin_cfg: Variable %s = '***'", name.c_str());
  } else {
    log_debug("plugin_cfg: Variable %s = '%s' (%g)", name.c_str(), result_text(&value), result_to_number(&value));
  }
  result_clear(value);
}

void load_variables() {
  std::string names = config_list(kSection);
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find('|', start);
    if (end == std::string::npos) end = names.size();
    if (end > start) load_variable(names.substr(start, end - start));
    start = end + 1;
  }
}

// A value may itself call "cfg"; a value that reaches itself again would
// recurse until the stack runs out, so the nesting is limited.
constexpr int kMaxNesting = 16;
int nesting = 0;

// "cfg"(parts...): the evaluated value of the key path parts joined by '.'.
void my_cfg(Result& result, int argc, Result* argv[]) {
  if (argc == 0) {
    result_set_string(result, "");
    return;
  }
  std::string key;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) key += '.';
    key += result_text(argv[i]);
  }
  if (nesting >= kMaxNesting) {
    log_error("plugin_cfg: cfg('%s') nested too deeply, giving the empty string", key.c_str());
    result_set_string(result, "");
    return;
  }
  ++nesting;
  std::optional<std::string> value = config_get(nullptr, key.c_str(), "");
  --nesting;
  result_set_string(result, value ? value->c_str() : "");
}

}  // namespace

int plugin_init_cfg() {
  load_variables();
  eval_add_function("cfg", -1, my_cfg);
  return 0;
}
