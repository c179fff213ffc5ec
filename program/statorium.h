// The program's entry point: start-up, main loop, shutdown and restart.
#pragma once

// Runs the program with its command line; returns the exit status.
int statorium_main(int argc, char** argv);
