/*
 * Explains why a layout shows nothing by comparing the names it uses with the sections the
 * configuration holds. An empty key list is taken as the sign that a section is not defined.
 * Labels gathered from the stored keys feed the nearest-name hints and the example layout name. No
 * state is kept here, so the answers follow the configuration at the time of the call.
 */
#include "widgets/layout_check.h"

#include <cctype>
#include <optional>
#include <vector>

#include "core/cfg.h"
#include "core/log.h"
#include "core/suggest.h"

namespace {

// Empty pieces are dropped: "a||b|" gives "a" and "b", and an empty list gives no parts.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> parts;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    if (bar > start) parts.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  return parts;
}

// The labels of every section of a kind ("layout:", "widget:") in the file,
// in the store's order.
std::vector<std::string> defined_labels(const std::string& prefix) {
  std::vector<std::string> labels;
  for (const auto& [key, line] : config_file_keys()) {
    std::size_t dot = key.find('.');
    // The dot must lie beyond the prefix, which drops empty labels and keeps the length computed
    // below from wrapping around. With "layout:" (7 characters), "Layout:Main.row1" has its dot at
    // 11 and yields the 4 characters "Main".
    if (dot == std::string::npos || dot <= prefix.size()) continue;
    std::string head = key.substr(0, prefix.size());
    // Only this copy is lowered, so the prefix must be passed in lower case, while the label keeps
    // its stored spelling.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head != prefix) continue;
    std::string label = key.substr(prefix.size(), dot - prefix.size());
    // Comparing with the last label alone removes duplicates as long as the keys of one section
    // stand together in the store.
    if (labels.empty() || labels.back() != label) labels.push_back(label);
  }
  return labels;
}

}  // namespace

std::string layout_empty_reason(const char* layout) {
  std::string section = std::string("Layout:") + layout;
  std::vector<std::string> keys = split(config_list(section.c_str()));
  if (keys.empty()) {
    std::string reason = std::string("no section 'Layout ") + layout + " { ... }' in " + config_source() +
                         " places a widget";
    std::vector<std::string> near = suggest_nearest(layout, defined_labels("layout:"));
    return near.empty() ? reason : reason + "; did you mean " + suggest_join(near) + "?";
  }
  std::vector<std::string> missing;
  std::size_t placed = 0;
  for (const std::string& key : keys) {
    std::optional<std::string> widget = config_get(section.c_str(), key.c_str(), nullptr);
    if (!widget || widget->empty()) continue;
    ++placed;
    std::string widget_section = "Widget:" + *widget;
    if (config_list(widget_section.c_str()).empty()) missing.push_back(*widget);
  }
  if (missing.empty()) return "none of its widgets started (see the messages above)";
  std::string undefined = "no section 'Widget NAME { ... }' defines " + suggest_join(missing);
  // Both counts are per placement, so an undefined name placed twice counts twice on each side;
  // equality means that no placed widget has a section.
  if (missing.size() == placed) return undefined;
  return undefined + ", and the other widgets did not start (see the messages above)";
}

void layout_report_missing() {
  log_error("missing 'Layout' entry in %s!", config_source());
  if (config_get_raw(nullptr, "Layout", nullptr) != nullptr) return;  // named, but empty: its own message came
  std::vector<std::string> layouts = defined_labels("layout:");
  log_follow_up();
  if (layouts.empty()) {
    log_error("statorium: a file without a layout is for the expression prompt: it passes the check with -t -i and "
              "starts with -i -i");
  } else {
    log_error("statorium: name the layout to show at top level, for example Layout '%s'", layouts.front().c_str());
  }
}

bool layout_widget_defined(const char* layout, const char* key, const char* widget) {
  std::string section = std::string("Widget:") + widget;
  if (!config_list(section.c_str()).empty()) return true;
  std::string layout_section = std::string("Layout:") + layout;
  // A result of 0 or less leaves just the source name in the message.
  int line = config_line(layout_section.c_str(), key);
  std::string where = line > 0 ? std::string(config_source()) + " line " + std::to_string(line) : config_source();
  std::vector<std::string> near = suggest_nearest(widget, defined_labels("widget:"));
  std::string hint = near.empty() ? "" : "; did you mean " + suggest_join(near) + "?";
  log_error("layout '%s' places widget '%s' (%s), but no section 'Widget %s { ... }' defines it%s", layout, widget,
            where.c_str(), widget, hint.c_str());
  return false;
}
