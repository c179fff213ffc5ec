#include "core/cmdline.h"

#include <unistd.h>

#include <cstdio>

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

}  // namespace

int parse_options(int argc, char** argv, Options& options) {
  optind = 1;
  int c;
  // '+' keeps POSIX order: parsing stops at the first non-option word.
  while ((c = getopt(argc, argv, "+c:Ff:hilo:qvp:")) != -1) {
    switch (c) {
      case 'c':
        if (config_override(optarg) < 0) {
          std::fprintf(stderr, "%s: illegal argument -c '%s'\n", argv[0], optarg);
          return 2;
        }
        break;
      case 'F': foreground++; break;
      case 'f': options.config_file = optarg; break;
      case 'h': print_usage(); return 0;
      case 'i': options.interactive++; break;
      case 'l':
        print_banner();
        drv_list();
        return 0;
      case 'o': options.output_file = optarg; break;
      case 'p': options.pid_file = optarg; break;
      case 'q': options.quiet++; break;
      case 'v': verbose_level++; break;
      default: return 2;  // getopt has printed its diagnostic
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "%s: illegal option %s\n", argv[0], argv[optind]);
    return 2;
  }
  return -1;
}
