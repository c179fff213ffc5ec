/*
 * Turns configuration mistakes into log lines that say what to do about them. SettingOrigin
 * samples the error counter when it is built and compares it when it is destroyed, so the origin
 * of a setting is looked up only if an error was logged in between. The other two functions stand
 * alone: one checks a file's owner, group and mode, the other scans one line for an open quote.
 */
#include "core/cfg_hint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cfg.h"
#include "core/log.h"

namespace {

// The text in single quotes for a shell: it' becomes 'it'\''.
std::string shell_quoted(const char* text) {
  std::string quoted = "'";
  for (const char* p = text; *p != '\0'; ++p) quoted += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
  return quoted + "'";
}

// Copies the name out, because getpwuid may reuse its storage; an id without an account becomes
// its number, which chown accepts too.
std::string user_name(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// Names where a setting that just logged an error was given. Cold: kept
// apart from the check that runs on every evaluation.
[[gnu::cold]] void report_origin(const char* section, const char* key) {
  int line = config_line(section, key);
  std::string where = line > 0 ? std::string(config_source()) + " line " + std::to_string(line) : "given with -c";
  if (section == nullptr || *section == '\0') {
    log_error("cfg: in key '%s', %s", key, where.c_str());
  } else {
    log_error("cfg: in section '%s', key '%s', %s", section, key, where.c_str());
  }
}

}  // namespace

SettingOrigin::SettingOrigin(const char* section, const char* key)
    : section_(section), key_(key), errors_before_(log_error_count()) {}

SettingOrigin::~SettingOrigin() {
  // The origin line is itself an error line, so it can make an enclosing SettingOrigin report its
  // setting as well.
  if (log_error_count() != errors_before_) report_origin(section_, key_);
}

void config_security_hint(const char* file) {
  struct stat st;
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string name = shell_quoted(file);
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    log_error("security error: fix it with: chown %s:%s %s", user_name(geteuid()).c_str(),
              group_name(getegid()).c_str(), name.c_str());
  }
  // 077 selects the group and other bits: 0640 leaves 040 and gets the hint, 0600 leaves 0.
  if ((st.st_mode & 077) != 0) log_error("security error: fix it with: chmod go-rwx %s", name.c_str());
}

void config_quote_check(const char* file, int line, const std::string& text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote == 0) {
      if (c == '\'' || c == '"') quote = c;
    } else if (c == quote) {
      // Only the character that opened a quote closes it: in "it's" the apostrophe is plain text.
      quote = 0;
    } else if (quote == '\'' && c == '\\') {
      ++i;  // an escaped character inside single quotes, such as \'
    }
  }
  if (quote != 0) log_error("warning in config file '%s' line %d: unclosed quote %c", file, line, quote);
}
