// The statfs plugin: "statfs"(path, field) gives one number of the file
// system that holds path: type, bsize, blocks, bfree, bavail, files, ffree or
// namelen (any letter case).
#include <strings.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "eval/evaluator.h"
#include "eval/plugins.h"

namespace {

// Returns false for an unknown field name.
bool statfs_field(const struct statfs& fs, const char* field, double& value) {
  struct Field {
    const char* name;
    double value;
  };
  // Counts keep their full width: a file system of more than 2^32 blocks is
  // common and must not wrap.
  const Field fields[] = {
      {"type", static_cast<double>(fs.f_type)},     {"bsize", static_cast<double>(fs.f_bsize)},
      {"blocks", static_cast<double>(fs.f_blocks)}, {"bfree", static_cast<double>(fs.f_bfree)},
      {"bavail", static_cast<double>(fs.f_bavail)}, {"files", static_cast<double>(fs.f_files)},
      {"ffree", static_cast<double>(fs.f_ffree)},   {"namelen", static_cast<double>(fs.f_namelen)},
  };
  for (const Field& f : fields) {
    if (strcasecmp(f.name, field) == 0) {
      value = f.value;
      return true;
    }
  }
  return false;
}

void my_statfs(Result& result, int, Result* argv[]) {
  const char* path = result_text(argv[0]);
  const char* field = result_text(argv[1]);
  struct statfs fs {};
  if (statfs(path, &fs) != 0) {
    log_error("statfs(%s) failed: %s", path, std::strerror(errno));
    result_set_string(result, "");
    return;
  }
  double value = 0;
  if (!statfs_field(fs, field, value)) {
    log_error("statfs: unknown field '%s'", field);
    value = -1;
  }
  result_set_number(result, value);
}

}  // namespace

int plugin_init_statfs() {
  eval_add_function("statfs", 2, my_statfs);
  return 0;
}
