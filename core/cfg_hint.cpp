#include "core/cfg_hint.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <set>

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
  log_follow_up();
  if (section == nullptr || *section == '\0') {
    log_error("cfg: in key '%s', %s", key, where.c_str());
  } else {
    log_error("cfg: in section '%s', key '%s', %s", section, key, where.c_str());
  }
}

}  // namespace

SettingOrigin::SettingOrigin(const char* section, const char* key)
    : section_(section), key_(key), errors_before_(log_error_count()), problems_before_(log_problem_count()) {}

SettingOrigin::~SettingOrigin() {
  if (log_error_count() == errors_before_) return;
  log_one_problem_since(problems_before_);
  report_origin(section_, key_);
}

void config_report_origin(const char* section, const char* key) {
  if (config_line(section, key) > 0) report_origin(section, key);
}

void config_security_hint(const char* file) {
  struct stat st;
  if (stat(file, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::string name = shell_quoted(file);
  if (st.st_uid != geteuid() && faccessat(AT_FDCWD, file, R_OK, AT_EACCESS) != 0) {
    // The packaged /etc/statorium.conf is root's, mode 0600: a plain cp of
    // it fails, the copy is made as root and handed over.
    log_follow_up();
    log_error("cfg: '%s' belongs to user %s and you may not read it: start as root (sudo), or copy it for yourself:",
              file, user_name(st.st_uid).c_str());
    log_follow_up();
    log_error("cfg: sudo install -m 600 -o %s -g %s %s ~/statorium.conf, then start with -f ~/statorium.conf",
              user_name(geteuid()).c_str(), group_name(getegid()).c_str(), name.c_str());
    return;
  }
  if (st.st_uid != geteuid()) {
    // Taking over a file of another user (often root's system file) would
    // break whoever else reads it: a private copy is the fix.
    log_follow_up();
    log_error("security error: '%s' belongs to user %s: copy it and start with -f: cp %s ~/statorium.conf && "
              "chmod 600 ~/statorium.conf",
              file, user_name(st.st_uid).c_str(), name.c_str());
    return;
  }
  if (st.st_gid != getegid()) {
    log_follow_up();
    log_error("security error: fix it with: chgrp %s %s", group_name(getegid()).c_str(), name.c_str());
  }
  if ((st.st_mode & 077) != 0) {
    log_follow_up();
    log_error("security error: fix it with: chmod go-rwx %s", name.c_str());
  }
}

namespace {

// Keys already told about their quotes: a value read on every tick is told
// once.
std::set<std::string> unquoted_told;

// A bare word, number-and-letters or path: what a text written without its
// quotes looks like ("Status", "0x378", "/dev/parport0", "20x4").
bool looks_like_text(const char* raw) {
  bool letter = false;
  for (const char* p = raw; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalpha(c) || c == '/') letter = true;
    else if (!std::isdigit(c) && c != '_' && c != '.' && c != '-' && c != ':') return false;
  }
  return letter;
}

}  // namespace

void config_unquoted_hint(const char* section, const char* key, const char* raw, bool follow_up) {
  if (!looks_like_text(raw)) return;
  std::string full = section == nullptr || *section == '\0' ? key : std::string(section) + "." + key;
  if (!unquoted_told.insert(full).second) return;
  int line = config_line(section, key);
  if (follow_up) log_follow_up();
  if (config_is_secret(full)) {
    log_error("cfg: '%s' looks like a text without quotes; texts are quoted (the value is a secret, not shown)",
              full.c_str());
  } else if (line > 0) {
    log_error("cfg: '%s' in %s line %d looks like a text without quotes; texts are quoted: %s '%s'", full.c_str(),
              config_source(), line, key, raw);
  } else {
    log_error("cfg: '%s' given with -c looks like a text without quotes; texts are quoted: -c \"%s='%s'\"",
              full.c_str(), key, raw);
  }
}

void config_unquoted_reset() { unquoted_told.clear(); }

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
