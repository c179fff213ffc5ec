/*
 * Hands the arguments to statorium_main and returns its status as the exit code.
 */
#include "core/statorium.h"

int main(int argc, char** argv) { return statorium_main(argc, argv); }
