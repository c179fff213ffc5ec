// Property: a widget setting bound to an expression of a configuration
// section. property_eval reports whether the value changed, so owners redraw
// only when something is different. Messages begin with "property".
#pragma once

#include "eval/evaluator.h"

struct Property {
  int valid = 0;            // 1 when the key was present in the configuration
  std::string section;      // the section, for messages
  std::string name;         // the key, for messages
  const char* expression = nullptr;  // borrowed: the store's text or the default
  Expression compiled;      // empty when absent, empty text, or not compiled
  Result value;             // the last evaluation
};

// Loads section.key (raw text) or the default; compiles it.
void property_load(const char* section, const char* key, const char* def, Property& property);
int property_valid(const Property* property);
// Evaluates; returns 1 when the value changed, 0 when not.
int property_eval(Property* property);
double property_number(Property* property);
// The value as text (owned by the property), "" when it has none.
const char* property_string(Property* property);
void property_free(Property& property);
