// The fixed registry of plugins: modules that register expression functions.
#pragma once

// Starts every plugin in its fixed order; always returns 0.
int plugin_init_all();

// Stops the data plugins, then the built-in ones, then releases the
// evaluator's functions and variables.
void plugin_exit_all();
