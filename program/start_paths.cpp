/*
 * Puts the current directory in front of relative names and stores a changed name in both the
 * options and the saved arguments, so that a restart opens the same files. The directory is read
 * afresh at each call, so resolving has to come before the daemon start changes it.
 */
#include "program/start_paths.h"

#include <limits.h>
#include <unistd.h>

#include "program/cmdline.h"

namespace {

std::string current_directory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Replaces the name in the argument that held it (after the option letters
// when it was attached, as in "-fname").
void write_back(std::vector<std::string>& args, const ArgumentPlace& place, const std::string& name) {
  // Index 0 is the program itself, so only a later, existing argument is rewritten.
  if (place.index <= 0 || static_cast<std::size_t>(place.index) >= args.size()) return;
  std::string& arg = args[static_cast<std::size_t>(place.index)];
  // With offset 2 and the directory /home/u, "-fa.conf" becomes "-f/home/u/a.conf".
  arg = arg.substr(0, place.offset) + name;
}

std::string own_program_file() {
  char buffer[PATH_MAX];
  // readlink adds no terminator, so one byte stays free for it.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  buffer[n] = '\0';
  return buffer;
}

}  // namespace

std::string start_paths_absolute(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::string directory = current_directory();
  if (directory.empty()) return name;
  return directory == "/" ? "/" + name : directory + "/" + name;
}

bool start_paths_resolve(Options& options, std::vector<std::string>& args) {
  std::string config = start_paths_absolute(options.config_file);
  if (config != options.config_file) write_back(args, options.config_place, config);
  options.config_file = config;
  std::string pid = start_paths_absolute(options.pid_file);
  if (pid != options.pid_file) write_back(args, options.pid_place, pid);
  options.pid_file = pid;

  if (args.empty()) return false;
  std::string& program = args[0];
  if (program.find('/') != std::string::npos) {
    program = start_paths_absolute(program);
  } else if (std::string own = own_program_file(); !own.empty()) {
    program = own;
  }
  return !program.empty() && program[0] == '/';
}
