// The command line: "c:Ff:hilo:qvp:t", and the long options --help,
// --version and --once.
#pragma once

#include <cstddef>
#include <string>

// Where an option's value stands on the command line: the argument's index
// (-1 when not given) and the value's offset in it ("-fname" has offset 2).
struct ArgumentPlace {
  int index = -1;
  std::size_t offset = 0;
};

struct Options {
  std::string config_file = "/etc/statorium.conf";
  std::string pid_file = "/var/run/statorium.pid";
  std::string output_file;  // -o: the picture file of the picture mode
  bool once = false;        // --once: write the first picture and end
  int interactive = 0;      // number of -i
  int quiet = 0;            // number of -q
  bool check = false;       // -t: check the configuration and exit
  ArgumentPlace config_place, pid_place;  // the last -f and -p values
};

// Parses the options in order, acting on -c, -h and -l where they stand.
// Returns -1 to go on, or the exit status the program must end with.
int parse_options(int argc, char** argv, Options& options);
