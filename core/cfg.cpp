// The configuration store and its access functions.
#include "core/cfg.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/cfg_hint.h"
#include "core/key_check.h"
#include "core/log.h"
#include "eval/evaluator.h"

namespace {

struct ConfigEntry {
  std::string key;
  std::string value;
  int locked = 0;  // 0 from the file, 1 from -c
  int line = 0;    // line in the file, 0 for -c
};

// Sorted by key, case-insensitively.
std::vector<ConfigEntry> store;
std::string source_name;

bool key_less(const ConfigEntry& entry, const std::string& key) {
  return strcasecmp(entry.key.c_str(), key.c_str()) < 0;
}

ConfigEntry* lookup(const std::string& key) {
  auto it = std::lower_bound(store.begin(), store.end(), key, key_less);
  if (it == store.end() || strcasecmp(it->key.c_str(), key.c_str()) != 0) return nullptr;
  return &*it;
}

std::string qualified(const char* section, const char* key) {
  if (section == nullptr || *section == '\0') return key;
  return std::string(section) + "." + key;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Keys such as "Plugin:POP3.password1" or "Plugin:Imon.Pass" hold secrets,
// whose values never reach the log.
bool is_secret(const std::string& key) {
  std::size_t dot = key.rfind('.');
  const char* name = key.c_str() + (dot == std::string::npos ? 0 : dot + 1);
  return strncasecmp(name, "pass", 4) == 0;
}

// Evaluates a raw value; false when it does not compile.
bool evaluate(const char* raw, Result& result) {
  Expression tree;
  if (eval_compile(raw, tree) < 0) return false;
  eval_tree(tree, result);
  return true;
}

}  // namespace

void config_set_source(const char* file) { source_name = file; }

std::string config_unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\'') quoted = !quoted;
    if (!quoted || c != '\\' || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    if (!is_octal(value[i + 1])) {
      out += value[++i];
      continue;
    }
    int code = 0;
    std::size_t j = i + 1;
    for (int n = 0; n < 3 && j < value.size() && is_octal(value[j]); ++n, ++j) code = code * 8 + (value[j] - '0');
    if (code >= 1 && code <= 255) {
      out += static_cast<char>(code);
      i = j - 1;
    } else {
      log_error("WARNING: illegal '\\' in <%s>", value.c_str());
      ++i;  // drop the backslash and the first digit; the rest stays as text
    }
  }
  return out;
}

void config_add(const std::string& path, const std::string& key, const std::string& value, int locked, int line) {
  std::string full = path.empty() ? key : path + "." + key;
  auto it = std::lower_bound(store.begin(), store.end(), full, key_less);
  if (it == store.end() || strcasecmp(it->key.c_str(), full.c_str()) != 0) {
    store.insert(it, ConfigEntry{full, config_unescape(value), locked, line});
    return;
  }
  if (it->locked > locked) return;
  bool secret = is_secret(full);
  log_debug("cfg: Warning: key <%s>: value <%s> overwritten with <%s>", full.c_str(),
            secret ? "***" : it->value.c_str(), secret ? "***" : value.c_str());
  it->value = config_unescape(value);
  it->line = line;
}

int config_override(const char* text) {
  std::string line = config_strip(text, false);
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return -1;
  std::string key = line.substr(0, eq);
  std::string value = line.substr(eq + 1);
  if (key.empty() || value.empty() || !config_valid_name(key, false)) return -1;
  config_add("", key, value, 1);
  return 0;
}

const char* config_source() { return source_name.c_str(); }

const char* config_get_raw(const char* section, const char* key, const char* def) {
  std::string full = qualified(section, key);
  key_check_note(full);
  const ConfigEntry* entry = lookup(full);
  return entry != nullptr ? entry->value.c_str() : def;
}

int config_line(const char* section, const char* key) {
  const ConfigEntry* entry = lookup(qualified(section, key));
  return entry != nullptr ? entry->line : 0;
}

std::vector<std::pair<std::string, int>> config_file_keys() {
  std::vector<std::pair<std::string, int>> keys;
  for (const ConfigEntry& entry : store) {
    if (entry.line > 0) keys.emplace_back(entry.key, entry.line);
  }
  return keys;
}

std::optional<std::string> config_get(const char* section, const char* key, const char* def) {
  const char* raw = config_get_raw(section, key, nullptr);
  auto fallback = [def]() { return def != nullptr ? std::optional<std::string>(def) : std::nullopt; };
  if (raw == nullptr) return fallback();
  if (*raw == '\0') return std::string();
  Result result;
  SettingOrigin origin(section, key);
  if (!evaluate(raw, result)) return fallback();
  return std::string(result_text(&result));
}

int config_number(const char* section, const char* key, int def, int min, int max, int* out) {
  *out = def;
  const char* raw = config_get_raw(section, key, nullptr);
  if (raw == nullptr || *raw == '\0') return 0;
  Result result;
  {
    SettingOrigin origin(section, key);
    if (!evaluate(raw, result)) return -1;
  }
  double number = std::trunc(result_to_number(&result));
  int value = std::isnan(number) ? 0 : static_cast<int>(std::clamp(number, -2147483648.0, 2147483647.0));
  std::string name = qualified(section, key);
  if (value < min) {
    log_error("bad '%s' value '%d' in %s, minimum is %d", name.c_str(), value, config_source(), min);
    *out = min;
    return -1;
  }
  if (max > min && max != -1 && value > max) {
    log_error("bad '%s' value '%d' in %s, maximum is %d", name.c_str(), value, config_source(), max);
    *out = max;
    return -1;
  }
  *out = value;
  return 1;
}

std::string config_list(const char* section) {
  std::string prefix = std::string(section != nullptr ? section : "") + ".";
  std::string list;
  for (const ConfigEntry& entry : store) {
    if (strncasecmp(entry.key.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    if (!list.empty()) list += '|';
    list += entry.key.substr(prefix.size());
  }
  return list;
}

void config_exit() {
  store.clear();
  store.shrink_to_fit();
  source_name.clear();
}
