#include "core/suggest.h"

#include <algorithm>

#include "core/ascii_case.h"

namespace {

// Names are ASCII: folded without the locale's tables, which the library
// would consult for every letter of every comparison.
char fold(char c) { return static_cast<char>(ascii_lower(c)); }

// The largest distance still taken for a misspelling of a name this long:
// none in a name of up to three letters (where one slip turns most names into
// others: "AS", "AH"), one in a short name, about one in three letters in a
// long one.
int tolerance(std::size_t length) {
  if (length <= 3) return 0;
  return std::max(1, static_cast<int>(length) / 3);
}

}  // namespace

int suggest_distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // Three rows of the table: two back (for swaps), one back, current.
  std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      int cost = fold(a[i - 1]) == fold(b[j - 1]) ? 0 : 1;
      int best = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && fold(a[i - 1]) == fold(b[j - 2]) && fold(a[i - 2]) == fold(b[j - 1])) {
        best = std::min(best, before[j - 2] + 1);
      }
      current[j] = best;
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[m];
}

std::vector<std::string> suggest_nearest(const std::string& name, const std::vector<std::string>& candidates,
                                         std::size_t limit) {
  struct Match {
    int distance;
    std::size_t order;
  };
  std::vector<Match> matches;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string& candidate = candidates[i];
    int distance = suggest_distance(name, candidate);
    if (distance == 0) continue;
    std::size_t colons = candidate.rfind("::");
    if (colons != std::string::npos) {
      distance = std::min(distance, suggest_distance(name, candidate.substr(colons + 2)));
    }
    if (distance <= tolerance(name.size())) matches.push_back({distance, i});
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Match& a, const Match& b) { return a.distance < b.distance; });
  std::vector<std::string> names;
  for (const Match& m : matches) {
    if (names.size() == limit || m.distance > matches.front().distance) break;
    if (std::find(names.begin(), names.end(), candidates[m.order]) == names.end()) names.push_back(candidates[m.order]);
  }
  return names;
}

std::string suggest_join(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += "'" + names[i] + "'";
  }
  return text;
}
