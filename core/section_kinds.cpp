/*
 * Collects sections whose kind is not in kKinds while a configuration is read, then logs them with
 * suggestions. The notes live in one shared list, so the order is reset, note for each section,
 * report.
 */
#include "core/section_kinds.h"

#include <strings.h>

#include <vector>

#include "core/log.h"
#include "core/suggest.h"

namespace {

const std::vector<std::string> kKinds = {"Display", "Layout", "Widget", "Variables", "Plugin", "Server"};

struct NotedSection {
  std::string kind, label;
  int line;
};

// The top-level sections of the read in progress, in file order.
std::vector<NotedSection> noted;

bool known(const std::string& kind) {
  for (const std::string& k : kKinds)
    if (strcasecmp(k.c_str(), kind.c_str()) == 0) return true;
  return false;
}

}  // namespace

void section_kinds_reset() { noted.clear(); }

// Known kinds are dropped here, so the list holds only what the report must name.
void section_kinds_note(const std::string& kind, const std::string& label, int line) {
  if (!known(kind)) noted.push_back({kind, label, line});
}

int section_kinds_report(const char* file) {
  int count = 0;
  for (const NotedSection& s : noted) {
    // Kind "Widgte" with label "Load" gives "Widgte Load"; without a label the kind stands alone,
    // with no trailing space.
    std::string section = s.label.empty() ? s.kind : s.kind + " " + s.label;
    std::vector<std::string> nearest = suggest_nearest(s.kind, kKinds);
    if (nearest.empty()) {
      log_error("unknown section kind '%s' in %s line %d (section '%s'): nothing reads it; the kinds are %s",
                s.kind.c_str(), file, s.line, section.c_str(), suggest_join(kKinds).c_str());
    } else {
      log_error("unknown section kind '%s' in %s line %d (section '%s'); did you mean %s?", s.kind.c_str(), file,
                s.line, section.c_str(), suggest_join(nearest).c_str());
    }
    ++count;
  }
  // A second report without new notes therefore logs nothing and returns 0.
  noted.clear();
  return count;
}
