/*
 * Opens the MQTT library with dlopen, fills a table of function pointers by symbol name,
 * initialises the library and hands the table out. mqtt_library_load runs load, which needs
 * find_all to succeed before it can call anything through the table. The outcome stays in one
 * shared object, so later calls just read it.
 */
#include "plugins/mqtt_library.h"

#include <dlfcn.h>

#include <string>

#include "core/log.h"

namespace {

struct Loaded {
  std::string soname = STATORIUM_MOSQUITTO_SONAME;
  bool tried = false;     // loading is tried once per process
  bool complete = false;  // every call was found and the library initialised
  MqttLibrary calls{};
};
Loaded loaded;

// T is deduced from the slot, so the untyped address from dlsym takes the type declared in
// MqttLibrary; that declaration must match the library's function.
template <typename T>
bool find(void* library, T& slot, const char* name) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  if (slot == nullptr) log_error("mqtt: %s has no call %s", loaded.soname.c_str(), name);
  return slot != nullptr;
}

bool find_all(void* library) {
  MqttLibrary& c = loaded.calls;
  // The && chain stops at the first missing name: one log line, and the later slots are not looked
  // up.
  return find(library, c.lib_init, "mosquitto_lib_init") && find(library, c.lib_cleanup, "mosquitto_lib_cleanup") &&
         find(library, c.create, "mosquitto_new") && find(library, c.destroy, "mosquitto_destroy") &&
         find(library, c.username_pw_set, "mosquitto_username_pw_set") &&
         find(library, c.will_set, "mosquitto_will_set") && find(library, c.tls_set, "mosquitto_tls_set") &&
         find(library, c.connect_async, "mosquitto_connect_async") &&
         find(library, c.disconnect, "mosquitto_disconnect") && find(library, c.socket, "mosquitto_socket") &&
         find(library, c.want_write, "mosquitto_want_write") && find(library, c.loop_read, "mosquitto_loop_read") &&
         find(library, c.loop_write, "mosquitto_loop_write") && find(library, c.loop_misc, "mosquitto_loop_misc") &&
         find(library, c.subscribe, "mosquitto_subscribe") && find(library, c.publish, "mosquitto_publish") &&
         find(library, c.connect_callback_set, "mosquitto_connect_callback_set") &&
         find(library, c.disconnect_callback_set, "mosquitto_disconnect_callback_set") &&
         find(library, c.message_callback_set, "mosquitto_message_callback_set") &&
         find(library, c.subscribe_callback_set, "mosquitto_subscribe_callback_set") &&
         find(library, c.log_callback_set, "mosquitto_log_callback_set") &&
         find(library, c.strerror, "mosquitto_strerror") && find(library, c.connack_string, "mosquitto_connack_string");
}

// RTLD_NOW makes unresolved functions fail here, in dlopen, rather than at their first call.
bool load() {
  // Kept open for the rest of the process: the library keeps its own
  // initialisation (the TLS library's) until the process ends.
  void* library = dlopen(loaded.soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    log_error("mqtt: cannot load the MQTT library: %s", dlerror());
    return false;
  }
  if (!find_all(library)) return false;
  int rc = loaded.calls.lib_init();
  if (rc != kMqttSuccess) {
    log_error("mqtt: cannot initialise %s: %s", loaded.soname.c_str(), loaded.calls.strerror(rc));
    return false;
  }
  return true;
}

}  // namespace

const MqttLibrary* mqtt_library_load() {
  if (!loaded.tried) {
    // Set before the outcome is known, so a failure is remembered too and later calls return
    // nullptr without logging again.
    loaded.tried = true;
    loaded.complete = load();
  }
  return loaded.complete ? &loaded.calls : nullptr;
}

// Clearing both flags makes the next mqtt_library_load run load again and withholds the old table
// until that succeeds.
void mqtt_library_set_name(const char* soname) {
  loaded.soname = soname;
  loaded.tried = false;
  loaded.complete = false;
}
