// The command line: "c:Ff:hilo:qvp:", and the long options --help,
// --version and --once.
#pragma once

#include <string>

struct Options {
  std::string config_file = "/etc/statorium.conf";
  std::string pid_file = "/var/run/statorium.pid";
  std::string output_file;  // -o: the picture file of the picture mode
  bool once = false;        // --once: write the first picture and end
  int interactive = 0;      // number of -i
  int quiet = 0;            // number of -q
};

// Parses the options in order, acting on -c, -h and -l where they stand.
// Returns -1 to go on, or the exit status the program must end with.
int parse_options(int argc, char** argv, Options& options);
