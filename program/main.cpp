#include "core/process_start.h"
#include "program/handover.h"
#include "program/statorium.h"

int main(int argc, char** argv) {
  handover_take();  // before its descriptor is closed with the other inherited ones
  process_tidy_descriptors();
  signals_hold();
  return statorium_main(argc, argv);
}
