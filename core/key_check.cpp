#include "core/key_check.h"

#include <strings.h>

#include <cctype>
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "core/ascii_case.h"
#include "core/cfg.h"
#include "core/log.h"
#include "core/suggest.h"

namespace {

// Keys compare as the store compares them: without case.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return ascii_case_compare(a.c_str(), b.c_str()) < 0;
  }
};
struct CaseHash {
  std::size_t operator()(const std::string& key) const {
    std::size_t hash = 14695981039346656037ULL;  // FNV-1a over the folded letters
    for (char c : key) hash = (hash ^ ascii_lower(c)) * 1099511628211ULL;
    return hash;
  }
};
struct CaseEqual {
  bool operator()(const std::string& a, const std::string& b) const { return ascii_case_equal(a, b); }
};

struct KeyCheckState {
  bool reported = false;
  // Every key looked up, spelt as at its first lookup; a repeated lookup
  // costs a hash and no allocation.
  std::unordered_set<std::string, CaseHash, CaseEqual> looked_up;
};
KeyCheckState state;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(ascii_lower(c));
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

// The section path of a key ("Display:N.Timing" of "Display:N.Timing.CY"),
// "" at top level; and its last component.
std::string parent_of(const std::string& key) {
  std::size_t dot = key.rfind('.');
  return dot == std::string::npos ? "" : key.substr(0, dot);
}
std::string last_of(const std::string& key) {
  std::size_t dot = key.rfind('.');
  return dot == std::string::npos ? key : key.substr(dot + 1);
}

// The keys looked up in one section: their last components (compared with
// an unread key's) and how they are shown (below their top section).
struct SectionKeys {
  std::vector<std::string> names, shown;
};
using KeysBySection = std::map<std::string, SectionKeys>;

// Every looked-up key filed under its section, once per report: each unread
// key then looks at its own section's keys, not at all of them.
KeysBySection keys_by_section() {
  // In the order of the keys, so that equally near suggestions come in it.
  std::vector<std::string> sorted(state.looked_up.begin(), state.looked_up.end());
  std::sort(sorted.begin(), sorted.end(), CaseLess());
  KeysBySection sections;
  for (const std::string& key : sorted) {
    SectionKeys& keys = sections[lower(parent_of(key))];
    keys.names.push_back(last_of(key));
    keys.shown.push_back(below_section(key));
  }
  return sections;
}

// The keys looked up in the same section as key that are near it, as they
// are shown.
std::vector<std::string> near_keys(const std::string& key, const KeysBySection& sections) {
  auto found = sections.find(lower(parent_of(key)));
  if (found == sections.end()) return {};
  const SectionKeys& keys = found->second;
  std::vector<std::string> nearest;
  for (const std::string& name : suggest_nearest(last_of(key), keys.names)) {
    for (std::size_t i = 0; i < keys.names.size(); ++i) {
      if (keys.names[i] == name) {
        nearest.push_back(keys.shown[i]);
        break;
      }
    }
  }
  return nearest;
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
  KeysBySection sections = keys_by_section();
  std::vector<std::pair<std::string, int>> keys = config_file_keys();
  for (const std::string& key : config_override_keys()) keys.emplace_back(key, 0);
  int warnings = 0;
  for (const auto& [key, line] : keys) {
    std::string section = lower(top_section(key));
    if (state.looked_up.count(key) != 0 || (!section.empty() && used_sections.count(section) == 0)) continue;
    std::string name = below_section(key);
    std::string where = line > 0 ? "in " + std::string(config_source()) + " line " + std::to_string(line)
                                 : std::string("given with -c");
    std::vector<std::string> nearest = near_keys(key, sections);
    if (!nearest.empty()) {
      log_error("unknown key '%s' %s; did you mean %s?", name.c_str(), where.c_str(), suggest_join(nearest).c_str());
      ++warnings;
    } else if (!typos_only) {
      // Drivers and widgets read some keys only in some set-ups (timings of
      // outputs that are not wired, a marquee's speed), so an unread key
      // without a near known one may well be right: information only.
      log_info("cfg: key '%s' %s was not read", name.c_str(), where.c_str());
    }
  }
  state.looked_up.clear();
  return warnings;
}

void key_check_reset() { state = KeyCheckState{}; }
