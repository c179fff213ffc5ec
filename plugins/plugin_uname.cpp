// The uname plugin: "uname"(field) gives one text of the kernel's
// identification: sysname, nodename, release, version, machine or domainname
// (any letter case).
#include <strings.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

// Matches field against the names without regard to case. The returned pointer leads into u, so it
// is good only while u lives; an unknown name gives nullptr.
const char* uname_field(const struct utsname& u, const char* field) {
  struct Field {
    const char* name;
    const char* value;
  };
  const Field fields[] = {
      {"sysname", u.sysname}, {"nodename", u.nodename}, {"release", u.release},
      {"version", u.version}, {"machine", u.machine},   {"domainname", u.domainname},
  };
  for (const Field& f : fields) {
    if (strcasecmp(f.name, field) == 0) return f.value;
  }
  return nullptr;
}

void my_uname(Result& result, int, Result* argv[]) {
  struct utsname u {};
  // The record is asked afresh on each call, so a changed host name shows at once.
  if (uname(&u) != 0) {
    log_error("uname() failed: %s", std::strerror(errno));
    result_set_string(result, "");
    return;
  }
  const char* field = result_text(argv[0]);
  const char* value = uname_field(u, field);
  // An unknown field is logged and answered with the empty string, the same result as a failed
  // uname() call.
  if (value == nullptr) {
    log_error("uname: unknown field '%s'", field);
    value = "";
  }
  result_set_string(result, value);
}

}  // namespace

int plugin_init_uname() {
  eval_add_function("uname", 1, my_uname);
  return 0;
}
