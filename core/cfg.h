// The configuration store: every setting under a fully qualified,
// case-insensitive key ("Display:LCD1.Driver", "Widget:CPU.expression").
//
// Values are expressions: config_get and config_number evaluate the stored
// text each time they are asked. Values from -c overrides (locked) are never
// replaced by the file. Debug lines begin with "cfg:".
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Stores a "key=value" override from the command line at top level.
// Returns 0, or -1 for an empty or invalid key or an empty value.
int config_override(const char* text);

// Checks and reads the file; 0 on success, -1 after logging the reason.
// Notes its top-level sections for section_kinds_report.
// "/dev/null" is accepted without the ownership and permission checks.
// A restart loads the bytes its check read (config_preload) instead.
int config_load(const char* file);

// Checks the file as config_load does and reads all of it into bytes.
// Returns 0, or -1 after logging the reason.
int config_read_file(const char* file, std::string& bytes);

// Loads bytes as the content of file (the name is for messages and
// config_source). Returns 0, or -1 after logging the first error.
int config_load_bytes(const std::string& bytes, const char* file);

// The next config_load of the same file name loads bytes instead of
// reading the file (once): a restart loads exactly the bytes its check read.
void config_preload(std::string bytes, const char* file);

// The loaded file's name, or "" before a successful load.
const char* config_source();

// The stored text unevaluated, or def. Valid until config_exit.
const char* config_get_raw(const char* section, const char* key, const char* def);

// The evaluated value's string form; a copy of def when the key is absent or
// does not evaluate; nullopt when there is no default either.
std::optional<std::string> config_get(const char* section, const char* key, const char* def);

// Writes the evaluated integer to out. Returns 1 (present and within limits),
// 0 (absent or empty: out = def) or -1 (evaluation failed: out = def; or a
// limit broken: out = that limit). A max of -1, or not above min, turns the
// maximum test off.
int config_number(const char* section, const char* key, int def, int min, int max, int* out);

// Every key below section, without its prefix, joined by '|' in sorted order.
std::string config_list(const char* section);

// Whether the key's last part begins with "pass" (any letter case): its
// value is a secret and never reaches the log.
bool config_is_secret(const std::string& key);

// Releases every entry and the file name.
void config_exit();

// Building blocks of the reader, visible for tests.
// Trims blanks and, with comments on, cuts at a '#' outside quotes.
std::string config_strip(const std::string& text, bool comments);
// Letters, digits, '_', '-', '.'; not starting with '-' or '.', nor with a
// digit unless allowed; no empty part between dots, none at the end. The
// empty text is valid.
bool config_valid_name(const std::string& name, bool leading_digit);
// Resolves backslash escapes inside single quotes.
std::string config_unescape(const std::string& value);
// Stores a value under path.key (locked: 0 file, 1 command line) read from
// the given line of the file (0 for the command line).
void config_add(const std::string& path, const std::string& key, const std::string& value, int locked,
                int line = 0);

// The file line that section.key came from; 0 when absent or given by -c.
int config_line(const char* section, const char* key);
// Tests: from now on every lookup's fully qualified key is appended to into
// (present or not); nullptr stops it.
void config_watch_lookups(std::vector<std::string>* into);

// Every key read from the file with its line, in the store's order.
std::vector<std::pair<std::string, int>> config_file_keys();
// Every key given with -c, in the store's order.
std::vector<std::string> config_override_keys();
// Remembers the name of the file that loaded successfully.
void config_set_source(const char* file);
