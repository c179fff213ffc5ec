// Fuzz target of the configuration store: the input is both a "-c" override
// and a configuration file. The file is written with mode 0600 (so that it
// passes the ownership and permission checks), loaded, and the keys that its
// lines name are read back with every accessor before the store is emptied.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "eval/evaluator.h"
#include "tests/fuzz/fuzz_quiet.h"

namespace {

constexpr std::size_t kMaxLookups = 64;
constexpr int kRunsPerTable = 64;  // values create variables; empty the table now and then

std::string directory;
std::string file_name;

void remove_files() {
  unlink(file_name.c_str());
  rmdir(directory.c_str());
}

bool write_file(const uint8_t* data, size_t size) {
  int fd = open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  fchmod(fd, 0600);
  bool ok = true;
  while (size > 0 && ok) {
    ssize_t n = write(fd, data, size);
    ok = n > 0;
    if (ok) data += n, size -= static_cast<size_t>(n);
  }
  close(fd);
  return ok;
}

struct Lookup {
  std::string section;
  std::string key;
};

// Follows the section path of the input's lines roughly as the reader does,
// collecting (section, key) pairs to read back and the sections to list.
void collect(const std::string& text, std::vector<Lookup>& keys, std::vector<std::string>& sections) {
  std::vector<std::string> path;
  std::size_t start = 0;
  while (start < text.size() && keys.size() < kMaxLookups) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = config_strip(text.substr(start, end - start), true);
    start = end + 1;
    std::size_t blank = line.find_first_of(" \t");
    std::string key = line.substr(0, blank);
    std::string value = blank == std::string::npos ? "" : config_strip(line.substr(blank), true);
    std::string section;
    for (const std::string& part : path) section += (section.empty() ? "" : ".") + part;
    if (key.empty()) continue;
    if (key == "}") {
      if (!path.empty()) path.pop_back();
    } else if (!value.empty() && value.back() == '{') {
      value = config_strip(value.substr(0, value.size() - 1), false);
      path.push_back(value.empty() ? key : key + ":" + value);
      sections.push_back(section.empty() ? path.back() : section + "." + path.back());
    } else {
      keys.push_back({section, key});
    }
  }
}

void read_back(const std::string& text) {
  std::vector<Lookup> keys;
  std::vector<std::string> sections;
  collect(text, keys, sections);
  for (const Lookup& k : keys) {
    const char* section = k.section.empty() ? nullptr : k.section.c_str();
    config_get_raw(section, k.key.c_str(), nullptr);
    config_get(section, k.key.c_str(), "default");
    int out = 0;
    config_number(section, k.key.c_str(), 7, 1, 100, &out);
    config_number(section, k.key.c_str(), 0, 0, -1, &out);
  }
  for (std::size_t i = 0; i < sections.size() && i < kMaxLookups; ++i) config_list(sections[i].c_str());
  config_list(nullptr);
  config_source();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_silence_log();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/statorium-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  directory = pattern;
  file_name = directory + "/statorium.conf";
  std::atexit(remove_files);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int runs = 0;
  if (++runs % kRunsPerTable == 0) eval_free_variables();

  std::string text(reinterpret_cast<const char*>(data), size);
  if (config_override(text.c_str()) == 0) {
    std::string key = text.substr(0, text.find('='));
    config_get(nullptr, config_strip(key, false).c_str(), nullptr);
  }
  if (write_file(data, size)) {
    config_load(file_name.c_str());
    read_back(text);
  }
  config_exit();
  return 0;
}
