// Names given relative to the directory the program was started in: the
// daemon works in "/" and a restart re-executes from there, so relative
// names are made absolute before either happens.
#pragma once

#include <string>
#include <vector>

struct Options;

// Makes the configuration and PID file names of options absolute against
// the current directory, and writes them back into args (the arguments the
// restart executes) where the command line gave them. Also makes args[0],
// the program the restart executes, absolute: a name with a '/' against the
// current directory, a name found through PATH from the running program's
// own file. Returns false when args[0] stays relative (the restart may then
// fail).
bool start_paths_resolve(Options& options, std::vector<std::string>& args);

// The name made absolute against the current directory; unchanged when
// already absolute, empty or when the directory is unknown.
std::string start_paths_absolute(const std::string& name);
