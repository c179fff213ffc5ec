#include "core/key_check.h"

#include <strings.h>

#include <cctype>
#include <set>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/suggest.h"

namespace {

// Keys compare as the store compares them: without case.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

struct KeyCheckState {
  bool reported = false;
  // Every key looked up, spelt as at its first lookup; a repeated lookup
  // costs a search and no allocation.
  std::set<std::string, CaseLess> looked_up;
};
KeyCheckState state;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The first component of a key ("Widget:CPU" of "Widget:CPU.width"), or ""
// for a top-level key.
std::string top_section(const std::string& key) {
  std::size_t dot = key.find('.');
  return dot == std::string::npos ? "" : key.substr(0, dot);
}

// The key below its top section ("width", "Row1.Col1"); the whole key at
// top level.
std::string below_section(const std::string& key) {
  std::size_t dot = key.find('.');
  return dot == std::string::npos ? key : key.substr(dot + 1);
}

}  // namespace

void key_check_note(const std::string& key) {
  if (state.reported || state.looked_up.count(key) != 0) return;
  state.looked_up.insert(key);
}

int key_check_report(bool typos_only) {
  if (state.reported) return 0;
  state.reported = true;
  std::set<std::string> used_sections;
  for (const std::string& key : state.looked_up) used_sections.insert(lower(top_section(key)));
  int warnings = 0;
  for (const auto& [key, line] : config_file_keys()) {
    std::string section = lower(top_section(key));
    if (state.looked_up.count(key) != 0 || (!section.empty() && used_sections.count(section) == 0)) continue;
    std::vector<std::string> candidates;
    for (const std::string& other : state.looked_up) {
      if (lower(top_section(other)) == section) candidates.push_back(below_section(other));
    }
    std::string name = below_section(key);
    std::vector<std::string> nearest = suggest_nearest(name, candidates);
    if (nearest.empty() && typos_only) continue;
    if (nearest.empty()) {
      log_error("unknown key '%s' in %s line %d", name.c_str(), config_source(), line);
    } else {
      log_error("unknown key '%s' in %s line %d; did you mean %s?", name.c_str(), config_source(), line,
                suggest_join(nearest).c_str());
    }
    ++warnings;
  }
  state.looked_up.clear();
  return warnings;
}

void key_check_reset() { state = KeyCheckState{}; }
