// The function table: kept sorted by name (byte-wise) and searched by binary
// search. Entries live on the heap so that compiled trees keep valid pointers
// while later registrations re-sort the table.
#include <algorithm>
#include <cstring>

#include "core/suggest.h"
#include "eval/evaluator.h"

namespace {

std::vector<std::unique_ptr<Function>> functions;

// Must give the same order as the strcmp in eval_find_function, or the binary search misses
// entries.
bool name_less(const std::unique_ptr<Function>& a, const std::unique_ptr<Function>& b) {
  return std::strcmp(a->name.c_str(), b->name.c_str()) < 0;
}

}  // namespace

int eval_add_function(const char* name, int argc, FunctionCallback callback) {
  functions.push_back(std::make_unique<Function>(Function{name, argc, callback}));
  // Stable, so entries of equal name stay in registration order; the lookup stops at the first,
  // and a later duplicate never takes effect.
  std::stable_sort(functions.begin(), functions.end(), name_less);
  return 0;
}

const Function* eval_find_function(const char* name) {
  auto it = std::lower_bound(functions.begin(), functions.end(), name,
                             [](const std::unique_ptr<Function>& f, const char* n) {
                               return std::strcmp(f->name.c_str(), n) < 0;
                             });
  // The search gives the first name not below the wanted one: with "cpu" and "mem" registered,
  // "disk" lands on "mem" and is rejected here.
  if (it == functions.end() || (*it)->name != name) return nullptr;
  return it->get();
}

std::vector<std::string> eval_function_names() {
  std::vector<std::string> names;
  names.reserve(functions.size());
  for (const auto& f : functions) names.push_back(f->name);
  return names;
}

void eval_replace_callbacks(bool (*keep)(const std::string& name), FunctionCallback stub) {
  for (auto& f : functions) {
    // Changed in place, so trees already compiled call the stub too; functions added later keep
    // their own callback.
    if (!keep(f->name)) f->callback = stub;
  }
}

// Destroys the entries, so compiled trees that refer to them must not be evaluated afterwards.
void eval_free_functions() {
  functions.clear();
  functions.shrink_to_fit();
}

std::string eval_function_hint(const char* name) {
  std::vector<std::string> names;
  names.reserve(functions.size());
  for (const auto& f : functions) names.push_back(f->name);
  std::vector<std::string> nearest = suggest_nearest(name, names);
  return nearest.empty() ? "" : "; did you mean " + suggest_join(nearest) + "?";
}
