// Placement keys, tried in this order on the lower-cased key:
//   layer:L.xX.yY   pixel position (no class accepts it)
//   layer:L.rowR.colC, rowR.colC (layer 1), gpoN, timerN, keypadN
#include "widgets/layout.h"

#include <cstdio>
#include <optional>
#include <string>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "widgets/layout_check.h"
#include "core/log.h"
#include "widgets/widget.h"

namespace {

constexpr int kMaxLayer = 2;

struct Placement {
  int kind, layer, row, col;
};

// The placement a key describes; nullopt for keys that place nothing.
std::optional<Placement> parse_key(const std::string& section, const std::string& key) {
  int layer = 0, a = 0, b = 0;
  const char* k = key.c_str();
  const int length = static_cast<int>(key.size());
  int end = -1;
  // A pattern matches when sscanf fills every number and "%n" lands on the
  // end of the key, so "row1.col1x" matches nothing.
  auto whole = [&end, length](int filled, int wanted) {
    bool ok = filled == wanted && end == length;
    end = -1;
    return ok;
  };
  bool layered = false;
  Placement p{};
  if (whole(std::sscanf(k, "layer:%d.x%d.y%d%n", &layer, &a, &b, &end), 3)) {
    p = {WIDGET_KIND_PIXEL, layer, a - 1, b - 1};
    layered = true;
  } else if (whole(std::sscanf(k, "layer:%d.row%d.col%d%n", &layer, &a, &b, &end), 3)) {
    p = {WIDGET_KIND_GRID, layer, a - 1, b - 1};
    layered = true;
  } else if (whole(std::sscanf(k, "row%d.col%d%n", &a, &b, &end), 2)) {
    p = {WIDGET_KIND_GRID, 1, a - 1, b - 1};
  } else if (whole(std::sscanf(k, "gpo%d%n", &a, &end), 1)) {
    p = {WIDGET_KIND_GPO, 0, a - 1, 0};
  } else if (whole(std::sscanf(k, "timer%d%n", &a, &end), 1)) {
    p = {WIDGET_KIND_TIMER, 0, a - 1, 0};
  } else if (whole(std::sscanf(k, "keypad%d%n", &a, &end), 1)) {
    p = {WIDGET_KIND_KEYPAD, 0, a - 1, 0};
  } else {
    return std::nullopt;
  }
  if (layered && static_cast<unsigned>(layer) > kMaxLayer) {
    log_error("%s: layer %d out of bounds (0..%d)", section.c_str(), layer, kMaxLayer);
    config_report_origin(section.c_str(), key.c_str());
    return std::nullopt;
  }
  return p;
}

}  // namespace

int layout_load(const char* layout) {
  log_info("initializing layout '%s'", layout);
  std::string section = std::string("Layout:") + layout;
  std::string list = config_list(section.c_str());
  for (char& c : list) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    std::string key = list.substr(start, bar - start);
    start = bar + 1;
    if (key.empty()) continue;
    std::optional<Placement> p = parse_key(section, key);
    if (!p) continue;
    std::optional<std::string> name = config_get(section.c_str(), key.c_str(), nullptr);
    if (!name || name->empty() || !layout_widget_defined(layout, key.c_str(), name->c_str())) continue;
    add_widget(name->c_str(), p->kind, p->layer, p->row, p->col);
  }
  return 0;
}
