/*
 * Binds a setting to a compiled expression and remembers its last value. property_load compiles
 * the text once, and property_eval then runs the tree as often as needed and compares the new
 * value with the old. property_number and property_string only read the stored value, so they give
 * 0 and "" until property_eval has run.
 */
#include "eval/property.h"

#include <cstring>

#include "core/cfg.h"
#include "core/cfg_hint.h"
#include "core/log.h"

// Frees the old contents first, so a Property can be loaded again. Since expression only borrows
// its text, def must outlive the Property or the next load.
void property_load(const char* section, const char* key, const char* def, Property& property) {
  property_free(property);
  property.section = section != nullptr ? section : "";
  property.name = key;
  const char* raw = config_get_raw(section, key, nullptr);
  if (raw != nullptr) {
    property.expression = raw;
    // Records that the key was present, not that its text compiled.
    property.valid = 1;
  } else {
    property.expression = def;
    if (def != nullptr && *def != '\0') {
      log_debug("property: Notice: using default value <%s> for property '%s.%s'", def, section, key);
    }
  }
  // With no text the tree stays empty, and property_eval then yields the empty string.
  if (property.expression != nullptr && *property.expression != '\0') {
    // Only a value from the file has an origin worth naming.
    if (raw != nullptr) {
      SettingOrigin origin(section, key);
      eval_compile(property.expression, property.compiled);
    } else {
      eval_compile(property.expression, property.compiled);
    }
  }
}

int property_valid(const Property* property) {
  if (property == nullptr) {
    log_error("Property: internal error: NULL property");
    return 0;
  }
  return property->valid;
}

int property_eval(Property* property) {
  if (property == nullptr) {
    log_error("Property: internal error: NULL property");
    return 0;
  }
  // The old value moves aside (no copy of its text); eval_tree starts from an
  // empty value anyway.
  Result old = std::move(property->value);
  // The move takes only the string pointer; type, size and number are left as copies, and clearing
  // brings them back in step with the missing buffer.
  result_clear(property->value);
  if (property->compiled && property->valid) {
    SettingOrigin origin(property->section.c_str(), property->name.c_str());
    eval_tree(property->compiled, property->value);
  } else if (property->compiled) {
    eval_tree(property->compiled, property->value);
  } else {
    result_set_string(property->value, "");
  }
  const Result& now = property->value;
  // A form is compared only when both values hold it, and one equal form is enough for
  // "unchanged". The first evaluation finds an old value of type 0, shares no form with it and
  // reports a change.
  bool changed = true;
  if ((old.type & R_NUMBER) && (now.type & R_NUMBER) && old.number == now.number) changed = false;
  if ((old.type & R_STRING) && (now.type & R_STRING) && old.size == now.size) {
    const char* a = old.string.get();
    const char* b = now.string.get();
    if (a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0)) changed = false;
  }
  result_clear(old);  // its buffer serves the next evaluation
  return changed ? 1 : 0;
}

double property_number(Property* property) {
  if (property == nullptr) {
    log_error("Property: internal error: NULL property");
    return 0;
  }
  return result_to_number(&property->value);
}

// The pointer holds only until the next property_eval, property_load or property_free, which give
// the buffer up.
const char* property_string(Property* property) {
  if (property == nullptr) {
    log_error("Property: internal error: NULL property");
    return "";
  }
  return result_text(&property->value);
}

void property_free(Property& property) {
  property.valid = 0;
  property.section.clear();
  property.name.clear();
  property.expression = nullptr;
  eval_free_tree(property.compiled);
  result_clear(property.value);
}
