#include "core/process_start.h"
#include "program/statorium.h"

int main(int argc, char** argv) {
  process_tidy_descriptors();
  signals_hold();
  return statorium_main(argc, argv);
}
