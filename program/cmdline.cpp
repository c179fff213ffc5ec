/*
 * Turns the command line into an Options record plus the global counters foreground and
 * verbose_level. One getopt_long loop handles the options from left to right, and -c takes effect
 * at once through config_override. Options that only print something end the parse with status 0,
 * so whatever stands to their right is not looked at. Leftover words and the pairing of --once
 * with -o are checked after the loop, when the whole line has been seen.
 */
#include "program/cmdline.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/cfg.h"
#include "core/flags.h"
#include "core/version.h"
#include "drivers/generic/drv.h"

namespace {

void print_banner() {
  std::printf("%s\n%s\n", kRelease, kBanner);
}

void print_usage() {
  print_banner();
  std::printf(
      "usage: statorium [-h]\n"
      "       statorium [-l]\n"
      "       statorium [-c key=value] [-i] [-f config-file] [-v] [-p pid-file]\n"
      "       statorium [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]\n");
}

// --help: the usage lines, then one line per option.
void print_help() {
  // The first four usage lines are a second copy of those in print_usage, so a syntax change has
  // to be made in both; the -t line stands only here.
  std::printf(
      "usage: statorium [-h]\n"
      "       statorium [-l]\n"
      "       statorium [-c key=value] [-i] [-f config-file] [-v] [-p pid-file]\n"
      "       statorium [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]\n"
      "       statorium -t [-c key=value] [-f config-file]\n"
      "\n"
      "  -c key=value    set a top-level configuration key (the value is an expression)\n"
      "  -F              stay in the foreground: no daemon, no PID file, no system log\n"
      "  -f config-file  read this configuration file (default /etc/statorium.conf)\n"
      "  -h              print the usage and exit\n"
      "  -i              expression prompt with the display started; twice: without it\n"
      "  -l              list the display drivers and exit\n"
      "  -o output-file  picture mode: the display's device is not opened, its picture\n"
      "                  is written to this PNG file whenever it changes\n"
      "  --once          with -o: write the first picture and exit\n"
      "  -p pid-file     PID file of the daemon (default /var/run/statorium.pid)\n"
      "  -q              quiet: no greeting or farewell on the display\n"
      "  -t              check the configuration as a start would (no display, no\n"
      "                  daemon, no command run), print every problem with its file\n"
      "                  and line, then \"configuration ok\" or \"N problems\"; exit 0\n"
      "                  or 1. A running daemon checks the same way on SIGHUP and\n"
      "                  keeps running unchanged when the check fails\n"
      "  -v              more log output (repeat for debug lines)\n"
      "  --help          print this help and exit\n"
      "  --version       print the release and exit\n");
}

// The argument that holds value: getopt has just stepped past it.
ArgumentPlace place_of(int argc, char** argv, const char* value) {
  // With "-f name" as arguments 1 and 2, optind is 3, giving index 2 and offset 0. With "-fname"
  // as argument 1, optind is 2, giving index 1 and offset 2.
  int index = optind - 1;
  if (index <= 0 || index >= argc) return {};
  const char* arg = argv[index];
  std::size_t length = std::strlen(arg);
  if (value < arg || value > arg + length) return {};
  return {index, static_cast<std::size_t>(value - arg)};
}

// Starting at 1000 keeps these values clear of the character codes that short options return, so
// one switch can serve both.
enum LongOption { kHelp = 1000, kVersion, kOnce };

// A null flag pointer makes getopt_long return the entry's last member; the all-zero entry ends
// the table.
const struct option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"once", no_argument, nullptr, kOnce},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int parse_options(int argc, char** argv, Options& options) {
  // getopt keeps its position in this global, so it is set back to the first argument before
  // parsing.
  optind = 1;
  int c;
  // '+' keeps POSIX order: parsing stops at the first non-option word.
  while ((c = getopt_long(argc, argv, "+c:Ff:hilo:qvp:t", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'c':
        if (config_override(optarg) < 0) {
          std::fprintf(stderr, "%s: illegal argument -c '%s'\n", argv[0], optarg);
          return 2;
        }
        break;
      case 'F': foreground++; break;
      case 'f':
        // A repeated -f replaces both the name and its place, so the two describe the same
        // argument.
        options.config_file = optarg;
        options.config_place = place_of(argc, argv, optarg);
        break;
      case 'h': print_usage(); return 0;
      case 'i': options.interactive++; break;
      case 'l':
        print_banner();
        drv_list();
        return 0;
      case 'o': options.output_file = optarg; break;
      case 'p':
        options.pid_file = optarg;
        options.pid_place = place_of(argc, argv, optarg);
        break;
      case 't': options.check = true; break;
      case 'q': options.quiet++; break;
      case 'v': verbose_level++; break;
      case kHelp: print_help(); return 0;
      case kVersion: std::printf("%s\n", kRelease); return 0;
      case kOnce: options.once = true; break;
      default: return 2;  // getopt has printed its diagnostic
    }
  }
  // For "-v word -q" the loop stops at "word", which is reported here; -q is never parsed.
  if (optind < argc) {
    std::fprintf(stderr, "%s: illegal option %s\n", argv[0], argv[optind]);
    return 2;
  }
  // Tested after the loop so that --once and -o may come in either order; an empty -o value counts
  // as none.
  if (options.once && options.output_file.empty()) {
    std::fprintf(stderr, "%s: --once needs a picture file (-o)\n", argv[0]);
    return 2;
  }
  if (options.once) foreground = 1;  // one picture and out: no daemon for that
  return -1;
}
