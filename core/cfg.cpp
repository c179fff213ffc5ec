// The configuration store and its access functions.
#include "core/cfg.h"

#include <strings.h>

#include <map>

#include "core/cfg_hint.h"
#include "core/key_check.h"
#include "core/log.h"
// The one allowed include upward from core/: every value is an expression,
// so the store's readers (config_get, config_number) evaluate what they
// return. No other file of core/ includes a folder above it.
#include "eval/evaluator.h"

namespace {

// Keeps settings as unevaluated text in a sorted map, under keys built as section, dot, key.
// Writers go through config_add, which resolves escapes once, before the text is stored. Readers
// go through config_get_raw; config_get and config_number then evaluate that text on every call,
// so a result can change while the stored text does not. Lookup, prefix listing and duplicate
// detection all rest on the map's case-insensitive order. The store and the source name are shared
// globals until config_exit empties them.
struct ConfigEntry {
  std::string key;
  std::string value;
  int locked = 0;  // 0 from the file, 1 from -c
  int line = 0;    // line in the file, 0 for -c
};

// Keys that differ only in letter case share one entry, which keeps the spelling it was first
// added with.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// By key, case-insensitively; a tree keeps the load of a large file at
// O(n log n) where a sorted array paid a shifting insert per key.
std::map<std::string, ConfigEntry, CaseLess> store;
std::string source_name;

// The pointer survives later insertions, because map nodes do not move.
ConfigEntry* lookup(const std::string& key) {
  auto it = store.find(key);
  return it != store.end() ? &it->second : nullptr;
}

// Without a section the bare key is used, the same form config_override stores.
std::string qualified(const char* section, const char* key) {
  if (section == nullptr || *section == '\0') return key;
  return std::string(section) + "." + key;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

bool is_secret(const std::string& key) { return config_is_secret(key); }

bool evaluate_text(const char* raw, Result& result) {
  Expression tree;
  if (eval_compile(raw, tree) < 0) return false;
  eval_tree(tree, result);
  return true;
}

// Evaluates the raw value of key; false when it does not compile. The
// evaluator's messages quote the text, so for a secret they are held back
// and one line without the value stands for them.
bool evaluate(const std::string& key, const char* raw, Result& result) {
  if (!is_secret(key)) return evaluate_text(raw, result);
  log_silence_begin();
  bool ok = evaluate_text(raw, result);
  if (log_silence_end() > 0) log_error("cfg: value of '%s' has errors (not shown, it is a secret)", key.c_str());
  return ok;
}

}  // namespace

// Keys such as "Plugin:POP3.password1" or "Plugin:Imon.Pass" hold secrets.
bool config_is_secret(const std::string& key) {
  std::size_t dot = key.rfind('.');
  const char* name = key.c_str() + (dot == std::string::npos ? 0 : dot + 1);
  return strncasecmp(name, "pass", 4) == 0;
}

void config_set_source(const char* file) { source_name = file; }

std::string config_unescape(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    // The quote itself is still copied to the output. An escaped quote inside quotes is consumed
    // together with its backslash below, so it never toggles this state.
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
    // Takes at most three octal digits: \101 gives 65, 'A', and a fourth digit would stay as text.
    // On success i stops on the last digit used, as the loop steps past it.
    for (int n = 0; n < 3 && j < value.size() && is_octal(value[j]); ++n, ++j) code = code * 8 + (value[j] - '0');
    // Zero would end the text early for C string readers, and three digits can reach 511, beyond
    // one byte. For \400 (256) only "00" remains.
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
  auto [it, added] = store.try_emplace(full);
  ConfigEntry& entry = it->second;
  if (added) {
    entry = ConfigEntry{full, config_unescape(value), locked, line};
    return;
  }
  // A file value never replaces an override; between equal ranks the later value wins.
  if (entry.locked > locked) return;
  bool secret = is_secret(full);
  log_debug("cfg: Warning: key <%s>: value <%s> overwritten with <%s>", full.c_str(),
            secret ? "***" : entry.value.c_str(), secret ? "***" : value.c_str());
  entry.value = config_unescape(value);
  entry.line = line;
}

int config_override(const char* text) {
  // Comments are off, so a '#' in an override stays part of its value.
  std::string line = config_strip(text, false);
  // Splits at the first '=', so "a=b=c" sets a to "b=c".
  std::size_t eq = line.find('=');
  if (eq == std::string::npos) return -1;
  std::string key = line.substr(0, eq);
  std::string value = line.substr(eq + 1);
  if (key.empty() || value.empty() || !config_valid_name(key, false)) return -1;
  config_add("", key, value, 1);
  return 0;
}

const char* config_source() { return source_name.c_str(); }

// Where lookups are recorded while a test watches them (nullptr: nowhere).
static std::vector<std::string>* watched_lookups = nullptr;

void config_watch_lookups(std::vector<std::string>* into) { watched_lookups = into; }

const char* config_get_raw(const char* section, const char* key, const char* def) {
  std::string full = qualified(section, key);
  key_check_note(full);
  if (watched_lookups != nullptr) watched_lookups->push_back(full);
  const ConfigEntry* entry = lookup(full);
  return entry != nullptr ? entry->value.c_str() : def;
}

int config_line(const char* section, const char* key) {
  const ConfigEntry* entry = lookup(qualified(section, key));
  return entry != nullptr ? entry->line : 0;
}

std::vector<std::pair<std::string, int>> config_file_keys() {
  std::vector<std::pair<std::string, int>> keys;
  for (const auto& [key, entry] : store) {
    if (entry.line > 0) keys.emplace_back(entry.key, entry.line);
  }
  return keys;
}

std::vector<std::string> config_override_keys() {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : store) {
    if (entry.locked > 0) keys.push_back(entry.key);
  }
  return keys;
}

std::optional<std::string> config_get(const char* section, const char* key, const char* def) {
  const char* raw = config_get_raw(section, key, nullptr);
  auto fallback = [def]() { return def != nullptr ? std::optional<std::string>(def) : std::nullopt; };
  if (raw == nullptr) return fallback();
  if (*raw == '\0') return std::string();
  Result result;
  bool compiled;
  {
    SettingOrigin origin(section, key);
    compiled = evaluate(qualified(section, key), raw, result);
  }
  if (!compiled || *result_text(&result) == '\0') config_unquoted_hint(section, key, raw, !compiled);
  if (!compiled) return fallback();
  return std::string(result_text(&result));
}

int config_number(const char* section, const char* key, int def, int min, int max, int* out) {
  *out = def;
  const char* raw = config_get_raw(section, key, nullptr);
  if (raw == nullptr || *raw == '\0') return 0;
  std::string name = qualified(section, key);
  Result result;
  SettingOrigin origin(section, key);  // also names the line of a value out of range
  if (!evaluate(name, raw, result)) return -1;
  int value = result_to_int(&result);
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
  // The closing dot keeps section "Widget:CPU" from matching "Widget:CPU2.width".
  std::string prefix = std::string(section != nullptr ? section : "") + ".";
  std::string list;
  // Keys sharing the prefix are adjacent in the map's order, so the first mismatch ends the scan.
  for (auto it = store.lower_bound(prefix); it != store.end(); ++it) {
    const std::string& key = it->second.key;
    if (strncasecmp(key.c_str(), prefix.c_str(), prefix.size()) != 0) break;
    if (!list.empty()) list += '|';
    list += key.substr(prefix.size());
  }
  return list;
}

void config_exit() {
  config_unquoted_reset();
  store.clear();
  source_name.clear();
}
